#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks quorvale.exe as a file, as Explorer and Windows read it.

    check_program_file.py QUORVALE_EXE RENDER_ICON SVG

- its resources (wrestool, icoutils): the icon group at 16, 20, 24, 32, 40,
  48, 64 and 256 px (each scale step of the small and large icons up to
  200 %, and Explorer's large views), each image the very bytes that RENDER_ICON makes of SVG, which it
  makes the same in any folder; the version information (product Quorvale,
  1.0.0 in the numbers and the texts, the FileDescription "Quorvale" that
  Task Manager and the taskbar show, copyright, MIT); the manifest, with
  asInvoker, common controls v6 and DPI awareness;
- its PE header (objdump -p): subsystem version 6.0 or later, so that
  Windows treats it as a program of its own time and not as a pre-Vista one,
  and the Terminal Server aware flag;
- its imports (objdump -p): only libraries every Windows has, and none of
  the thread-suspending and process-opening routines.

Prints one line per failed check and exits 1 when any failed.
"""

import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree
from pathlib import Path

ICON_SIZES = [16, 20, 24, 32, 40, 48, 64, 256]
ALLOWED_LIBRARIES = {"KERNEL32.DLL", "USER32.DLL", "GDI32.DLL", "COMCTL32.DLL", "MSVCRT.DLL"}
FORBIDDEN_ROUTINES = {"SuspendThread", "GetThreadContext", "SetThreadContext", "OpenProcess"}
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE = 0x8000

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def resource(program, kind, name=None):
    command = ["wrestool", "--extract", "--raw", f"--type={kind}"]
    if name is not None:
        command.append(f"--name={name}")
    return subprocess.run(command + [str(program)], check=True, capture_output=True).stdout


def ico_images(ico):
    """(width, bytes) of each image of an .ico file, in its order."""
    reserved, kind, count = struct.unpack_from("<HHH", ico, 0)
    if reserved != 0 or kind != 1:
        return []
    images = []
    for index in range(count):
        width, _, _, _, _, _, size, offset = struct.unpack_from("<BBBBHHII", ico, 6 + 16 * index)
        images.append((width or 256, ico[offset:offset + size]))
    return images


def group_icon_entries(group):
    """(width, resource id) of each entry of an RT_GROUP_ICON resource."""
    _, _, count = struct.unpack_from("<HHH", group, 0)
    entries = []
    for index in range(count):
        width, _, _, _, _, _, _, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * index)
        entries.append((width or 256, icon_id))
    return entries


def render(render_icon, svg, folder):
    folder.mkdir()
    ico = folder / "quorvale.ico"
    subprocess.run([str(render_icon), str(svg), str(ico)], check=True, cwd=folder)
    return ico.read_bytes()


def check_icon(program, render_icon, svg):
    with tempfile.TemporaryDirectory() as work:
        first = render(render_icon, svg, Path(work) / "one")
        second = render(render_icon, svg, Path(work) / "a folder of another name")
    check(first == second, "render-icon gives other bytes in another folder")
    rendered = ico_images(first)
    check([width for width, _ in rendered] == ICON_SIZES, f"rendered icon sizes {[w for w, _ in rendered]}")

    groups = subprocess.run(["wrestool", "--list", f"--type={RT_GROUP_ICON}", str(program)],
                            check=True, capture_output=True, text=True).stdout
    if not check("--name=1 " in groups, f"no icon group 1 (Explorer's icon) in {groups!r}"):
        return
    entries = group_icon_entries(resource(program, RT_GROUP_ICON, 1))
    check([width for width, _ in entries] == ICON_SIZES, f"icon group sizes {[w for w, _ in entries]}")
    for (width, icon_id), (_, image) in zip(entries, rendered):
        check(resource(program, RT_ICON, icon_id) == image, f"the {width} px icon is not the render of the SVG")


def version_strings(block):
    """The key-value texts of a VS_VERSIONINFO resource's StringFileInfo."""
    texts = {}

    def walk(offset, end, depth):
        while offset + 6 <= end:
            length, value_length, kind = struct.unpack_from("<HHH", block, offset)
            if length == 0:
                return
            key_end = offset + 6
            while block[key_end:key_end + 2] != b"\0\0":
                key_end += 2
            key = block[offset + 6:key_end].decode("utf-16-le")
            value_start = (key_end + 2 + 3) & ~3
            if depth == 3 and kind == 1:
                value = block[value_start:value_start + 2 * value_length].decode("utf-16-le").rstrip("\0")
                texts[key] = value
            elif depth < 3 and key != "VarFileInfo":
                children = value_start + (value_length if kind == 0 else 2 * value_length)
                walk((children + 3) & ~3, offset + length, depth + 1)
            offset = (offset + length + 3) & ~3

    walk(0, len(block), 0)
    return texts


def check_version(program):
    block = resource(program, RT_VERSION, 1)
    fixed = block.find(struct.pack("<I", 0xFEEF04BD))
    if check(fixed > 0, "no VS_FIXEDFILEINFO"):
        file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<IIII", block, fixed + 8)
        check((file_ms, file_ls) == (0x10000, 0), f"file version numbers {file_ms:#x} {file_ls:#x}")
        check((product_ms, product_ls) == (0x10000, 0), f"product version numbers {product_ms:#x} {product_ls:#x}")
    texts = version_strings(block)
    for key, wanted in [("ProductName", "Quorvale"), ("ProductVersion", "1.0.0"), ("FileVersion", "1.0.0"),
                        ("OriginalFilename", "quorvale.exe"), ("FileDescription", "Quorvale")]:
        check(texts.get(key) == wanted, f"{key} is {texts.get(key)!r}, not {wanted!r}")
    copyright_text = texts.get("LegalCopyright", "")
    check(copyright_text.startswith("Copyright (c) "), f"LegalCopyright {copyright_text!r}")
    check("MIT" in texts.get("Comments", ""), f"no licence in Comments {texts.get('Comments')!r}")


def check_manifest(program):
    manifest = ElementTree.fromstring(resource(program, RT_MANIFEST, 1))
    v1, v3 = "{urn:schemas-microsoft-com:asm.v1}", "{urn:schemas-microsoft-com:asm.v3}"
    levels = manifest.findall(f"{v3}trustInfo/{v3}security/{v3}requestedPrivileges/{v3}requestedExecutionLevel")
    check([(level.get("level"), level.get("uiAccess")) for level in levels] == [("asInvoker", "false")],
          f"requestedExecutionLevel {[level.attrib for level in levels]}")
    controls = [identity.attrib for identity in manifest.iter(f"{v1}assemblyIdentity")
                if identity.get("name") == "Microsoft.Windows.Common-Controls"]
    check([identity.get("version") for identity in controls] == ["6.0.0.0"], f"common controls {controls}")
    awareness = [element.text for element in manifest.iter()
                 if element.tag.endswith("}dpiAwareness") or element.tag.endswith("}dpiAware")]
    check(len(awareness) == 2 and "PerMonitorV2" in awareness[1], f"DPI awareness {awareness}")


def pe_header(table):
    """The optional header's fields objdump -p prints as NAME VALUE lines."""
    fields = {}
    for line in table.splitlines():
        parts = line.split()
        if len(parts) >= 2 and parts[0].isalnum():
            fields.setdefault(parts[0], parts[1])
    return fields


def check_header(table):
    fields = pe_header(table)
    version = (int(fields.get("MajorSubsystemVersion", "0")), int(fields.get("MinorSubsystemVersion", "0")))
    check(version >= (6, 0), f"subsystem version {version[0]}.{version[1]}, not 6.0 or later")
    characteristics = int(fields.get("DllCharacteristics", "0"), 16)
    check(characteristics & IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE,
          f"DllCharacteristics {characteristics:#06x} lack the Terminal Server aware flag")


def check_imports(table):
    libraries = {line.split()[-1].upper() for line in table.splitlines() if "DLL Name:" in line}
    check(libraries and libraries <= ALLOWED_LIBRARIES, f"imports {sorted(libraries - ALLOWED_LIBRARIES)}")
    # An import line: its address, its hint and the routine's name.
    routines = {fields[2] for fields in (line.split() for line in table.splitlines())
                if len(fields) == 3 and fields[1].isdigit()}
    check(not routines & FORBIDDEN_ROUTINES, f"imports {sorted(routines & FORBIDDEN_ROUTINES)}")
    check("InitCommonControlsEx" in routines, "the import table could not be read")


def main():
    if len(sys.argv) != 4:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    program, render_icon, svg = (Path(argument).resolve() for argument in sys.argv[1:])
    check_icon(program, render_icon, svg)
    check_version(program)
    check_manifest(program)
    table = subprocess.run(["i686-w64-mingw32-objdump", "-p", str(program)],
                           check=True, capture_output=True, text=True).stdout
    check_header(table)
    check_imports(table)
    for failure in failures:
        print(f"FAIL: {failure}")
    print(f"checked {program}: {'failed' if failures else 'passed'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

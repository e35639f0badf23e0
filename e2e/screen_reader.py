#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The window with a real screen reader: Debian's Orca listens while a user
tabs to the "Ping" button and presses Space, and what Orca would say and
show on a braille display is read from its debug log.

    screen_reader.py PROGRAM WORK_DIR

Run by run_screen_reader.py inside a network namespace that holds only
loopback, as a user of its own, in a D-Bus session of its own, with
Debian's /usr/bin/python3 (pyatspi). It starts a private Xvfb, the
accessibility bus, Orca and the program, and gives
the window the X input focus as a window manager would. Each click: the
boxes are set through AT-SPI, the focus goes to the last box and a real Tab
takes it round to the button, and a real Space presses it; three clicks,
the last two on the same address. Orca runs with braille on and no
braille display, so it logs each braille line ("BRAILLE LINE:") and writes
it nowhere. Orca 43 runs with speech off and still logs every utterance
("SPEECH OUTPUT:"); a newer Orca logs a notification or an announcement
only with speech on, so it runs with speech on, through a Speech
Dispatcher of the session's own whose only output module runs "true":
it logs what it would say and sounds nothing (as it does with no speech
server at all). Once Orca has shut
down and written its whole log, it checks that

- the window is a frame named "Quorvale", and the accessible tree lists
  the controls in the order they stand on screen, the report last;
- Orca's read-title command (Orca+KP_Enter, Insert being the Orca key)
  presents the window's title, "Quorvale";
- the report's Text interface holds the whole report after each click;
- Tab brought Orca to the button, and the focus stayed there;
- in answer to each Space (before the next key press) Orca spoke the whole
  report once, all three lines as the label shows them, and nothing else
  (Orca 43 says the role word "notification" first), not the report's
  description; no report was spoken at any other time;
- in answer to each Space Orca's braille line showed the whole report.

Prints one PASS/FAIL line per check; exits 0 when all passed, 1 otherwise.
Every wait is bounded and every process started here is stopped on every
exit path.
"""

import json
import os
import re
import subprocess
import sys
import time

STARTUP_LIMIT_S = 30
REPORT_LIMIT_S = 10
ATSPI_TIMEOUT_MS = 4000
STOP_LIMIT_S = 10
# Orca hands an event to its script a moment after it arrives; a press is
# followed by this pause so that each utterance lands before the next step.
SETTLE_S = 1.5
BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
# The first Orca whose notifications and announcements are logged only
# with speech on.
SPEECH_ON_FROM_ORCA = 44
# What Orca 43 says before a shown notification: the role that makes it
# speak the report at all.
NOTIFICATION_ROLE_WORD = "notification"
# The report's description, for a reader exploring the window; never to be
# read after every report.
REPORT_DESCRIPTION = "Report of the last ping"
# Reading order of the controls, by their accessible names; the report
# (the label, whose name is its text) comes last.
SCREEN_ORDER = ["Ping", "First octet", "Second octet", "Third octet", "Fourth octet"]
# The same report twice must be spoken twice: a user pinging a host again
# wants to hear the answer again.
ADDRESSES = ["127.0.0.1", "127.0.0.2", "127.0.0.2"]


class SessionError(Exception):
    pass


class Checks:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, what, ok, detail=""):
        if ok:
            self.passed += 1
        else:
            self.failed += 1
        print(f"{'PASS' if ok else 'FAIL'}: {what}" + (f" ({detail})" if detail else ""), flush=True)
        return ok


def log(text):
    print(f"screen-reader: {text}", flush=True)


def stop(process, limit_s=5):
    import processes
    processes.stop(process, limit_s)


def wait_until(what, condition, limit_s):
    deadline = time.monotonic() + limit_s
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    raise SessionError(f"{what} within {limit_s} s")


# --- the desktop: X server, accessibility bus, Orca --------------------------

def start_x_server(work_dir):
    import private_x_server
    try:
        return private_x_server.start_in(work_dir, 5000 + os.getpid() % 4000, STARTUP_LIMIT_S)
    except private_x_server.XServerError as error:
        raise SessionError(str(error)) from error


def accessibility_bus_answers():
    """Whether the launcher owns its name yet; asked of the session bus, so
    that the question does not start a second launcher by activation."""
    done = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                           "--object-path", "/org/freedesktop/DBus",
                           "--method", "org.freedesktop.DBus.NameHasOwner", "org.a11y.Bus"],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, timeout=10)
    return done.returncode == 0 and "true" in done.stdout


def start_accessibility_bus(work_dir):
    with open(os.path.join(work_dir, "at-spi-bus.log"), "w") as log_file:
        launcher = subprocess.Popen([BUS_LAUNCHER, "--launch-immediately"], stdin=subprocess.DEVNULL,
                                    stdout=log_file, stderr=log_file)
    wait_until("the accessibility bus did not answer", accessibility_bus_answers, STARTUP_LIMIT_S)
    return launcher


def orca_major_version():
    done = subprocess.run(["orca", "--version"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          text=True, timeout=30)
    match = re.search(r"(\d+)\.\d+", done.stdout)
    if not match:
        raise SessionError(f"orca --version printed no version: {done.stdout!r}")
    return int(match.group(1))


def orca_settings(speech):
    return {
        "general": {"enableSpeech": speech, "enableBraille": True},
        "keybindings": {},
        "profiles": {"default": {"profile": ["Default", "default"], "enableSpeech": speech,
                                 "enableBraille": True}},
        "pronunciations": {},
    }


# Speech Dispatcher reads a user's own configuration in place of the
# system's: one output module, the generic one with a command that says
# nothing, and ALSA's null device for the sound it insists on opening, so no
# synthesizer or sound card is ever reached.
SILENT_SPEECHD_CONF = """AddModule "silent" "sd_generic" "silent.conf"
DefaultModule silent
DefaultLanguage "en"
AudioOutputMethod "alsa"
AudioALSADevice "null"
"""
SILENT_MODULE_CONF = """GenericExecuteSynth "true"
AddVoice "en" "MALE1" "silent"
"""


def write_silent_speech_settings(home):
    folder = os.path.join(home, ".config", "speech-dispatcher")
    os.makedirs(os.path.join(folder, "modules"), exist_ok=True)
    with open(os.path.join(folder, "speechd.conf"), "w") as conf:
        conf.write(SILENT_SPEECHD_CONF)
    with open(os.path.join(folder, "modules", "silent.conf"), "w") as conf:
        conf.write(SILENT_MODULE_CONF)


def write_orca_settings(home, speech):
    folder = os.path.join(home, ".local", "share", "orca")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "user-settings.conf"), "w") as settings:
        json.dump(orca_settings(speech), settings)


def application_named(name):
    import pyatspi
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        application = desktop.getChildAtIndex(index)
        if application is not None and application.name == name:
            return application
    return None


def start_orca(work_dir, debug_file):
    """Orca with --replace, which first kills every other Orca of the same
    user id: safe only because this session runs as a user made for it."""
    version = orca_major_version()
    speech = version >= SPEECH_ON_FROM_ORCA
    log(f"Orca {version}, speech {'on' if speech else 'off'}, braille on")
    if speech:
        write_silent_speech_settings(os.environ["HOME"])
    write_orca_settings(os.environ["HOME"], speech)
    with open(os.path.join(work_dir, "orca.log"), "w") as log_file:
        orca = subprocess.Popen(["orca", "--replace", f"--debug-file={debug_file}"],
                                stdin=subprocess.DEVNULL, stdout=log_file, stderr=log_file)
    wait_until("Orca did not appear on the accessibility bus", lambda: application_named("orca"),
               STARTUP_LIMIT_S)
    return orca


def stop_orca(orca):
    """Orca's own orderly shutdown, which it runs on SIGTERM, and a wait for
    it: only then has it written the whole of its buffered log. (Orca 43 has
    no --quit option: "orca --quit" starts a second Orca, which sees this one
    and exits without touching it.)"""
    if orca is None or orca.poll() is not None:
        return
    orca.terminate()
    try:
        orca.wait(timeout=STOP_LIMIT_S)
    except subprocess.TimeoutExpired:
        log("Orca did not shut down; its log may be cut short")
        orca.kill()
        orca.wait()


# Orca's debug log is a list of entries, each starting with a time stamp;
# a line break inside an entry goes on in a line indented by 18 spaces. An
# utterance is an entry "SPEECH OUTPUT: 'TEXT'" followed by the voice.
ENTRY_START = re.compile(r"^\d\d:\d\d:\d\d\.\d+ - ")
CONTINUATION = " " * 18
# The voice is a dictionary, nested where a speech server is in use.
SPEECH_ENTRY = re.compile(r"^SPEECH OUTPUT: '(?P<text>.*)'(?: voice=\S+)?\s*\{.*\}\s*$", re.DOTALL)
BRAILLE_ENTRY = re.compile(r"^BRAILLE LINE:\s+'(?P<text>.*)'\s*$", re.DOTALL)
# Orca's record of a key press it was handed, and of a control taking the
# focus (which starts the next step).
KEY_PRESS = "vvvvv PROCESS ATSPI_KEY_PRESSED_EVENT: "
# (Orca 43: "PROCESS OBJECT EVENT object:...", Orca 48: "START PRIORITY-3
# OBJECT EVENT OBJECT:...").
FOCUS_EVENT = re.compile(r"^vvvvv (?:PROCESS|START \S+) OBJECT EVENT object:state-changed:focused", re.IGNORECASE)


def log_entries(debug_log):
    """The log's entries in order, each with its continuation lines joined."""
    entries = []
    for line in debug_log.split("\n"):
        start = ENTRY_START.match(line)
        if start:
            entries.append(line[start.end():])
        elif entries and line.startswith(CONTINUATION):
            entries[-1] += "\n" + line[len(CONTINUATION):]
        else:
            entries.append(line)
    return entries


def matching(entries, pattern):
    """(entry index, text) of every entry that `pattern` matches."""
    found = []
    for index, entry in enumerate(entries):
        match = pattern.match(entry)
        if match:
            found.append((index, match.group("text")))
    return found


def utterances(entries):
    """(entry index, text) of every utterance."""
    return matching(entries, SPEECH_ENTRY)


def braille_lines(entries):
    """(entry index, text) of every line Orca put on the braille display."""
    return matching(entries, BRAILLE_ENTRY)


# --- the window ----------------------------------------------------------------------

def xdotool(*arguments):
    done = subprocess.run(["xdotool", *arguments], timeout=10, text=True,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode != 0:
        raise SessionError(f"xdotool {' '.join(arguments)} failed: {done.stderr.strip()}")
    return done.stdout


def give_input_focus(program_pid):
    """What a window manager does for a new window: map it into the X input
    focus, so Qt activates it and reports the focused control."""
    window_ids = wait_until("the window did not show on the X screen", lambda: subprocess.run(
        ["xdotool", "search", "--onlyvisible", "--pid", str(program_pid), "--name", "^Quorvale$"],
        stdout=subprocess.PIPE, text=True, timeout=10).stdout.split(), STARTUP_LIMIT_S)
    xdotool("windowfocus", "--sync", window_ids[-1])


def fresh(control):
    from gi.repository import Atspi
    Atspi.Accessible.clear_cache(control)
    return control


def focused(control):
    import pyatspi
    return fresh(control).getState().contains(pyatspi.STATE_FOCUSED)


def set_octets(boxes, address):
    for box, octet in zip(boxes, address.split(".")):
        fresh(box).queryEditableText().setTextContents(octet)


def wait_for_report(label, address):
    return wait_until(f"the label did not report {address}",
                      lambda: (lambda text: text if text.startswith(f"Reply from {address}\r\n") else "")(
                          fresh(label).name), REPORT_LIMIT_S)


def is_or_holds(child, label):
    """Whether `child` is the report label, or the notification holding it."""
    import pyatspi
    if child.getRole() == pyatspi.ROLE_NOTIFICATION and child.childCount == 1:
        child = fresh(child.getChildAtIndex(0))
    return child.getRole() == label.getRole() and child.getIndexInParent() == label.getIndexInParent() and \
        child.queryComponent().getExtents(pyatspi.WINDOW_COORDS) == \
        label.queryComponent().getExtents(pyatspi.WINDOW_COORDS)


def check_tree_order(checks, frame, label):
    import pyatspi
    checks.check("the window is a frame named Quorvale", frame.getRole() == pyatspi.ROLE_FRAME
                 and frame.name == "Quorvale", f"{frame.getRoleName()} {frame.name!r}")
    children = [fresh(frame.getChildAtIndex(index)) for index in range(frame.childCount)]
    names = [child.name for child in children]
    checks.check("the accessible tree lists the controls in screen order, the report last",
                 names[:len(SCREEN_ORDER)] == SCREEN_ORDER and len(names) == len(SCREEN_ORDER) + 1
                 and is_or_holds(children[-1], label), f"children {names}")
    indexes = [child.getIndexInParent() for child in children]
    checks.check("each control's index in its parent is its place in the list",
                 indexes == list(range(len(children))), f"indexes {indexes}")


def check_report_text(checks, label, address, report):
    """Review keys read the report through its Text interface."""
    try:
        text = fresh(label).queryText()
    except NotImplementedError:
        checks.check(f"{address}: the report has a Text interface", False)
        return
    whole = text.getText(0, -1)
    checks.check(f"{address}: the report's Text interface holds the whole report",
                 whole == report and text.characterCount == len(report), f"text {whole!r}")


def read_title():
    """Orca's read-title command in its desktop layout: Orca+KP_Enter, with
    Insert as the Orca key, held down as a user does."""
    xdotool("keydown", "Insert")
    try:
        time.sleep(0.2)
        xdotool("key", "KP_Enter")
        time.sleep(0.2)
    finally:
        xdotool("keyup", "Insert")
    time.sleep(SETTLE_S)


def tab_to_button(boxes, button):
    """From the last box, Tab wraps round to the button, as the tab order
    says; a real key press, so that Orca sees it."""
    fresh(boxes[-1]).queryComponent().grabFocus()
    wait_until("the fourth box did not take the focus", lambda: focused(boxes[-1]), REPORT_LIMIT_S)
    time.sleep(SETTLE_S)
    xdotool("key", "Tab")
    wait_until("Tab did not bring the focus to the button", lambda: focused(button), REPORT_LIMIT_S)
    time.sleep(SETTLE_S)


def run(program_path, work_dir, checks):
    debug_file = os.path.join(work_dir, "orca-debug.log")
    server = launcher = orca = program = None
    reports = []
    try:
        server, display = start_x_server(work_dir)
        os.environ["DISPLAY"] = display
        launcher = start_accessibility_bus(work_dir)
        # pyatspi reaches the accessibility bus as it is imported.
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi
        import atspi_window
        Atspi.set_timeout(ATSPI_TIMEOUT_MS, 20000)
        orca = start_orca(work_dir, debug_file)
        log(f"Orca runs on {display}")

        environment = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        with open(os.path.join(work_dir, "program.log"), "w") as program_log:
            program = subprocess.Popen([program_path], env=environment, stdin=subprocess.DEVNULL,
                                       stdout=program_log, stderr=program_log)
        frame = atspi_window.find_frame(program.pid, STARTUP_LIMIT_S)
        boxes, button, label = atspi_window.controls(frame)
        check_tree_order(checks, frame, label)

        give_input_focus(program.pid)
        wait_until("the button did not report the focus", lambda: focused(button), STARTUP_LIMIT_S)
        time.sleep(SETTLE_S)
        read_title()

        for address in ADDRESSES:
            set_octets(boxes, address)
            tab_to_button(boxes, button)
            xdotool("key", "space")
            reports.append(wait_for_report(label, address))
            time.sleep(SETTLE_S)
            check_report_text(checks, label, address, reports[-1])
            checks.check(f"{address}: the focus stayed on the button", focused(button))
        # Something for Orca to log after the last step, so that the last
        # click is behind it in the log.
        tab_to_button(boxes, button)
    finally:
        stop_orca(orca)
        for process in (program, launcher, server):
            stop(process)
    return reports, debug_file


def key_presses(entries, key=""):
    """Entry indexes of every press of `key` (of any key when empty)."""
    return [index for index, entry in enumerate(entries) if entry.startswith(KEY_PRESS + key)]


def check_title(checks, entries, spoken, brailled):
    """What Orca presented from the Orca key's press to the next key press
    after it: the title, in speech (where speech is on) or braille."""
    orca_key = next(iter(key_presses(entries, "'Insert'")), None)
    if not checks.check("Orca saw its Orca key for the read-title command", orca_key is not None):
        return
    after = [index for index in key_presses(entries) if index > orca_key
             and not entries[index].startswith(KEY_PRESS + "'Insert'")]
    until = next((index for index in after[1:]), len(entries))
    presented = [text.rstrip(". ") for index, text in spoken + brailled if orca_key < index < until]
    checks.check("Orca's read-title command presented the title Quorvale", "Quorvale" in presented,
                 f"presented {presented}")


def check_speech(checks, reports, debug_file):
    # newline="": the report's line breaks are "\r\n", and stay so.
    with open(debug_file, errors="replace", newline="") as debug:
        entries = log_entries(debug.read())
    shutdown = [index for index, entry in enumerate(entries) if "Shutdown complete" in entry]
    checks.check("Orca shut down and its log is complete", bool(shutdown),
                 f"last entry {entries[-1][:80]!r}" if entries else "empty log")
    spoken = utterances(entries)
    for index, text in spoken:
        log(f"Orca said (entry {index}): {text!r}")
    brailled = braille_lines(entries)
    for index, text in brailled:
        log(f"Orca's braille line (entry {index}): {text!r}")
    check_title(checks, entries, spoken, brailled)
    spaces = key_presses(entries, "'space'")
    tabs = key_presses(entries, "'Tab'")
    every_press = key_presses(entries)
    focus_changes = [index for index, entry in enumerate(entries) if FOCUS_EVENT.match(entry)]
    checks.check("Orca saw one Space per click", len(spaces) == len(reports), f"Space at entries {spaces}")
    for click, (report, space) in enumerate(zip(reports, spaces)):
        case = f"click {click + 1} ({ADDRESSES[click]})"
        # What Orca said in answer to this click: from its Space to the next
        # key press (the Tab that starts the next step).
        until = next((index for index in sorted(every_press + focus_changes) if index > space), len(entries))
        answer = [text for index, text in spoken if space < index < until]
        # Orca echoes the key itself, and ends what it says with a stop.
        heard = [text.rstrip(". ") for text in answer if text.strip() != "space"]
        checks.check(f"{case}: Orca spoke the whole report exactly once, right after the Space",
                     sum(report in text for text in answer) == 1, f"said {answer}; report {report!r}")
        checks.check(f"{case}: Orca said nothing but the report, and not its description",
                     all(text in (report, NOTIFICATION_ROLE_WORD) for text in heard)
                     and not any(REPORT_DESCRIPTION in text for text in answer), f"said {answer}")
        shown = [text for index, text in brailled if space < index < until]
        checks.check(f"{case}: Orca's braille line showed the whole report, right after the Space",
                     any(report in text for text in shown), f"braille lines {shown}")
        lines = report.split("\r\n")
        checks.check(f"{case}: the report holds the status words",
                     len(lines) == 3 and lines[1] == "Status Success!", f"report {report!r}")
        tab = max((index for index in tabs if index < space), default=-1)
        on_the_way = [text for index, text in spoken if tab < index < space]
        # The role's wording is Orca's own ("push button" in 43, "button" in 48).
        checks.check(f"{case}: Tab brought Orca to the button",
                     tab >= 0 and any(re.fullmatch(r"Ping (?:push )?button\.?", text) for text in on_the_way),
                     f"said {on_the_way}")
    reports_said = [text for _, text in spoken if "Reply from " in text]
    checks.check("Orca spoke no report but in answer to a click", len(reports_said) == len(reports),
                 f"{len(reports_said)} reports said for {len(reports)} clicks")


def main():
    if len(sys.argv) != 3:
        print(f"usage: {sys.argv[0]} PROGRAM WORK_DIR", file=sys.stderr)
        return 2
    program_path, work_dir = sys.argv[1:]
    checks = Checks()
    try:
        reports, debug_file = run(program_path, work_dir, checks)
        check_speech(checks, reports, debug_file)
    except (SessionError, subprocess.SubprocessError, OSError) as error:
        checks.check("the session could go on", False, str(error))
    except Exception as error:  # an AT-SPI call that failed: GLib.Error, WindowError
        checks.check("the session could go on", False, f"{type(error).__name__}: {error}")
    print(f"screen-reader: {checks.passed} checks passed, {checks.failed} failed", flush=True)
    return 0 if checks.failed == 0 and checks.passed > 0 else 1


if __name__ == "__main__":
    sys.exit(main())

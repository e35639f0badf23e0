#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The README's commands as written, run by root, by a normal user with sudo
rights and by one without, each from a checkout in a home folder only it can
enter (0700), with a display and a runtime folder of its own:
  - the checks (/usr/sbin/sysctl, id -G, /usr/sbin/getcap on the build
    tree's helper and on copies an old tools/run granted): what each prints;
  - the two try-its, taken from the README by their markers: the window
    comes up on the display, runs as the user with the user's
    XDG_RUNTIME_DIR and WAYLAND_DISPLAY (root's session is X11 alone: its
    window gets no WAYLAND_DISPLAY and prints no Wayland error), and Ctrl-C
    (SIGINT to the command's process group, as a terminal sends it) ends it;
    the two-namespace one also when an earlier killed run left its
    namespaces, and it leaves none behind. Without sudo rights the try-its
    fail at sudo and start nothing;
  - nothing in a user's checkout becomes root's, and nothing a user's
    commands started outlives them.
The two-namespace try-it's namespaces get names of this run's own.

    readme_commands_test.py SOURCE_DIR PROGRAM HELPER

Exit codes: 0 passed, 1 failed, 77 skipped (not root, or a tool missing;
reason printed; a failure under CI=true). The users, the sudo rule, the
namespaces, the X server and the work folder are removed on every exit.
"""

import contextlib
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "support"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import private_x_server  # noqa: E402  (tools/)
import readme_blocks  # noqa: E402
import skip  # noqa: E402
import test_users  # noqa: E402
from test_network import exit_on_signals  # noqa: E402

WINDOW_LIMIT_S = 30   # from a try-it's start to its window on the display
EXIT_LIMIT_S = 10     # from Ctrl-C to the try-it's end
COMMAND_LIMIT_S = 10  # a check, or a try-it that fails at sudo
POLL_S = 0.1
STILL_RUNNING = 124   # the status a command still running is reported with
FIRST_DISPLAY = 6000 + os.getpid() % 2000

SUFFIX = os.getpid()
SUDO_USER = f"qvrs{SUFFIX}"
PLAIN_USER = f"qvrn{SUFFIX}"
CLIENT_NS = f"qvr-c{SUFFIX}"
HOST_NS = f"qvr-h{SUFFIX}"
SUDO_RULE = f"/etc/sudoers.d/qvr-{SUFFIX}"

# The checks the README gives inline, run as written (by the user's shell).
SYSCTL_CHECK = "/usr/sbin/sysctl net.ipv4.ping_group_range"
GROUPS_CHECK = "id -G"
BUILD_HELPER_CHECK = "/usr/sbin/getcap build-app/libexec/quorvale/quorvale-icmp-helper"
OLD_COPIES_CHECK = "/usr/sbin/getcap -r /var/lib/quorvale-build/$(id -u)"
# What each prints: a range; group numbers; nothing, as a source build
# holds no capability.
INLINE_CHECKS = {
    SYSCTL_CHECK: re.compile(r"^net\.ipv4\.ping_group_range = [0-9]+[^\S\n]+[0-9]+$", re.MULTILINE),
    GROUPS_CHECK: re.compile(r"^[0-9]+( [0-9]+)*$", re.MULTILINE),
    BUILD_HELPER_CHECK: None,
    OLD_COPIES_CHECK: None,
}
ROOT_PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
# A normal user's login PATH holds no /usr/sbin.
USER_PATH = "/usr/local/bin:/usr/bin:/bin"
# Lines a try-it may print: Qt trying the (absent) Wayland display first,
# where the session names one; none where it names none (root's).
WAYLAND_NOISE = (re.compile(r"^Failed to create wl_display"),
                 re.compile(r'Could not load the Qt platform plugin "wayland"'))


def wayland_display_of(user):
    return f"qv-test-wayland-{user}"


def default_interrupts():
    """A command started by a script may inherit SIGINT and SIGQUIT ignored,
    which a terminal's foreground command does not have."""
    for number in (signal.SIGINT, signal.SIGQUIT):
        signal.signal(number, signal.SIG_DFL)


def uid_of(user):
    return 0 if user == "root" else int(subprocess.check_output(["id", "-u", user], text=True))


def gid_of(user):
    return int(subprocess.check_output(["id", "-g", user], text=True))


def namespace_present(name):
    listed = subprocess.run(["ip", "netns", "list"], stdout=subprocess.PIPE, text=True).stdout
    return re.search(rf"(^|\W){re.escape(name)}(\W|$)", listed, re.MULTILINE) is not None


def running_processes_of(user):
    """USER's processes that still run, "PID COMMAND" each; zombies (ended,
    not yet reaped, as where PID 1 of a container reaps nothing) left out."""
    listed = subprocess.run(["ps", "-u", user, "-o", "pid=,stat=,comm="],
                            stdout=subprocess.PIPE, text=True).stdout
    rows = (line.split(None, 2) for line in listed.splitlines() if line.strip())
    return [f"{row[0]} {row[2] if len(row) > 2 else ''}" for row in rows if not row[1].startswith("Z")]


def environment_of(pid):
    with open(f"/proc/{pid}/environ", "rb") as environ:
        return environ.read().decode(errors="replace").split("\0")


class ReadmeCommandsTest(unittest.TestCase):
    """One test per user, run in turn: root, the sudo user, the user
    without sudo rights."""

    source_dir = program = helper = None

    @classmethod
    def setUpClass(cls):
        readme = os.path.join(cls.source_dir, "README.md")
        cls.readme = readme
        cls.try_loopback = readme_blocks.readme_block(readme, "try-loopback")
        cls.try_test_host = readme_blocks.readme_block(readme, "try-test-host")
        for name, block in (("try-loopback", cls.try_loopback), ("try-test-host", cls.try_test_host)):
            if not block:
                raise AssertionError(f"the README has no block marked {name}")
        # This run's own namespace names, so that runs never meet.
        cls.try_test_host = cls.try_test_host.replace("qv-cli", CLIENT_NS).replace("qv-host", HOST_NS)
        with open(readme) as text:
            readme_text = text.read()
        for command in INLINE_CHECKS:
            if f"`{command}`" not in readme_text:
                raise AssertionError(f"the README no longer shows `{command}`")
        with contextlib.ExitStack() as fixtures:
            cls.enter_fixtures(fixtures)
            cls.addClassCleanup(fixtures.pop_all().close)

    @classmethod
    def enter_fixtures(cls, fixtures):
        cls.work = fixtures.enter_context(tempfile.TemporaryDirectory(prefix="quorvale-readme."))
        os.chmod(cls.work, 0o755)
        cls.display = fixtures.enter_context(private_x_server.running_in(cls.work, FIRST_DISPLAY))
        fixtures.callback(cls.remove_namespaces)
        for user in (SUDO_USER, PLAIN_USER):
            fixtures.enter_context(test_users.test_user(user, cls.home_of(user)))
        fixtures.enter_context(test_users.sudo_rule(SUDO_RULE, f"{SUDO_USER} ALL=(ALL) NOPASSWD: ALL"))
        for user in ("root", SUDO_USER, PLAIN_USER):
            cls.make_home(user)

    @staticmethod
    def remove_namespaces():
        for name in (CLIENT_NS, HOST_NS):
            subprocess.run(["ip", "netns", "del", name], stderr=subprocess.DEVNULL)

    @classmethod
    def home_of(cls, user):
        return os.path.join(cls.work, f"home-{user}")

    @classmethod
    def make_home(cls, user):
        """A 0700 home holding the display's cookie, a runtime folder and a
        checkout with the README and the built programs where tools/run puts
        them."""
        home = cls.home_of(user)
        checkout = os.path.join(home, "checkout")
        os.makedirs(os.path.join(checkout, "build-app", "bin"))
        os.makedirs(os.path.join(checkout, "build-app", "libexec", "quorvale"))
        os.makedirs(os.path.join(home, "runtime"))
        shutil.copy(cls.readme, checkout)
        shutil.copy(cls.program, os.path.join(checkout, "build-app", "bin", "quorvale"))
        shutil.copy(cls.helper, os.path.join(checkout, "build-app", "libexec", "quorvale", "quorvale-icmp-helper"))
        shutil.copy(os.environ["XAUTHORITY"], os.path.join(home, ".Xauthority"))
        # A session bus socket that no bus listens on, as a logged-in user's
        # runtime folder has a bus: without one, D-Bus would start a bus for
        # the display through dbus-launch, which outlives the test.
        with socket.socket(socket.AF_UNIX) as bus:
            bus.bind(os.path.join(home, "runtime", "bus"))
        os.chmod(home, 0o700)
        os.chmod(os.path.join(home, "runtime"), 0o700)
        subprocess.run(["chown", "-R", f"{user}:", home], check=True)

    # --- running as a user -------------------------------------------------

    def as_user(self, user, command):
        """Starts COMMAND with bash in USER's checkout, in a session of its
        own, with a login's environment; its output goes to WORK/USER.out and
        .err. The process group is killed when the test ends."""
        home = self.home_of(user)
        run = []
        variables = [f"HOME={home}", f"USER={user}", f"LOGNAME={user}",
                     f"PATH={ROOT_PATH if user == 'root' else USER_PATH}", "LANG=C.UTF-8",
                     f"DISPLAY={self.display}", f"XAUTHORITY={home}/.Xauthority",
                     f"XDG_RUNTIME_DIR={home}/runtime"]
        if user != "root":
            run = ["setpriv", f"--reuid={user}", f"--regid={gid_of(user)}", "--init-groups"]
            variables.append(f"WAYLAND_DISPLAY={wayland_display_of(user)}")
        argv = run + ["env", "-i"] + variables + ["bash", "-c", f'cd "$HOME/checkout" && {command}']
        with open(self.output_path(user, "out"), "w") as out, open(self.output_path(user, "err"), "w") as err:
            process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                       start_new_session=True, preexec_fn=default_interrupts)
        self.addCleanup(self.kill_group, process)
        return process

    @staticmethod
    def kill_group(process):
        with contextlib.suppress(ProcessLookupError):
            os.killpg(process.pid, signal.SIGKILL)
        process.wait()

    def output_path(self, user, kind):
        return os.path.join(self.work, f"{user}.{kind}")

    def output(self, user, kind):
        with open(self.output_path(user, kind), errors="replace") as output:
            return output.read()

    @staticmethod
    def status_after(process, limit_s):
        """The command's exit status, or STILL_RUNNING after limit_s."""
        try:
            return process.wait(timeout=limit_s)
        except subprocess.TimeoutExpired:
            return STILL_RUNNING

    def x_tool(self, *arguments):
        return subprocess.run(["xdotool", *arguments], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              text=True, env=dict(os.environ, DISPLAY=self.display)).stdout.split()

    def window_pid(self):
        """The process behind the window named Quorvale, if any."""
        windows = self.x_tool("search", "--name", "^Quorvale$")
        if not windows:
            return None
        pids = self.x_tool("getwindowpid", windows[0])
        return int(pids[0]) if pids else None

    def wait_for_window(self, process):
        deadline = time.monotonic() + WINDOW_LIMIT_S
        while time.monotonic() < deadline:
            pid = self.window_pid()
            if pid is not None or process.poll() is not None:
                return pid
            time.sleep(POLL_S)
        return None

    def unexpected_output(self, user):
        errors = self.output(user, "err")
        if user == "root":
            return errors
        return "".join(line for line in errors.splitlines(keepends=True)
                       if not any(noise.search(line) for noise in WAYLAND_NOISE))

    # --- the checks ----------------------------------------------------------

    def run_checks(self, user):
        for command, printed in INLINE_CHECKS.items():
            with self.subTest(check=command):
                status = self.status_after(self.as_user(user, command), COMMAND_LIMIT_S)
                out = self.output(user, "out")
                self.assertEqual(status, 0, f"{user}: `{command}` exited {status}: {self.output(user, 'err')}")
                if printed is None:
                    self.assertEqual(out, "", f"{user}: getcap printed {out}")
                else:
                    self.assertRegex(out, printed, f"{user}: `{command}` printed {out}")

    # --- the try-its -------------------------------------------------------

    def try_it(self, user, name, command):
        """The window must come up as USER with USER's display variables,
        and Ctrl-C must end it."""
        process = self.as_user(user, command)
        pid = self.wait_for_window(process)
        if pid is None:
            self.kill_group(process)
            self.fail(f"{user}, {name}: no window came up: {self.output(user, 'err')}")
        home = self.home_of(user)
        window_uid = os.stat(f"/proc/{pid}").st_uid
        environment = environment_of(pid)
        with self.subTest(check="the window's user"):
            self.assertEqual(window_uid, uid_of(user), f"{user}, {name}: the window runs as uid {window_uid}")
        with self.subTest(check="XDG_RUNTIME_DIR"):
            self.assertIn(f"XDG_RUNTIME_DIR={home}/runtime", environment,
                          f"{user}, {name}: the window lost XDG_RUNTIME_DIR")
        with self.subTest(check="WAYLAND_DISPLAY"):
            if user == "root":
                self.assertFalse([v for v in environment if v.startswith("WAYLAND_DISPLAY=")],
                                 f"{user}, {name}: the window got a WAYLAND_DISPLAY its session lacks")
            else:
                self.assertIn(f"WAYLAND_DISPLAY={wayland_display_of(user)}", environment,
                              f"{user}, {name}: the window lost WAYLAND_DISPLAY")
        with contextlib.suppress(ProcessLookupError):
            os.killpg(process.pid, signal.SIGINT)
        with self.subTest(check="Ctrl-C"):
            self.assertNotEqual(self.status_after(process, EXIT_LIMIT_S), STILL_RUNNING,
                                f"{user}, {name}: still running after Ctrl-C")
        with self.subTest(check="what it printed"):
            self.assertEqual(self.unexpected_output(user), "", f"{user}, {name}: printed")

    def no_sudo_try_it(self, user, name, command):
        """Fails at sudo, starts nothing."""
        status = self.status_after(self.as_user(user, command), COMMAND_LIMIT_S)
        with self.subTest(check=f"{name} exits"):
            self.assertNotIn(status, (0, STILL_RUNNING), f"{user}, {name}: exited {status} without sudo rights")
        with self.subTest(check=f"{name} at sudo"):
            self.assertRegex(self.output(user, "err"), re.compile("^sudo: ", re.MULTILINE),
                             f"{user}, {name}: sudo said nothing")
        with self.subTest(check=f"{name} starts no window"):
            self.assertIsNone(self.window_pid(), f"{user}, {name}: a window came up")

    def try_its_with_sudo(self, user):
        with self.subTest(try_it="loopback"):
            self.try_it(user, "loopback try-it", self.try_loopback)
        # An earlier run killed before its clean-up left both namespaces
        # (where an earlier try-it left them, they are there already).
        for namespace in (CLIENT_NS, HOST_NS):
            subprocess.run(["ip", "netns", "add", namespace], stderr=subprocess.DEVNULL)
        with self.subTest(try_it="two namespaces"):
            self.try_it(user, "two-namespace try-it", self.try_test_host)
            self.assertNotIn("File exists", self.output(user, "err"),
                             f"{user}: the left namespaces got in the way")

    def expect_nothing_left(self, user):
        for namespace in (CLIENT_NS, HOST_NS):
            with self.subTest(check=f"{namespace} removed"):
                self.assertFalse(namespace_present(namespace), f"{user}: {namespace} left behind")
        if user == "root":
            return
        with self.subTest(check="no root-owned files"):
            found = test_users.root_owned_file_in(os.path.join(self.home_of(user), "checkout"))
            self.assertIsNone(found, f"{user}: root-owned files in the checkout")
        # Nothing a try-it started (a bus through dbus-launch) outlives it.
        with self.subTest(check="no processes left"):
            self.assertEqual(running_processes_of(user), [], f"{user}: processes left behind")

    # --- one test per user -------------------------------------------------

    def test_1_root(self):
        self.run_checks("root")
        self.try_its_with_sudo("root")
        self.expect_nothing_left("root")

    def test_2_user_with_sudo_rights(self):
        self.run_checks(SUDO_USER)
        self.try_its_with_sudo(SUDO_USER)
        self.expect_nothing_left(SUDO_USER)

    def test_3_user_without_sudo_rights(self):
        self.run_checks(PLAIN_USER)
        self.no_sudo_try_it(PLAIN_USER, "loopback try-it", self.try_loopback)
        self.no_sudo_try_it(PLAIN_USER, "two-namespace try-it", self.try_test_host)
        self.expect_nothing_left(PLAIN_USER)


def main():
    if len(sys.argv) != 4:
        print(f"usage: {sys.argv[0]} SOURCE_DIR PROGRAM HELPER", file=sys.stderr)
        sys.exit(2)
    ReadmeCommandsTest.source_dir, ReadmeCommandsTest.program, ReadmeCommandsTest.helper = sys.argv[1:]
    skip.require_root("test users, a sudo rule, network namespaces")
    skip.require_tools("sudo:sudo", "visudo:sudo", "ip:iproute2", "setpriv:util-linux",
                       "Xvfb:xvfb", "xdotool:xdotool", "useradd:passwd")
    exit_on_signals()
    skip.run_tests(ReadmeCommandsTest)


if __name__ == "__main__":
    main()

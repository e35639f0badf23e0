#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""New users, from a fresh copy of the working tree to a window that pings,
through the README's first command (tools/run), on a kernel that refuses the
users' datagram ICMP sockets (net.ipv4.ping_group_range "1 0", as on
Debian 12), each from a home folder only it can enter:
  1. a user without sudo rights: tools/run builds, asks nothing, runs no
     command through sudo, and prints the two lines an administrator would
     run and that it offers this again; once they are run as root, the
     window pings;
  2. a sudo user who declines: the same two lines, nothing changed;
  3. copies of the helper that the old tools/run had root grant, left in
     /var/lib/quorvale-build/UID/: tools/run offers to remove them, and
     after yes no file there holds a capability;
  4. a sudo user who accepts: tools/run says in two lines what the change
     allows and how to undo it, sets the range now and in
     /etc/sysctl.d/60-quorvale.conf, and a click through AT-SPI reaches the
     test host ("Status Success!") through a datagram socket: the only
     helper the window could start is the build tree's, which holds no
     capability, and `getcap -r` over /home /tmp /var /opt /usr/local lists
     nothing;
  5. where the range already allows the user's group, and for root in a
     copy of its own, tools/run asks nothing and calls no sudo.
Every run leaves nothing of root's in the user's checkout, and no line of
tools/run's runs past 160 characters. The parts run in this order, one test
each, and stop at the first failure: they share the user's build.

The users run in a network namespace of the test's own, so the range
tools/run sets through sudo is that namespace's, never the machine's; the
file it writes in /etc/sysctl.d/ is put back as it was (absent, or its old
content) on every exit path, and the machine's own range is checked
unchanged at the end. The test host is 192.168.1.1 in a second namespace,
linked to the users' by a veth pair; nothing leaves the two.

    new_user_run_test.py SOURCE_DIR
      SOURCE_DIR  the checkout; its working tree, committed or not, is what
                  the users get

Builds with QUORVALE_JOBS jobs (default: every core).
Exit codes: 0 passed, 1 failed, 77 skipped (not root, or a tool missing;
reason printed; a failure under CI=true). The users, their sudo rules, the
namespaces, the old copies, the sysctl file and the work folder are removed
on every exit path.
"""

import contextlib
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SUPPORT = os.path.join(HERE, "..", "..", "tests", "support")
sys.path.insert(0, SUPPORT)
import readme_blocks  # noqa: E402  (tests/support)
import skip  # noqa: E402
import test_users  # noqa: E402
from test_network import TestNetwork, exit_on_signals  # noqa: E402

ADDRESS = "192.168.1.1"
USER_PATH = "/usr/bin:/bin"
BUILD_LIMIT_S = 600   # the user's first build, inside the ctest TIMEOUT
DRIVE_LIMIT_S = 90
KILL_AFTER_S = 5      # past a time-out, before KILL
LONGEST_LINE = 160    # of tools/run's own lines
LOG_TAIL_LINES = 40   # shown of a window driver that failed

USER = f"qv-new-{os.getpid()}"
RULE = f"/etc/sudoers.d/qv-new-{os.getpid()}"
# What tools/run writes, and where the old tools/run left granted copies.
SYSCTL_FILE = "/etc/sysctl.d/60-quorvale.conf"
OLD_GRANTS = "/var/lib/quorvale-build"
OLD_COPY_BUILD = "0123abcd"
# Where a source build could put a file capability.
CAPABILITY_FOLDERS = ("/home", "/tmp", "/var", "/opt", "/usr/local")

# The two lines an administrator runs as root, as tools/run must print them.
ADMIN_NOW = '/usr/sbin/sysctl -w net.ipv4.ping_group_range="0 2147483647"'
ADMIN_PERSISTENT = "echo 'net.ipv4.ping_group_range = 0 2147483647' > /etc/sysctl.d/60-quorvale.conf"
PERSISTENT_CONTENT = "net.ipv4.ping_group_range = 0 2147483647"
ADMIN_LINE_PREFIX = "tools/run:   "
OFFERS_AGAIN = "tools/run: tools/run offers this again on its next run"
WHAT_IT_ALLOWS = ('tools/run: setting net.ipv4.ping_group_range to "0 2147483647" lets every local user send '
                  "ICMP echo through datagram sockets; it gives nobody a raw socket")
HOW_TO_UNDO = ('tools/run: to undo it: sudo rm /etc/sysctl.d/60-quorvale.conf && '
               'sudo /usr/sbin/sysctl -w net.ipv4.ping_group_range="1 0"')
QUESTION = "[y/N]"
EVERYONE = "0 2147483647"
NOBODY = "1 0"
EMPTY_CAPABILITIES = "0000000000000000 0000000000000000 0000000000000000 0000000000000000"
# sudo -l and sudo -n -l only ask what the rules allow.
SUDO_QUESTIONS = ("-n -l", "-l")


def read(path):
    with open(path, errors="replace") as text:
        return text.read()


def lines_with_prefix(text, *prefixes):
    return [line for line in text.splitlines() if line.startswith(prefixes)]


def machine_range():
    return subprocess.run(["sysctl", "-n", "net.ipv4.ping_group_range"], stdout=subprocess.PIPE,
                          text=True, check=True).stdout


def all_capable_files(work):
    """Every file that carries a capability where a source build could put
    one, sorted."""
    listed = subprocess.run(["getcap", "-r", *CAPABILITY_FOLDERS, work], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True).stdout
    return sorted(line for line in listed.splitlines() if line)


def commands_run_as_root(calls):
    """The sudo calls that had root run a command."""
    return [call for call in calls if not call.startswith(SUDO_QUESTIONS)]


class SysctlFileKept:
    """Puts SYSCTL_FILE back as it was (absent, or its content) on exit."""

    def __init__(self, keep_in):
        self.kept = None
        if os.path.exists(SYSCTL_FILE):
            self.kept = os.path.join(keep_in, "sysctl-file-before")
            shutil.copy2(SYSCTL_FILE, self.kept)

    def restore(self):
        if self.kept is None:
            with contextlib.suppress(FileNotFoundError):
                os.remove(SYSCTL_FILE)
        else:
            shutil.copy2(self.kept, SYSCTL_FILE)


class NewUserRunTest(unittest.TestCase):
    source_dir = None

    @classmethod
    def setUpClass(cls):
        readme_lines = readme_blocks.readme_block(os.path.join(cls.source_dir, "README.md"), "admin-sysctl")
        if readme_lines != f"{ADMIN_NOW}\n{ADMIN_PERSISTENT}":
            raise AssertionError(f'the README\'s administrator lines are "{readme_lines}"')
        cls.machine_range = machine_range()
        with contextlib.ExitStack() as fixtures:
            cls.enter_fixtures(fixtures)
            cls.addClassCleanup(fixtures.pop_all().close)

    @classmethod
    def enter_fixtures(cls, fixtures):
        # Not under /tmp: the window runs only a helper in folders nobody
        # else can change, and everyone can write /tmp.
        cls.work = os.path.realpath(fixtures.enter_context(tempfile.TemporaryDirectory(prefix="qv-new-", dir="/run")))
        fixtures.callback(SysctlFileKept(cls.work).restore)
        fixtures.callback(cls.remove_old_copies)
        cls.made_old_grants = False
        cls.old_copies = None
        cls.network = fixtures.enter_context(TestNetwork("qvn"))
        fixtures.callback(test_users.remove_sudo_rule, RULE)
        cls.home = os.path.join(cls.work, "home")
        cls.user = fixtures.enter_context(test_users.test_user(USER, cls.home))
        cls.clone = os.path.join(cls.home, "quorvale")
        cls.window = os.path.join(cls.clone, "build-app", "bin", "quorvale")
        cls.helper = os.path.join(cls.clone, "build-app", "libexec", "quorvale", "quorvale-icmp-helper")
        cls.run_folder = os.path.join(cls.work, "run")
        cls.sudo_calls = os.path.join(cls.run_folder, "sudo-calls")
        cls.given = os.path.join(cls.work, "given")
        cls.jobs = os.environ.get("QUORVALE_JOBS") or str(os.cpu_count())
        cls.lay_out_home()
        cls.hand_over()
        cls.make_network()
        cls.capable_before = all_capable_files(cls.work)
        cls.unpack_as_user()

    @classmethod
    def remove_old_copies(cls):
        if cls.old_copies:
            shutil.rmtree(cls.old_copies, ignore_errors=True)
        if cls.made_old_grants:
            with contextlib.suppress(OSError):
                os.rmdir(OLD_GRANTS)

    @classmethod
    def lay_out_home(cls):
        os.chmod(cls.work, 0o755)
        for folder in (cls.home, cls.run_folder):
            os.mkdir(folder, 0o700)
            os.chown(folder, cls.user.uid, cls.user.gid)

    @classmethod
    def hand_over(cls):
        """The user cannot enter the checkout's folders: root packs the
        working tree (tracked files as they are now, and new files not
        ignored) and the window driver into folders of the test's own that
        the user can read, with a sudo that notes every call (one line, the
        arguments) and runs the real one: what tools/run asks of sudo, and
        the commands it has root run."""
        for folder in ("", "support", "sudo"):
            os.makedirs(os.path.join(cls.given, folder), mode=0o755, exist_ok=True)
            os.chmod(os.path.join(cls.given, folder), 0o755)
        files = subprocess.run([os.path.join(cls.source_dir, "tools", "working-tree-files"), cls.source_dir],
                               stdout=subprocess.PIPE, check=True).stdout
        cls.tarball = os.path.join(cls.given, "quorvale.tar")
        subprocess.run(["tar", "-C", cls.source_dir, "--null", "-T", "-", "-cf", cls.tarball],
                       input=files, check=True)
        os.chmod(cls.tarball, 0o644)
        cls.give(os.path.join(HERE, "ping_through_window.py"), "", 0o644)
        for module in ("private_x_server.py", "atspi_window.py", "processes.py"):
            cls.give(os.path.join(HERE, "..", "..", "tools", module), "support", 0o644)
        sudo = os.path.join(cls.given, "sudo", "sudo")
        with open(sudo, "w") as script:
            script.write(f'#!/bin/sh\necho "$*" >>{cls.sudo_calls}\nexec /usr/bin/sudo "$@"\n')
        os.chmod(sudo, 0o755)

    @classmethod
    def give(cls, path, folder, mode):
        target = os.path.join(cls.given, folder, os.path.basename(path))
        shutil.copyfile(path, target)
        os.chmod(target, mode)

    @classmethod
    def make_network(cls):
        """The user's namespace and the host at 192.168.1.1."""
        cls.client = cls.network.namespace("cli")
        cls.network.namespace("host")
        cls.network.link("cli", "c0", "192.168.1.2/24", "host", "h0", f"{ADDRESS}/24")

    @classmethod
    def unpack_as_user(cls):
        done = cls.run_as_user(["sh", "-c", f"mkdir '{cls.clone}' && tar -C '{cls.clone}' -xf '{cls.tarball}' && "
                                f"cd '{cls.clone}' && git init -q && git add -A && "
                                "git -c user.name=new -c user.email=new@localhost commit -qm 'working tree'"])
        if done.returncode != 0:
            raise AssertionError("the user could not unpack the working tree")
        print(f"the user {USER} (uid {cls.user.uid}) has the working tree in a 0700 home", flush=True)

    # --- each part starts from here ----------------------------------------

    def setUp(self):
        self.refuse_everyone()
        self.take_sudo_calls()

    def refuse_everyone(self):
        """Nobody may open datagram ICMP sockets, as on Debian 12, and no
        file of tools/run's is there."""
        self.network.ping_groups("cli", "nobody")
        with contextlib.suppress(FileNotFoundError):
            os.remove(SYSCTL_FILE)

    def client_range(self):
        shown = subprocess.run(self.network.command("cli", ["sysctl", "-n", "net.ipv4.ping_group_range"]),
                               stdout=subprocess.PIPE, text=True).stdout
        return " ".join(shown.split())

    # --- running as the user -------------------------------------------------

    @classmethod
    def user_command(cls, argv, limit_s, *variables):
        """ARGV as the user in the user's namespace with a login's
        environment, ended after limit_s."""
        return ["timeout", f"--kill-after={KILL_AFTER_S}", str(limit_s),
                *cls.network.command("cli", [
                    "setpriv", f"--reuid={cls.user.uid}", f"--regid={cls.user.gid}", "--init-groups",
                    "env", "-i", f"HOME={cls.home}", f"USER={USER}", f"LOGNAME={USER}",
                    f"PATH={cls.given}/sudo:{USER_PATH}", "LANG=C.UTF-8", f"QUORVALE_JOBS={cls.jobs}",
                    *variables, *argv])]

    @classmethod
    def run_as_user(cls, argv, **options):
        return subprocess.run(cls.user_command(argv, BUILD_LIMIT_S), cwd=cls.home, **options)

    def log_path(self, name):
        return os.path.join(self.work, f"{name}.log")

    def log(self, name):
        return read(self.log_path(name))

    def show_asked(self, name):
        for line in lines_with_prefix(self.log(name), "tools/run:", "sudo:"):
            print(line)

    def drive(self, name, program, answers=""):
        """The user starts PROGRAM through the driver, on the driver's
        private Xvfb, in the user's namespace, with ANSWERS on its standard
        input, and clicks Ping with the default octets; the report goes to
        WORK/run/NAME, the log to WORK/NAME.log."""
        root_namespace = os.readlink("/proc/self/ns/net")
        argv = ["dbus-run-session", "--", "/usr/bin/python3", f"{self.given}/ping_through_window.py",
                "--startup-limit", str(BUILD_LIMIT_S), "--root-namespace", root_namespace,
                "--answers", answers, program, ADDRESS, self.report_path(name)]
        command = self.user_command(argv, BUILD_LIMIT_S + DRIVE_LIMIT_S, f"XDG_RUNTIME_DIR={self.run_folder}",
                                    f"PYTHONPATH={self.given}/support")
        with open(self.log_path(name), "w") as log:
            status = subprocess.run(command, stdout=log, stderr=subprocess.STDOUT).returncode
        self.show_asked(name)
        if status != 0:
            kept = [line for line in self.log(name).splitlines()
                    if "XDG_RUNTIME_DIR" not in line and "SpiRegistry daemon" not in line]
            print("\n".join(kept[-LOG_TAIL_LINES:]))
            self.fail(f"{name}: the window could not be driven (exit {status})")
        print(f"--- {name}: report\n{read(self.report_path(name))}", end="", flush=True)

    def report_path(self, name):
        return os.path.join(self.run_folder, name)

    def run_tools_run(self, name, answers):
        """tools/run without a display, as the user, ANSWERS on its standard
        input (a line of its own each)."""
        with open(self.log_path(name), "w") as log:
            done = self.run_as_user(["env", "-u", "DISPLAY", f"{self.clone}/tools/run"], input=f"{answers}\n",
                                    text=True, stdout=log, stderr=subprocess.STDOUT)
        if done.returncode != 0:
            print(self.log(name))
            self.fail(f"{name}: tools/run failed")
        self.show_asked(name)

    def take_sudo_calls(self):
        """The sudo calls since the last look, one a line, and forget them."""
        if not os.path.exists(self.sudo_calls):
            return []
        calls = read(self.sudo_calls).splitlines()
        os.remove(self.sudo_calls)
        return calls

    # --- what must hold ------------------------------------------------------

    def expect_report(self, name, status, time_pattern):
        lines = read(self.report_path(name)).split("\n")
        if lines and lines[-1] == "":
            lines.pop()
        self.assertEqual(len(lines), 3, f"{name}: the report has {len(lines)} lines, not 3")
        self.assertEqual(lines[0], f"Reply from {ADDRESS}", f"{name}: line 1")
        self.assertEqual(lines[1], f"Status {status}", f"{name}: line 2")
        self.assertRegex(lines[2], f"^Time = {time_pattern} ms$", f"{name}: line 3")

    def expect_no_thread_capability(self, name):
        threads = read(self.report_path(name) + ".threads").splitlines()
        self.assertTrue(threads, f"{name}: no thread of the window was read")
        for line in threads:
            tid, sets = (line.split(None, 1) + [""])[:2]
            self.assertEqual(sets.strip(), EMPTY_CAPABILITIES, f"{name}: thread {tid} of the window holds a capability")
        print(f"{name}: {len(threads)} threads of the window, every capability set empty")

    def capable_files(self):
        """Files with a capability, less those that had one before the test
        began (none on a fresh Debian; on a shared machine, say, the Debian
        roots of other tests)."""
        return sorted(set(all_capable_files(self.work)) - set(self.capable_before))

    def expect_tidy(self, name):
        """tools/run's lines are short, and nothing in the checkout is
        root's."""
        long_lines = [line for line in lines_with_prefix(self.log(name), "tools/run:") if len(line) > LONGEST_LINE]
        self.assertEqual(long_lines, [], f"{name}: tools/run printed a line past {LONGEST_LINE} characters")
        self.assertIsNone(test_users.root_owned_file_in(self.clone), f"{name}: the run left a file of root's")

    def admin_lines(self, name):
        return [line[len(ADMIN_LINE_PREFIX):] for line in lines_with_prefix(self.log(name), ADMIN_LINE_PREFIX)]

    def expect_sysctl_file(self, name, content):
        self.assertTrue(os.path.exists(SYSCTL_FILE), f"{name}: {SYSCTL_FILE} is missing")
        self.assertEqual(read(SYSCTL_FILE).rstrip("\n"), content, f"{name}: {SYSCTL_FILE}")

    def expect_admin_lines(self, name):
        """tools/run printed the two lines, exactly, and that it offers this
        again; nothing was changed."""
        self.assertEqual(self.admin_lines(name), [ADMIN_NOW, ADMIN_PERSISTENT], f"{name}: the administrator's lines")
        self.assertIn(OFFERS_AGAIN, self.log(name).splitlines(), f"{name}: tools/run did not say it offers this again")
        self.assertEqual(self.client_range(), NOBODY, f"{name}: the range")
        self.assertFalse(os.path.exists(SYSCTL_FILE), f"{name}: {SYSCTL_FILE} was written")

    def admin_runs_the_lines(self, name):
        """Root runs the two lines tools/run printed, as printed, in the
        user's namespace; then the window pings."""
        for line in self.admin_lines(name):
            done = subprocess.run(self.network.command("cli", ["sh", "-c", line]), stdout=subprocess.DEVNULL)
            self.assertEqual(done.returncode, 0, f"{name}: the administrator's line failed: {line}")
        self.assertEqual(self.client_range(), EVERYONE, f"{name}: after the lines, the range")
        self.expect_sysctl_file(name, PERSISTENT_CONTENT)
        self.drive(f"{name}-after-admin", self.window)
        self.expect_report(f"{name}-after-admin", "Success!", "[0-9]+")
        self.expect_no_thread_capability(f"{name}-after-admin")

    def expect_nothing_asked(self, name):
        """tools/run asked nothing and called no sudo."""
        self.assertEqual(self.take_sudo_calls(), [], f"{name}: tools/run called sudo")
        offered = [line for line in self.log(name).splitlines() if QUESTION in line or "ping_group_range" in line]
        self.assertEqual(offered, [], f"{name}: tools/run offered a change")
        print(f"PASS: {name}: nothing asked, no sudo")

    # --- the parts -----------------------------------------------------------

    def test_1_without_sudo_rights(self):
        test_users.remove_sudo_rule(RULE)
        self.run_tools_run("no-sudo", "")
        asked = self.take_sudo_calls()
        self.assertEqual(commands_run_as_root(asked), [], f"no-sudo: tools/run asked sudo to run: {asked}")
        self.assertNotIn(QUESTION, self.log("no-sudo"), "no-sudo: tools/run asked a question")
        self.expect_admin_lines("no-sudo")
        self.expect_tidy("no-sudo")
        self.assertEqual(self.capable_files(), [], "no-sudo: a file carries a capability")
        self.admin_runs_the_lines("no-sudo")

    def test_2_sudo_user_declines(self):
        test_users.write_sudo_rule(RULE, f"{USER} ALL=(root) NOPASSWD: ALL")
        self.run_tools_run("declined", "n")
        self.assertIn(QUESTION, self.log("declined"), "declined: tools/run did not ask")
        self.assertEqual(commands_run_as_root(self.take_sudo_calls()), [], "declined: tools/run had root run a command")
        self.expect_admin_lines("declined")
        self.expect_tidy("declined")
        self.admin_runs_the_lines("declined")

    def leave_old_copy(self):
        """As the old tools/run left them: a root-owned copy with
        cap_net_raw=p in a folder of root's per user and build."""
        cls = type(self)
        if not os.path.exists(OLD_GRANTS):
            os.mkdir(OLD_GRANTS, 0o755)
            cls.made_old_grants = True
        cls.old_copies = os.path.join(OLD_GRANTS, str(self.user.uid))
        copy = os.path.join(cls.old_copies, OLD_COPY_BUILD, "quorvale-icmp-helper")
        os.makedirs(os.path.dirname(copy), mode=0o755)
        shutil.copyfile(self.helper, copy)
        os.chmod(copy, 0o755)
        subprocess.run(["setcap", "cap_net_raw=p", copy], check=True)
        return copy

    def test_3_old_granted_copies(self):
        test_users.write_sudo_rule(RULE, f"{USER} ALL=(root) NOPASSWD: ALL")
        copy = self.leave_old_copy()
        self.run_tools_run("old-copies", "y\nn")
        self.assertEqual(commands_run_as_root(self.take_sudo_calls()),
                         [f"/usr/bin/rm -rf --one-file-system -- {self.old_copies}"], "old-copies: what root ran")
        self.assertIn(f"tools/run:   {copy} cap_net_raw=p", self.log("old-copies"),
                      "old-copies: tools/run did not list the copy it found")
        self.assertIn(f"tools/run: removed {self.old_copies}", self.log("old-copies").splitlines(),
                      "old-copies: tools/run did not say it removed them")
        self.assertFalse(os.path.exists(self.old_copies), f"old-copies: {self.old_copies} is still there")
        left = subprocess.run(["getcap", "-r", OLD_GRANTS], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              text=True).stdout
        self.assertEqual(left, "", "old-copies: files with a capability are left")
        self.assertEqual(self.capable_files(), [], "old-copies: a file carries a capability")
        self.expect_tidy("old-copies")

    def test_4_sudo_user_accepts(self):
        test_users.write_sudo_rule(RULE, f"{USER} ALL=(root) NOPASSWD: ALL")
        self.drive("accepted", f"{self.clone}/tools/run", "y")
        self.expect_report("accepted", "Success!", "[0-9]+")
        self.expect_no_thread_capability("accepted")
        log_lines = self.log("accepted").splitlines()
        self.assertIn(WHAT_IT_ALLOWS, log_lines, "accepted: tools/run did not say what the change allows")
        self.assertIn(HOW_TO_UNDO, log_lines, "accepted: tools/run did not say how to undo it")
        self.assertEqual(self.client_range(), EVERYONE, "accepted: the range")
        self.expect_sysctl_file("accepted", PERSISTENT_CONTENT)
        status = os.stat(SYSCTL_FILE)
        self.assertEqual((status.st_uid, oct(status.st_mode & 0o7777)), (0, "0o644"), f"accepted: {SYSCTL_FILE}")
        # The build tree's helper, the only one the window could have
        # started, holds no capability, so the report came through a
        # datagram socket.
        helper_grant = subprocess.run(["getcap", self.helper], stdout=subprocess.PIPE, text=True).stdout
        self.assertEqual(helper_grant, "", "accepted: the build tree's helper holds a capability")
        self.assertEqual(self.capable_files(), [], "accepted: a file carries a capability")
        self.assertEqual(commands_run_as_root(self.take_sudo_calls()),
                         [f"/usr/sbin/sysctl -q -w net.ipv4.ping_group_range={EVERYONE}",
                          f"/usr/bin/tee {SYSCTL_FILE}"],
                         "accepted: root ran more than the range's sysctl and tee")
        self.expect_tidy("accepted")

    def test_5_nothing_asked_where_nothing_is_needed(self):
        test_users.write_sudo_rule(RULE, f"{USER} ALL=(root) NOPASSWD: ALL")
        with self.subTest(case="every group allowed"):
            self.network.ping_groups("cli", "everyone")
            self.run_tools_run("datagram-allowed", "")
            self.expect_nothing_asked("datagram-allowed")
        with self.subTest(case="the user's own group allowed"):
            self.refuse_everyone()
            subprocess.run(self.network.command("cli", [
                "sysctl", "-qw", f"net.ipv4.ping_group_range={self.user.gid} {self.user.gid}"]), check=True)
            self.run_tools_run("own-group-allowed", "")
            self.expect_nothing_asked("own-group-allowed")
        with self.subTest(case="root"):
            self.refuse_everyone()
            self.run_as_root_in_own_copy()
            self.expect_nothing_asked("root")
            self.assertFalse(os.path.exists(SYSCTL_FILE), f"root: {SYSCTL_FILE} was written")

    def run_as_root_in_own_copy(self):
        """Root, in a 0700 home of its own with its own copy of the working
        tree."""
        root_home = os.path.join(self.work, "root-home")
        root_clone = os.path.join(root_home, "quorvale")
        for folder in (root_home, root_clone):
            os.mkdir(folder, 0o700)
        subprocess.run(["tar", "-C", root_clone, "-xf", self.tarball], check=True)
        environment = [f"HOME={root_home}", f"PATH={self.given}/sudo:{USER_PATH}", f"QUORVALE_JOBS={self.jobs}"]
        command = ["timeout", f"--kill-after={KILL_AFTER_S}", str(BUILD_LIMIT_S),
                   *self.network.command("cli", ["env", "-i", *environment, "tools/run"])]
        with open(self.log_path("root"), "w") as log:
            status = subprocess.run(command, cwd=root_clone, stdin=subprocess.DEVNULL, stdout=log,
                                    stderr=subprocess.STDOUT).returncode
        if status != 0:
            print(self.log("root"))
            self.fail("tools/run failed for root")

    def test_6_machine_range_unchanged(self):
        self.assertEqual(machine_range(), self.machine_range, "the machine's own range changed")


def main():
    if len(sys.argv) != 2:
        print(f"usage: {sys.argv[0]} SOURCE_DIR", file=sys.stderr)
        sys.exit(2)
    NewUserRunTest.source_dir = sys.argv[1]
    skip.require_root("test users, sudo rules, network namespaces, a grant folder")
    skip.require_tools("git:git", "sudo:sudo", "visudo:sudo", "ip:iproute2", "getcap:libcap2-bin",
                       "setcap:libcap2-bin", "Xvfb:xvfb", "xdotool:xdotool", "dbus-run-session:dbus")
    if subprocess.run(["/usr/bin/python3", "-c", "import pyatspi"], stderr=subprocess.DEVNULL).returncode != 0:
        skip.skip_test("Debian's /usr/bin/python3 with pyatspi is missing (python3-pyatspi)")
    exit_on_signals()
    skip.run_tests(NewUserRunTest, failfast=True)


if __name__ == "__main__":
    main()

# SPDX-License-Identifier: MIT
"""Throw-away accounts and sudo rules for the root-only system tests, as
context managers, so that a test's `with` block, or unittest's
enterContext/enterClassContext, removes them on every way out.

    with test_user("qv-new-123", "/run/qv-new/home") as user:
        user.name, user.uid, user.gid, user.home
    with sudo_rule("/etc/sudoers.d/qv-new-123", "qv-new-123 ALL=(root) NOPASSWD: ALL"):
        ...

A test user has a group of its own, no shell, and the given home, which is
not created: each test lays out its own. Removing it ends every process it
still runs (all of them started by the test), then removes the account, the
time stamps sudo keeps for its name and its lines in the backups that
useradd and userdel leave of the account files."""

import contextlib
import dataclasses
import os
import pwd
import subprocess
import sys
import time

# sudo keeps a time stamp per user name, also for a refused call, and
# userdel leaves it: a later user of that name would meet it.
SUDO_USER_FILES = ("/run/sudo/ts", "/var/lib/sudo/lectured")
ACCOUNT_FILE_BACKUPS = ("/etc/passwd-", "/etc/shadow-", "/etc/group-", "/etc/gshadow-",
                        "/etc/subuid-", "/etc/subgid-")
# A process just killed may still hold the user for a moment.
USERDEL_RETRY_S = 1


class TestUserError(Exception):
    pass


@dataclasses.dataclass(frozen=True)
class TestUser:
    name: str
    uid: int
    gid: int
    home: str


def add_test_user(name, home):
    subprocess.run(["useradd", "--no-log-init", "--no-create-home", "--home-dir", home,
                    "--shell", "/usr/sbin/nologin", "--user-group", name], check=True)
    entry = pwd.getpwnam(name)
    if entry.pw_uid == 0:
        raise TestUserError(f"the test user {name} got uid 0")
    return TestUser(name, entry.pw_uid, entry.pw_gid, home)


def _end_processes_of(name):
    listed = subprocess.run(["pgrep", "-u", name], stdout=subprocess.PIPE, text=True).stdout
    for pid in listed.split():
        with contextlib.suppress(ProcessLookupError):
            os.kill(int(pid), 9)


def _delete_account(name):
    if subprocess.run(["userdel", name], stderr=subprocess.DEVNULL).returncode == 0:
        return
    time.sleep(USERDEL_RETRY_S)
    if subprocess.run(["userdel", name]).returncode != 0:
        print(f"cleanup: could not remove user {name}", file=sys.stderr)


def _drop_lines_of(name, path):
    """Removes name's own lines from path; every other line stays."""
    if not os.path.isfile(path):
        return
    with open(path, "r+") as backup:
        lines = backup.readlines()
        kept = [line for line in lines if not line.startswith(f"{name}:")]
        if kept != lines:
            backup.seek(0)
            backup.writelines(kept)
            backup.truncate()


def remove_test_user(name):
    try:
        pwd.getpwnam(name)
    except KeyError:
        return
    _end_processes_of(name)
    _delete_account(name)
    for folder in SUDO_USER_FILES:
        with contextlib.suppress(FileNotFoundError):
            os.remove(os.path.join(folder, name))
    for backup in ACCOUNT_FILE_BACKUPS:
        _drop_lines_of(name, backup)


@contextlib.contextmanager
def test_user(name, home):
    """A new user NAME with HOME as its home; removed when the block ends."""
    try:
        yield add_test_user(name, home)
    finally:
        remove_test_user(name)


def remove_sudo_rule(path):
    """Removes the rule and a draft of it; nothing there is no error."""
    for leftover in (path, path + ".tmp"):
        with contextlib.suppress(FileNotFoundError):
            os.remove(leftover)


def write_sudo_rule(path, *lines):
    """Writes the rule beside path, has visudo check it, then puts it in
    place, so that sudo never reads a rule that does not parse."""
    draft = path + ".tmp"
    with open(os.open(draft, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o440), "w") as rule:
        rule.write("".join(line + "\n" for line in lines))
    os.chmod(draft, 0o440)
    if subprocess.run(["visudo", "-cqf", draft]).returncode != 0:
        with open(draft) as rule:
            raise TestUserError(f"the sudo rule does not parse: {rule.read()}")
    os.rename(draft, path)


@contextlib.contextmanager
def sudo_rule(path, *lines):
    """The rule in path (under /etc/sudoers.d), removed when the block ends;
    write_sudo_rule(path, ...) inside the block replaces it."""
    try:
        write_sudo_rule(path, *lines)
        yield path
    finally:
        remove_sudo_rule(path)


def root_owned_file_in(folder):
    """The first file or folder under folder, itself included, that root
    owns (None if none): what a user's command run through sudo may leave in
    the user's own files."""
    if os.lstat(folder).st_uid == 0:
        return folder
    for parent, folders, files in os.walk(folder):
        for name in folders + files:
            path = os.path.join(parent, name)
            if os.lstat(path).st_uid == 0:
                return path
    return None


def main(arguments):
    """The shell tests' way in (test_user.sh wraps it):
        test_users.py add NAME HOME    prints "UID GID"
        test_users.py remove NAME"""
    try:
        if len(arguments) == 3 and arguments[0] == "add":
            user = add_test_user(arguments[1], arguments[2])
            print(user.uid, user.gid)
        elif len(arguments) == 2 and arguments[0] == "remove":
            remove_test_user(arguments[1])
        else:
            print(main.__doc__, file=sys.stderr)
            return 2
    except (TestUserError, subprocess.CalledProcessError) as fault:
        print(f"FAIL: {fault}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The test network of the script drivers: network namespaces, veth pairs,
addresses, routes and sysctls as test_network.table lays them out. Needs
root and ip(8).

In Python:

    exit_on_signals()
    with TestNetwork("qve") as net:     # namespaces qve<PID>-NAME
        net.build()                     # the routed network of the table
        subprocess.run(net.command("cli", ["ping", "-c1", "192.168.1.1"]))

From the shell (test_network.sh wraps these):

    test_network.py sweep TAG               removes TAG<PID>-* of ended runs
    test_network.py namespace PREFIX NAME   PREFIX-NAME, lo up, the sysctls
    test_network.py link PREFIX NS DEV ADDR NS DEV ADDR
    test_network.py build PREFIX            the routed network; prints names
    test_network.py ping-groups PREFIX NAME everyone|nobody
    test_network.py remove PREFIX           ends what runs inside PREFIX-*,
                                            deletes them
    test_network.py loopback [--ping-groups WHO] -- COMMAND...
        COMMAND in a namespace of its own with only loopback (lo up, the
        sysctls), which ends with COMMAND: nothing needs removing

Exit codes of the command line: 0 done, 1 failed, 2 bad use, and where
the namespaces cannot be made here, the skip rule of skip.py (77 with the
reason on standard output; under CI=true, 1).
"""

import os
import pathlib
import re
import signal
import subprocess
import sys
import time

from skip import skip_test

TABLE = pathlib.Path(__file__).resolve().with_name("test_network.table")
# How long an ended process's namespace may take to empty after TERM.
STOP_WAIT_SECONDS = 1.0


class CannotMakeNamespaces(Exception):
    """The kernel or the user's rights allow no network namespace here."""


def exit_on_signals():
    """TERM, HUP and INT end the program through SystemExit(128 + signal),
    so that `with` blocks and unittest clean-ups still run."""
    def leave(number, _frame):
        raise SystemExit(128 + number)
    for number in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        signal.signal(number, leave)


def table_rows(kind, table=TABLE):
    """The words of each row of KIND, without the kind."""
    rows = []
    for line in table.read_text(encoding="utf-8").splitlines():
        words = line.split()
        if words and words[0] == kind:
            rows.append(words[1:])
    return rows


def groups_range(who, table=TABLE):
    for row in table_rows("groups", table):
        if row[0] == who:
            return f"{row[1]} {row[2]}"
    raise ValueError(f'no groups row for "{who}"')


def run(argv):
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)


def set_sysctl(namespace, setting):
    run(["ip", "netns", "exec", namespace, "sysctl", "-qw", setting])


def namespace_pids(namespace):
    done = subprocess.run(["ip", "netns", "pids", namespace], capture_output=True, text=True)
    return [int(word) for word in done.stdout.split()]


def stop_pid(pid):
    """TERM, then KILL if the process is still there after a second."""
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    deadline = time.monotonic() + STOP_WAIT_SECONDS
    while time.monotonic() < deadline:
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            return
        time.sleep(0.1)
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def delete_namespace(namespace):
    """Ends every process inside NAMESPACE (all started by the test that
    made it) and deletes it."""
    for pid in namespace_pids(namespace):
        stop_pid(pid)
    subprocess.run(["ip", "netns", "delete", namespace], stderr=subprocess.DEVNULL)


def listed_namespaces():
    done = subprocess.run(["ip", "netns", "list"], capture_output=True, text=True)
    return [line.split()[0] for line in done.stdout.splitlines() if line.split()]


def process_exists(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return True


def sweep(tag):
    """Removes the namespaces of runs of TAG that were killed before their
    clean-up ran (a ctest time-out, say): each name carries its run's PID."""
    pattern = re.compile(re.escape(tag) + r"([0-9]+)-")
    for namespace in listed_namespaces():
        found = pattern.match(namespace)
        if found and not process_exists(int(found.group(1))):
            delete_namespace(namespace)


def remove_run(prefix):
    """Deletes every namespace named PREFIX-NAME."""
    for namespace in listed_namespaces():
        if namespace.startswith(prefix + "-"):
            delete_namespace(namespace)


def add_namespace(namespace, table=TABLE):
    """NAMESPACE with lo up and the sysctls every namespace gets."""
    made = subprocess.run(["ip", "netns", "add", namespace], capture_output=True, text=True)
    if made.returncode != 0:
        raise CannotMakeNamespaces(f"cannot make network namespaces (ip netns add {namespace} failed: "
                                   f"{made.stderr.strip()})")
    run(["ip", "-n", namespace, "link", "set", "lo", "up"])
    for (setting,) in table_rows("every", table):
        set_sysctl(namespace, setting)


def add_link(a, dev_a, addr_a, b, dev_b, addr_b):
    run(["ip", "link", "add", dev_a, "netns", a, "type", "veth", "peer", "name", dev_b, "netns", b])
    for namespace, dev, address in ((a, dev_a, addr_a), (b, dev_b, addr_b)):
        run(["ip", "-n", namespace, "addr", "add", address, "dev", dev])
        run(["ip", "-n", namespace, "link", "set", dev, "up"])


class TestNetwork:
    """This run's namespaces, named TAG<PID>-NAME, removed when the `with`
    block ends however it ends (with exit_on_signals, also on a signal)."""

    def __init__(self, tag, table=TABLE, owner=None):
        self.table = table
        self.prefix = f"{tag}{owner if owner is not None else os.getpid()}"
        self.made = []
        sweep(tag)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.remove()
        return False

    def name(self, name):
        return f"{self.prefix}-{name}"

    def command(self, name, argv):
        return ["ip", "netns", "exec", self.name(name), *argv]

    def namespace(self, name):
        full = self.name(name)
        add_namespace(full, self.table)
        self.made.append(full)
        return full

    def link(self, a, dev_a, addr_a, b, dev_b, addr_b):
        add_link(self.name(a), dev_a, addr_a, self.name(b), dev_b, addr_b)

    def ping_groups(self, name, who):
        set_sysctl(self.name(name), f"net.ipv4.ping_group_range={groups_range(who, self.table)}")

    def build(self):
        """The routed network of the table, row by row."""
        for line in self.table.read_text(encoding="utf-8").splitlines():
            words = line.split()
            if not words:
                continue
            kind, rest = words[0], words[1:]
            if kind == "namespace":
                for name in rest:
                    self.namespace(name)
            elif kind == "link":
                self.link(*rest)
            elif kind == "route":
                run(self.command(rest[0], ["ip", "route", "add", *rest[1:]]))
            elif kind == "sysctl":
                set_sysctl(self.name(rest[0]), rest[1])
        return list(self.made)

    def remove(self):
        """Every namespace of this run, also one left half made."""
        remove_run(self.prefix)
        self.made = []


def loopback_inside(who, command):
    """Runs in the new namespace: lo up, the sysctls, then COMMAND."""
    run(["ip", "link", "set", "lo", "up"])
    settings = [setting for (setting,) in table_rows("every")]
    if who:
        settings.append(f"net.ipv4.ping_group_range={groups_range(who)}")
    for setting in settings:
        run(["sysctl", "-qw", setting])
    os.execvp(command[0], command)


def loopback(who, command):
    if subprocess.run(["unshare", "-n", "true"], stderr=subprocess.DEVNULL).returncode != 0:
        raise CannotMakeNamespaces("cannot make a network namespace (unshare -n failed)")
    inside = ["--ping-groups", who] if who else []
    os.execvp("unshare", ["unshare", "-n", sys.executable, str(pathlib.Path(__file__).resolve()),
                          "loopback-inside", *inside, "--", *command])


def split_loopback_arguments(arguments):
    who = None
    if arguments[:1] == ["--ping-groups"] and len(arguments) >= 2:
        who, arguments = arguments[1], arguments[2:]
    if arguments[:1] != ["--"] or len(arguments) < 2:
        raise ValueError("loopback [--ping-groups WHO] -- COMMAND...")
    return who, arguments[1:]


def main(arguments):
    verb, rest = (arguments[0], arguments[1:]) if arguments else ("", [])
    verbs = {
        "sweep": (1, lambda: sweep(rest[0])),
        "namespace": (2, lambda: add_namespace(f"{rest[0]}-{rest[1]}")),
        "link": (7, lambda: TestNetwork.link(_network(rest[0]), *rest[1:])),
        "build": (1, lambda: print("\n".join(_network(rest[0]).build()))),
        "remove": (1, lambda: remove_run(rest[0])),
        "ping-groups": (3, lambda: TestNetwork.ping_groups(_network(rest[0]), rest[1], rest[2])),
    }
    try:
        if verb in verbs and len(rest) == verbs[verb][0]:
            verbs[verb][1]()
        elif verb in ("loopback", "loopback-inside"):
            who, command = split_loopback_arguments(rest)
            (loopback if verb == "loopback" else loopback_inside)(who, command)
        else:
            print(__doc__, file=sys.stderr)
            return 2
    except CannotMakeNamespaces as reason:
        skip_test(str(reason))
    except (ValueError, subprocess.CalledProcessError) as fault:
        print(f"test_network.py {verb}: {fault}", file=sys.stderr)
        return 1
    return 0


def _network(prefix):
    """A TestNetwork for a shell run's PREFIX, sweeping nothing."""
    network = TestNetwork.__new__(TestNetwork)
    network.table, network.prefix, network.made = TABLE, prefix, []
    return network


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

# SPDX-License-Identifier: MIT
"""Starting the ICMP helper as the window does: an empty environment, input
from /dev/null, and one end of a SOCK_SEQPACKET connection on descriptor 3."""

import fcntl
import os
import socket
import subprocess


def start_helper(helper, limit_s, wrapper=()):
    """The started helper process and our end of its connection, whose
    receives wait at most limit_s; wrapper, a command that runs the
    helper (strace, say), goes before it."""
    first, second = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    # Both ends above 3, so that 3 is free for the helper's end.
    ours = socket.socket(fileno=fcntl.fcntl(first.fileno(), fcntl.F_DUPFD_CLOEXEC, 10))
    theirs = fcntl.fcntl(second.fileno(), fcntl.F_DUPFD_CLOEXEC, 10)
    first.close()
    second.close()
    ours.settimeout(limit_s)
    os.dup2(theirs, 3, inheritable=True)
    os.close(theirs)
    try:
        process = subprocess.Popen([*wrapper, helper], pass_fds=(3,), stdin=subprocess.DEVNULL, env={})
    finally:
        os.close(3)
    return process, ours

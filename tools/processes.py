# SPDX-License-Identifier: MIT
"""Ending a child process a tool or test started: politely first, then for
sure."""

import subprocess


def stop(process, limit_s):
    """Terminates process (None or already ended: nothing to do), waits at
    most limit_s, then kills it; always reaps it."""
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(timeout=limit_s)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()

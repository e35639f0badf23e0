# SPDX-License-Identifier: MIT
"""The skip rule of tools/skip.sh and tests/support/skip.h, for Python test
scripts: outside CI a test that cannot run says why and exits 77, which
CTest counts as skipped; under CI=true the same reason fails it, so that CI
never counts a run that checked nothing."""

import os
import sys

SKIPPED = 77


def skip_test(reason):
    if os.environ.get("CI") == "true":
        print(f"FAIL: cannot run under CI: {reason}", file=sys.stderr)
        sys.exit(1)
    print(f"SKIP: {reason}", flush=True)
    sys.exit(SKIPPED)


def require_root(what):
    if os.geteuid() != 0:
        skip_test(f"needs root ({what})")

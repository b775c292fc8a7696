#!/usr/bin/python3
"""Runs a GoogleTest program built for Windows (the core or the window
tests) under Wine, on its own Xvfb and in a fresh prefix; passes when every
test in it passes.
    unit_test.py path/to/tests.exe"""

import os
import sys

from wine import WineSession, check, log, report

# Qt's offscreen platform, which the window tests use, reads its fonts from a
# folder: the host's Chinese face, as the Windows folder Wine shows it.
FONT_DIR = r"Z:\usr\share\fonts\truetype\wqy"


def test(exe):
    name = "windows-" + os.path.splitext(os.path.basename(exe))[0]
    with WineSession(name) as s:
        s.start_xvfb()
        s.start_wine()
        s.set_windows_env("QT_QPA_FONTDIR", FONT_DIR)
        result = s.run_windows(exe)
        tail = "\n".join(result.output.splitlines()[-15:])
        log("%s ended with %d:\n%s" % (os.path.basename(exe), result.code, tail))
        check(result.code == 0, "%s failed (exit code %d)" % (exe, result.code))
        check("[  PASSED  ]" in result.output and "[  FAILED  ]" not in result.output,
              "no GoogleTest summary of passed tests")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(report(lambda: test(os.path.abspath(sys.argv[1]))))

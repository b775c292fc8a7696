#!/usr/bin/python3
"""The SQLite of the Windows build under Wine: sqlite_probe.exe makes a
database under the roaming %APPDATA% in a folder with a Chinese name, writes
and reads a row, and SQLite's integrity check passes; the file then opens
with the host's SQLite and holds that row, and nothing was written beside
the program.
    sqlite_test.py path/to/sqlite_probe.exe"""

import os
import sqlite3
import sys

from wine import WineSession, check, log, report

FOLDER = "kousuan-记录"


def test(exe):
    folder = os.path.dirname(exe)
    before = sorted(os.listdir(folder))
    with WineSession("windows-sqlite") as s:
        s.start_xvfb()
        s.start_wine()
        result = s.run_windows(exe, timeout=120)
        log("sqlite_probe ended with %d:\n%s" % (result.code, result.output.strip()))
        check(result.code == 0, "sqlite_probe failed (exit code %d)" % result.code)
        lines = result.output.splitlines()
        check("row 小明 29" in lines and "integrity ok" in lines, "the probe did not read its row back intact")
        path = s.user_dir("AppData", "Roaming", FOLDER, "probe.db")
        check(os.path.isfile(path), "no database at %s" % path)
        with sqlite3.connect("file:%s?mode=ro" % path, uri=True) as db:
            check(db.execute("SELECT name, right FROM pupil").fetchall() == [("小明", 29)],
                  "the host's SQLite does not read the row back")
            check(db.execute("PRAGMA integrity_check").fetchone() == ("ok",), "the host's SQLite finds it damaged")
    check(sorted(os.listdir(folder)) == before, "the probe wrote beside itself: %s"
          % sorted(set(os.listdir(folder)) - set(before)))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(report(lambda: test(os.path.abspath(sys.argv[1]))))

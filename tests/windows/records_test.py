#!/usr/bin/python3
"""The installed program's records and paper under Wine, by keys (xdotool),
in a fresh prefix on its own Xvfb.

    records_test.py setup.exe

Installs silently and starts the program from its Start-menu entry; then
with keys only:
1. 出题 deals; 保存为PDF… (Ctrl+S) opens Wine's own save dialog, where Enter
   takes the name suggested, in Documents; the PDF's text gives thirty
   problems and, on the key's page, their right answers, in an embedded
   Chinese face.
2. Row 1 gets the answer of the PDF's first problem, row 2 a wrong one;
   阅卷 grades.
3. 练习记录 (F7): its day table's first row, copied cell by cell with
   Ctrl+C, is today's, with one worksheet and one answer right.
4. 导出记录 (F8), with a path typed into the save dialog: the CSV has its
   BOM, its Chinese header and the worksheet's row.
5. After the program has ended: the records file under the roaming
   %APPDATA% opens with this machine's SQLite and holds the worksheet as it
   was answered, its problems those of the PDF in order; nothing was
   written into the program's folder."""

import glob
import os
import sqlite3
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "paper"))
from install_test import client_of, files_under, install, label_pixels, mapped, start_from_entry  # noqa: E402
from wine import (BOX_TITLE, WORKSHEET_SIZE, WORKSHEET_TITLE, Failure, WineSession, answer_of, check, log, report,  # noqa: E402
                  wait_until)
import pdfread  # noqa: E402

RECORDS_TITLE = "练习记录"
EXPORT_TITLE = "导出记录"
PDF_TITLE = "保存为PDF"
# QStandardPaths' AppDataLocation on Windows: the roaming folder, then the
# program's name (it sets no organisation).
RECORDS_FILE = ("AppData", "Roaming", "kousuan", "records.sqlite")
CSV_HEADER = "学生,时间,类型,答对,答错,得分,用时（秒）,题型,错题,电脑"
TOPIC = "20以内加减"
# The Chinese faces the sheet asks for, as PDF font names.
SHEET_FACES = ("WenQuanYiMicroHei", "NotoSansCJKSC", "MicrosoftYaHei", "SimHei")
WRONG_ANSWER = "99"  # no problem makes more than 38


def focus_on(s, title):
    """The window with this title, once it is shown and has the keyboard
    (Wine moves the X input focus onto the window it activates)."""
    window = wait_until(lambda: mapped(s, title), 30, "the window %s" % title)
    seen = []

    def focused():
        seen.append(s.xdo("getwindowfocus", "-f").strip())
        return seen[-1] == str(window.id)
    started = time.monotonic()
    try:
        wait_until(focused, 10, "the keyboard in %s" % window)
    except Failure as failure:
        raise Failure("%s; the X focus stayed on %s" % (failure, seen[-1] if seen else None))
    log("the keyboard in %s after %.1f s" % (title, time.monotonic() - started))
    return window


def copied(s, keys, before):
    """Presses keys and Ctrl+C; the clipboard's new text (not `before`)."""
    s.key(*keys, "ctrl+c")
    return wait_until(lambda: (lambda t: t if t != before else None)(s.clipboard()), 5,
                      "a new text on the clipboard after %s" % " ".join(keys + ("ctrl+c",)))


def save_through_dialog(s, keys, title, typed=None):
    """Opens a save dialog with keys and accepts it: with the path typed
    when one is given (ASCII: xdotool's way of typing other characters
    loses some under load), else with the name the program suggests."""
    focus_on(s, WORKSHEET_TITLE)
    s.key(keys)
    dialog = focus_on(s, title)
    log("save dialog", dialog)
    if typed:
        # The name field has the keyboard, its caret before the suggested
        # name; Wine's edit control takes no Ctrl+A.
        s.key("End", "shift+Home")
        s.type("Z:" + typed.replace("/", "\\"))
    s.key("Return")
    wait_until(lambda: mapped(s, title) is None, 30, "the save dialog to close")


def read_pdf(path):
    """The sheet's problems, checked against its key; the Chinese face."""
    sheet, key = pdfread.pages(path)
    problems = pdfread.check_sheet_and_key(sheet, key, 1, TOPIC)
    fonts = pdfread.fonts(path)
    log("PDF fonts:", fonts)
    check(all(embedded for _, _, embedded in fonts), "a font is not embedded: %s" % fonts)
    faces = [name for name, _, _ in fonts if any(face in name for face in SHEET_FACES)]
    check(faces, "none of the sheet's Chinese faces %s in the PDF: %s" % (SHEET_FACES, fonts))
    return problems, faces


def answer_and_grade(s, row1):
    """From 出题, which has the keyboard: Tab order is 出题, 阅卷, the fields."""
    s.key("Tab", "Tab")
    s.type(row1)
    s.key("Tab")
    s.type(WRONG_ANSWER)
    s.key("shift+Tab", "shift+Tab", "space")


def todays_row(s):
    """Opens 练习记录 and reads the day table's first row (newest first):
    (date, worksheets, best)."""
    focus_on(s, WORKSHEET_TITLE)
    s.key("F7")
    window = focus_on(s, RECORDS_TITLE)
    log("records window", window)
    # The keyboard starts on the tabs (最近30天 open); Tab goes into the
    # day table, onto its first cell. Consecutive cells differ, so each copy
    # shows as a new text.
    s.key("Tab")
    count = copied(s, ("Right",), s.clipboard())
    date = copied(s, ("Left",), count)
    best = copied(s, ("Right", "Right"), date)
    log("today's row: %s, %s worksheet(s), best %s" % (date, count, best))
    s.key("Escape")
    wait_until(lambda: mapped(s, RECORDS_TITLE) is None, 5, "the records window to close on Escape")
    return date, count, best


def check_csv(path, pupil):
    with open(path, "rb") as f:
        data = f.read()
    check(data.startswith(b"\xef\xbb\xbf"), "the CSV has no BOM: %r" % data[:20])
    lines = data[3:].decode("utf-8").split("\r\n")
    log("CSV:", lines)
    check(lines[0] == CSV_HEADER, "the CSV's header is %r" % lines[0])
    rows = [line.split(",") for line in lines[1:] if line]
    check(len(rows) == 1 and rows[0][0] == pupil and rows[0][2:6] == ["练习卷", "1", "29", ""],
          "the CSV's rows %s are not %s's worksheet with one right" % (rows, pupil))
    # Its time, the usual topic, the one wrong fact (the blank rows are none) and the computer.
    check(len(rows[0]) == 10 and rows[0][6].isdigit() and rows[0][7] == "20以内加减（含负数）"
          and len(rows[0][8].split()) == 1 and rows[0][9],
          "the CSV's row %s lacks its time, topic, wrong fact or computer" % rows[0])


def read_records(path):
    """Each session as this machine's SQLite reads it: (pupil, game, local
    time, right, wrong, [(problem, typed, right)...])."""
    with sqlite3.connect("file:%s?mode=ro" % path, uri=True) as db:
        check(db.execute("PRAGMA integrity_check").fetchone() == ("ok",), "the host's SQLite finds it damaged")
        sessions = db.execute("SELECT sessions.id, pupils.name, game, local, right, wrong FROM sessions"
                              " JOIN pupils ON pupils.id = sessions.pupil ORDER BY sessions.id").fetchall()
        return [(pupil, game, local, right, wrong,
                 db.execute("SELECT problem, typed, right FROM answers WHERE session = ? ORDER BY seq",
                            (sid,)).fetchall())
                for sid, pupil, game, local, right, wrong in sessions]


def test(setup):
    with WineSession("windows-records") as s:
        s.start_xvfb()
        s.start_wine()
        folder, entry = install(s, setup)
        installed = files_under(folder)
        ws = client_of(start_from_entry(s, entry, folder), WORKSHEET_SIZE)
        # The records file is opened on its first need: the grade below.
        records = s.user_dir(*RECORDS_FILE)

        log("1. deal by Space on 出题, which has the keyboard; save the PDF")
        focus_on(s, WORKSHEET_TITLE)
        before = label_pixels(s, ws, 1)
        s.key("space")
        wait_until(lambda: label_pixels(s, ws, 1) != before, 10, "row 1 to show a dealt problem")
        save_through_dialog(s, "ctrl+s", PDF_TITLE)
        pdf = wait_until(lambda: glob.glob(s.user_dir("Documents", "口算练习-*.pdf")), 30,
                         "the PDF under the suggested name in Documents")[0]
        problems, faces = read_pdf(pdf)
        log("the PDF's problems: %s; its Chinese face %s" % (" ".join(problems), faces))
        # The program says where the file went, in a box of its own.
        focus_on(s, BOX_TITLE)
        s.key("Return")
        wait_until(lambda: mapped(s, BOX_TITLE) is None, 10, "the saved-file box to close on Return")

        log("2. answer row 1 right, row 2 wrong, grade")
        focus_on(s, WORKSHEET_TITLE)
        answer_and_grade(s, answer_of(problems[0]))
        wait_until(lambda: os.path.isfile(records), 10, "the records file %s" % records)

        log("3. 练习记录")
        date, count, best = todays_row(s)
        check((count, best) == ("1", "1"), "today's row shows %s worksheet(s), best %s: not the one graded"
              % (count, best))

        log("4. export")
        exported = os.path.join(s.tmp, "export.csv")
        save_through_dialog(s, "F8", EXPORT_TITLE, exported)
        wait_until(lambda: os.path.isfile(exported), 30, "the CSV %s" % exported)
        # Where the export went is said in a box, as for the PDF.
        focus_on(s, BOX_TITLE)
        s.key("Return")
        wait_until(lambda: mapped(s, BOX_TITLE) is None, 10, "the exported-file box to close on Return")

        focus_on(s, WORKSHEET_TITLE)
        s.key("alt+F4")
        s.expect_exit(10, "Alt+F4 on the worksheet")
        s.app = None

        log("5. the records file, the CSV, the program's folder")
        # Read once the program has ended: this machine's SQLite locks with
        # fcntl, which Wine's locks do not see, and a reader that thinks
        # itself alone may reset a live WAL file's shared memory.
        sessions = read_records(records)
        check(len(sessions) == 1 and sessions[0][1] == 0, "the records hold %s, not one worksheet" % sessions)
        pupil, _, local, right, wrong, answers = sessions[0]
        log("recorded for %s at %s: %d right, %d wrong" % (pupil, local, right, wrong))
        expected = [(problems[0], answer_of(problems[0]), 1), (problems[1], WRONG_ANSWER, 0)] \
            + [(p, "", 0) for p in problems[2:]]
        check(answers == expected, "the record's answers %s are not those typed %s" % (answers, expected))
        check((right, wrong) == (1, 29), "the record counts %d right, %d wrong" % (right, wrong))
        day = time.strptime(local, "%Y-%m-%d %H:%M:%S")
        check(date == "%d月%d日" % (day.tm_mon, day.tm_mday), "the first row is %s, not the record's day" % date)
        check_csv(exported, pupil)
        check(files_under(folder) == installed, "the program wrote into its folder: %s"
              % sorted(set(files_under(folder)) - set(installed)))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(report(lambda: test(os.path.abspath(sys.argv[1]))))

#!/usr/bin/python3
"""Worksheets on paper, through a real print path.

dialog: a private CUPS with Debian's cups-pdf as its default printer; the
  pupil's thirty problems are dealt, 打印… (Ctrl+P) opens the print dialog
  and Enter prints to the default printer. The PDF that lands has the sheet
  and its key, its Chinese text readable and its face embedded. On the way
  to cups-pdf, which takes PostScript, the characters of some glyphs (the
  digits among them) are lost, so the problems are checked where they can
  be read: 保存为PDF… (Ctrl+S) saves the same sheet, whose text must give the
  thirty problems on screen in order and every answer of the key, and each
  problem's place on the printed pages must look as on the saved ones. Then
  a second queue of the same CUPS, one that takes PDF as a driverless
  printer does, is made the default and the sheet printed again: its text
  must give the thirty problems in order and the key's answers.
classset: 打印多份… (Ctrl+Shift+P) saves 60 sheets as one PDF, with the
  topic kept from an earlier run (20以内进位加法): 60 sheets and 60 keys,
  each key right for its sheet, all sheets different and of the topic; a box
  says where the file went. The time from the file dialog's Enter to the
  finished file is logged.
keysatend: 30 sheets of the topic an earlier release stored as "borrow"
  (now 20以内退位减法), their keys all at the end: 30 sheet pages, then 3
  pages of twelve keys, each key under its 第 N 张 and right for sheet N.
hundred: one sheet of 100 problems of the default topic and its key: all
  100 problems in four columns, every answer right, nothing past the
  margins or out of its column.
Pages of the last two are kept as pictures among the test's artifacts."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from xsession import (BOX_TITLE, DEAL_BUTTON, BUTTON_SIZE, LABEL_LEFTS, LABEL_TOPS, WORKSHEET_TITLE, Failure,  # noqa: E402
                      Session, check, log, main, row_cell, wait_until)
from cups import DIRECT, Cups  # noqa: E402
import pages  # noqa: E402
import pdfread  # noqa: E402

APP_ENV = dict(QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
CLASS_SET = 60
KEYS_AT_END = 30
KEYS_A_PAGE = 12  # blocks of thirty answers: three across, four down
HUNDRED = 100
# The sheet's layout in millimetres from the page's corner: margin, the
# first row's top below the margin, a column's width, a row's height.
MARGIN, GRID_TOP, COLUMN, ROW = 15, 44, 60, 22
# Measured at 72 dpi: a problem printed and the same saved left at most 3
# ink pixels without ink of the other within a pixel; two different
# problems 16 or more (8-5= against 6-9=), one character apart 38 (1+14=
# against 5+14=).
COMPARE_DPI = 72
CELL_NOISE = 6


def focus(s, title):
    """Waits for a window and gives it the keyboard (no window manager here)."""
    window = wait_until(lambda: s.find_window(title, mapped=True), 20, "the window %s" % title)
    s.xdo("windowfocus", "--sync", str(window.id))
    return window


def shown_problems(s):
    a = s.a11y
    window = wait_until(lambda: a.window(WORKSHEET_TITLE), 10, "the worksheet in the accessibility tree")
    at = a.by_place(window)
    return [at[row_cell(row, LABEL_LEFTS, LABEL_TOPS)].name for row in range(1, 31)]


def dialog(binary):
    with Session("paper-dialog") as s:
        s.start_xvfb()
        s.start_bus()
        cups = Cups(s)
        s.start_app(binary, **APP_ENV, **cups.env())
        s.click(s.worksheet, DEAL_BUTTON, BUTTON_SIZE)
        problems = wait_until(lambda: (lambda p: p if pdfread.PROBLEM.match(p[0]) else None)(shown_problems(s)),
                              10, "the dealt problems")
        log("on screen:", " ".join(problems))
        focus(s, WORKSHEET_TITLE)
        s.key("ctrl+p")
        focus(s, "打印")
        s.key("Return")  # the dialog's default button prints to the default printer
        path = cups.printed(90)
        log("printed:", path, os.path.getsize(path), "bytes")

        saved = os.path.join(s.tmp, "sheet.pdf")
        focus(s, WORKSHEET_TITLE)
        s.key("ctrl+s")
        save_as(s, saved)
        wait_until(lambda: os.path.exists(saved) or None, 30, "the saved PDF")
        saved_box(s, saved)

        sheet, key = pdfread.pages(saved)
        check(pdfread.check_sheet_and_key(sheet, key, 1, "20以内加减（含负数）") == problems,
              "the saved sheet's problems are not those on screen")
        check_fonts(saved)

        printed = pdfread.pages(path)
        check(len(printed) == 2, "%d pages printed, not the sheet and its key" % len(printed))
        for page, texts in ((printed[0], ("小学整数加减练习", "题型：", "以内加减", "班级", "姓名", "日期", "用时", "得分")),
                            (printed[1], ("小学整数加减练习", "答案"))):
            missing = [t for t in texts if t not in page.text]
            check(not missing, "the printed page lacks %s: %s" % (missing, page.text[:100]))
        check_fonts(path)
        looks = pages.render(path, COMPARE_DPI)
        should = pages.render(saved, COMPARE_DPI)
        for n, what in ((0, "sheet"), (1, "key")):
            check(looks[n][:2] == should[n][:2],
                  "the printed %s is %s, the saved one %s" % (what, looks[n][:2], should[n][:2]))
            off = [(i + 1, d) for i, d in enumerate(pages.differing(looks[n], should[n], box) for box in cells())
                   if d > CELL_NOISE]
            check(not off, "problems (number, pixels) printed otherwise than saved on the %s: %s" % (what, off))

        # The same through a queue that takes PDF: every character survives.
        cups.make_default(DIRECT)
        focus(s, WORKSHEET_TITLE)
        s.key("ctrl+p")
        focus(s, "打印")
        s.key("Return")
        direct = cups.printed_direct(90)
        log("printed through %s: %d bytes" % (DIRECT, os.path.getsize(direct)))
        sheet, key = pdfread.pages(direct)
        check(pdfread.check_sheet_and_key(sheet, key, 1, "20以内加减（含负数）") == problems,
              "the printed sheet's problems are not those on screen")
        check_fonts(direct)


def save_as(s, path):
    """Types a path into the save dialog and accepts it."""
    focus(s, "保存为PDF")
    s.key("ctrl+a")
    s.type(path)
    s.key("Return")


def check_fonts(path):
    fonts = pdfread.fonts(path)
    log("fonts of", os.path.basename(path), fonts)
    check([f for f in fonts if "WenQuanYi" in f[0] or "Noto" in f[0]], "no Chinese face in %s: %s" % (path, fonts))
    check(all(embedded for _, _, embedded in fonts), "a font is not embedded in %s: %s" % (path, fonts))


def cells():
    """Each problem's place on a page, with its blank, in pixels at COMPARE_DPI."""
    mm = COMPARE_DPI / 25.4
    for i in range(30):
        column, row = divmod(i, 10)
        yield (int((MARGIN + column * COLUMN) * mm), int((MARGIN + GRID_TOP + row * ROW) * mm), int(COLUMN * mm),
               int(ROW * mm))


def start_with_topic(s, key):
    """Starts the program with `key` stored as the topic, as the menu keeps it."""
    config = os.path.join(s.tmp, ".config", "kousuan")
    os.makedirs(config)
    with open(os.path.join(config, "kousuan.ini"), "w") as f:
        f.write("[paper]\ntopic=%s\n" % key)
    s.start_xvfb()
    s.start_bus()
    s.start_app(s.binary, **APP_ENV)


def save_class_set(s, count, target, size_steps=0, key_steps=0):
    """打印多份…: `count` sheets, the sheet size and the keys' place that many
    steps down their lists, saved as `target`. Returns the program's
    processor time and the wall time from the file dialog's Enter to the
    finished file."""
    focus(s, WORKSHEET_TITLE)
    s.key("ctrl+shift+p")
    focus(s, "打印多份")
    s.key("ctrl+a")
    s.type(str(count))
    if size_steps:
        s.key("alt+t", *["Down"] * size_steps)
    if key_steps:
        s.key("alt+a", *["Down"] * key_steps)
    s.key("alt+s")  # 保存为PDF(S)…
    focus(s, "保存为PDF")
    cpu, started = cpu_seconds(s.app.pid), time.monotonic()
    save_as(s, target)
    # The file appears only when whole: it is written aside and renamed.
    wait_until(lambda: os.path.exists(target) or None, 60, "the class set's PDF")
    seconds, cpu = time.monotonic() - started, cpu_seconds(s.app.pid) - cpu
    saved_box(s, target)
    return cpu, seconds


def saved_box(s, target):
    """The one box after a save, as a screen reader reads it: where the file went."""
    a = s.a11y
    boxes = wait_until(lambda: s.boxes(), 10, "the box saying where the PDF went")
    check(len(boxes) == 1, "%d boxes after the save: %s" % (len(boxes), boxes))
    alert = wait_until(lambda: a.window(BOX_TITLE), 5, "the box in the accessibility tree")
    texts = [a.text(k) for k in a.descendants(alert) if k.getRole() == a.pyatspi.ROLE_LABEL and a.text(k)]
    check(texts == ["已保存到：" + target], "the box after the save says %s" % texts)
    s.key("Return")
    wait_until(lambda: not s.boxes(), 5, "the box to close on Return")


def keep_pictures(s, path, pages_wanted, name):
    """Pages of a PDF as PNG pictures among the test's artifacts."""
    os.makedirs(s.artifacts, exist_ok=True)
    for page in pages_wanted:
        out = os.path.join(s.artifacts, "%s-page%d" % (name, page))
        subprocess.run(["pdftoppm", "-png", "-r", "60", "-f", str(page), "-l", str(page), "-singlefile", path, out],
                       check=True, timeout=60)
        log("page %d of %s: %s.png" % (page, name, out))


def classset(binary):
    with Session("paper-classset") as s:
        s.binary = binary
        start_with_topic(s, "carry20")
        target = os.path.join(s.tmp, "class set.pdf")  # a blank in the name, as teachers' files have
        cpu, seconds = save_class_set(s, CLASS_SET, target)
        size = os.path.getsize(target)
        # The program's own time: the wall clock on a machine shared with
        # other tests says more about them than about the program.
        log("class set of %d sheets: %.2f s (%.2f s of the program's processor time), %d bytes (%.1f KB a sheet)"
            % (CLASS_SET, seconds, cpu, size, size / 1024 / CLASS_SET))

        read = pdfread.pages(target)
        check(len(read) == 2 * CLASS_SET, "%d pages, not %d sheets and their keys" % (len(read), CLASS_SET))
        sheets = []
        for n in range(CLASS_SET):
            problems = pdfread.check_sheet_and_key(read[2 * n], read[2 * n + 1], n + 1, "20以内进位加法")
            strays = [p for p in problems if not carries(p)]
            check(not strays, "sheet %d has problems that are not 20以内进位加法: %s" % (n + 1, strays))
            check(len(set(problems)) == 30, "sheet %d repeats a problem" % (n + 1))
            sheets.append(tuple(problems))
        check(len(set(sheets)) == CLASS_SET, "some sheets of the class set are the same")


def keysatend(binary):
    with Session("paper-keysatend") as s:
        s.binary = binary
        start_with_topic(s, "borrow")  # as an earlier release stored 退位减法
        target = os.path.join(s.tmp, "keys at end.pdf")
        save_class_set(s, KEYS_AT_END, target, key_steps=1)  # 全部放在最后
        read = pdfread.pages(target)
        key_pages = -(-KEYS_AT_END // KEYS_A_PAGE)
        check(len(read) == KEYS_AT_END + key_pages,
              "%d pages, not %d sheets and %d pages of keys" % (len(read), KEYS_AT_END, key_pages))
        sheets = [pdfread.check_sheet(read[n], n + 1, "20以内退位减法") for n in range(KEYS_AT_END)]
        for n, problems in enumerate(sheets):
            strays = [p for p in problems if not borrows(p)]
            check(not strays, "sheet %d has problems that are not 20以内退位减法: %s" % (n + 1, strays))
        keys = {}
        for at, page in enumerate(read[KEYS_AT_END:]):
            check("答案" in page.text and "题型：20以内退位减法" in page.text, "key page %d: %s" % (at + 1, page.text[:80]))
            blocks = page.key_blocks()
            expected = min(KEYS_A_PAGE, KEYS_AT_END - at * KEYS_A_PAGE)
            check(len(blocks) == expected, "key page %d holds %d keys, not %d" % (at + 1, len(blocks), expected))
            for n, pairs in blocks.items():
                check(n not in keys, "the key of sheet %d comes twice" % n)
                keys[n] = pairs
        check(sorted(keys) == list(range(1, KEYS_AT_END + 1)), "keys for sheets %s" % sorted(keys))
        for n, pairs in keys.items():
            pdfread.check_key(sheets[n - 1], pairs, n)
        for n, page in enumerate(read):
            check(not page.outside(), "page %d reaches past its margins: %s" % (n + 1, page.outside()))
        keep_pictures(s, target, (1, KEYS_AT_END + 1), "keys-at-end")


def hundred(binary):
    with Session("paper-hundred") as s:
        s.binary = binary
        s.start_xvfb()
        s.start_bus()
        s.start_app(binary, **APP_ENV)
        target = os.path.join(s.tmp, "hundred.pdf")
        save_class_set(s, 1, target, size_steps=2)  # 100 题, the keys after the sheet
        read = pdfread.pages(target)
        check(len(read) == 2, "%d pages, not the sheet and its key" % len(read))
        pdfread.check_sheet_and_key(read[0], read[1], 1, "20以内加减（含负数）", HUNDRED, 4)
        column = pdfread.WIDTH / 4
        for n, page in enumerate(read):
            check(not page.outside(), "page %d reaches past its margins: %s" % (n + 1, page.outside()))
            grid = [b for b in page.boxes if b[1] > pdfread.GRID_TOP]
            spill = [b for b in grid if b[2] > pdfread.MARGIN + (pdfread.Page.column(b[0], 4) + 1) * column + 1]
            check(not spill, "page %d: texts out of their column: %s" % (n + 1, spill))
        keep_pictures(s, target, (1, 2), "hundred")


def cpu_seconds(pid):
    """User and system time a process has used so far."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def carries(problem):
    a, op, b = pdfread.PROBLEM.match(problem).groups()
    return op == "+" and int(a) < 10 and int(b) < 10 and 11 <= int(a) + int(b) <= 18


def borrows(problem):
    a, op, b = pdfread.PROBLEM.match(problem).groups()
    return op == "-" and 11 <= int(a) <= 18 and int(b) < 10 and int(b) > int(a) % 10


if __name__ == "__main__":
    sys.exit(main({"dialog": dialog, "classset": classset, "keysatend": keysatend, "hundred": hundred}))

#!/usr/bin/python3
"""A teacher or pupil who cannot see works the worksheet's other commands
with Orca, by keys alone: the context menu by Shift+F10 and by the Menu key,
arrowed through and closed; a deal and a grading, then the records window,
today's row of the day table and a wrong fact's cell in its fact table; the
pupil list, a new pupil added by name and the list moved through; Qt's own
print and save dialogs, read in Chinese and cancelled. Each step logs what
Orca said; what is asserted is the words Orca spoke and their order, read
from its debug log. The program keeps its records and settings in the
test's own home.

With no window manager in the test's X session, the test gives the
worksheet the focus back when a dialog closes, as a window manager would."""

import datetime
import os
import re
import sys

from screenreader import ScreenReaderDesktop, check, log, wait_until
from desktop import answer_of, main  # found through screenreader's path
from orca_test import focus_on, push_button, tab_to_field

# Orca's log is written as it speaks, under load a while after the key:
# each step waits on the words, with room to spare.
SAY_S = 20
ACCOUNT = "lin"  # the account's user name: the first pupil
NEW_PUPIL = "王小明"
# The commands of the worksheet's menu, in order.
# Between two cells' values Orca says a full stop, and Orca 48 the state
# of the next cell ("not selected").
SAID_BETWEEN = "\\.?(?: [^\\d ]+)* "
# The first command names the pupil practising: at the start, the account.
MENU = ["学生：%s…" % ACCOUNT, "错题练习", "打印错题…", "练习记录", "导出记录…", "班级记录…", "题型", "打印…", "保存为PDF…", "打印多份…"]


def words(name):
    """A pattern for a name said as a whole in what Orca said (see hear): at
    the start of an utterance, followed by its end, a full stop, a space or a
    comma (a role, a shortcut or a position may follow, as Orca's version has
    it)."""
    return "(^| )%s(\\.|,| |$)" % re.escape(name)


def said_since(d, at):
    return [u.text for u in d.spoken()[at:] if not u.key_echo]


def hear(d, pattern, what, at, timeout=SAY_S):
    """Waits until what Orca said since `at`, its utterances joined by
    spaces, matches `pattern`; Orca versions split a row or a dialog's
    words into utterances differently. Returns the match."""
    compiled = re.compile(pattern)

    def probe():
        return compiled.search(" ".join(said_since(d, at)))
    try:
        found = wait_until(probe, timeout, what)
    except Exception:
        log("Orca said since then:", said_since(d, at))
        raise
    return found


def step(d, what, keys, pattern, timeout=SAY_S):
    """Presses keys, waits for Orca to say pattern (see hear) and logs
    everything it said for the step. Returns the match."""
    d.wait_events_handled()
    at = d.mark()
    d.key(*keys)
    found = hear(d, pattern, what, at, timeout)
    log("%s: Orca said %s" % (what, said_since(d, at)))
    return found


def back_to_worksheet(d, name):
    """The dialog or window closed: the worksheet gets the focus back, as a
    window manager gives it, and Orca reads the control it had."""
    at = d.mark()
    d.xdo("windowfocus", "--sync", str(d.worksheet.id))
    focus_on(d, name, push_button(d), at)


def context_menu(d):
    # Shift+F10: the menu opens on its first command, and Down walks through
    # the rest in order and round to the first again.
    step(d, "Shift+F10", ["shift+F10"], words(MENU[0]))
    for name in MENU[1:] + MENU[:1]:
        step(d, "Down", ["Down"], words(name))
    step(d, "Escape", ["Escape"], words("出题"))
    # The Menu key opens the same menu.
    step(d, "the Menu key", ["Menu"], words(MENU[0]))
    step(d, "Down", ["Down"], words(MENU[1]))
    step(d, "Escape", ["Escape"], words("出题"))


def deal_and_grade(d):
    """Deals, answers the first problem right and the second wrong, grades;
    returns the number right Orca said and the problem answered wrong."""
    step(d, "deal", ["space"], "已出30道新题")
    d.key("Tab")  # 阅卷
    right = tab_to_field(d)
    d.type(answer_of(right))
    wrong = tab_to_field(d)
    d.type(str(int(answer_of(wrong)) + 1))
    log("answered %s right and %s wrong" % (right, wrong))
    at = d.mark()
    d.key("shift+Tab", "shift+Tab")
    focus_on(d, "阅卷", push_button(d), at)
    graded = step(d, "grade", ["space"], "阅卷：对(\\d+)道")
    return int(graded.group(1)), wrong


def records_window(d, right, wrong):
    # F7 opens the records on the page of the last thirty days, its tabs
    # first; Tab reaches the day table, on today's row (the newest is on
    # top): the date, one worksheet, the best and the mean right answers.
    step(d, "F7", ["F7"], "(^| )练习记录.* 最近30天")
    today = datetime.date.today()
    row = SAID_BETWEEN.join(["%d月%d日" % (today.month, today.day), "1", str(right), "%d\\.0\\b" % right])
    step(d, "Tab into the day table", ["Tab"], "最近30天，每天一行.* " + row)
    # Across the row, a cell with its column's header.
    step(d, "Right", ["Right"], "练习卷 column header" + SAID_BETWEEN + "1\\b")

    # Back to the tabs, across to the table of the wrong problem's sign, and
    # into it on its first row.
    a, sign, b = re.match(r"^(\d+)([+-])(\d+)=$", wrong).groups()
    a, b = int(a), int(b)
    page = "加法" if sign == "+" else "减法"
    step(d, "Shift+Tab to the tabs", ["shift+Tab"], words("最近30天"))
    step(d, "Right", ["Right"], words("图表"))
    step(d, "Right", ["Right"], words("加法"))
    if page == "减法":
        step(d, "Right", ["Right"], words("减法"))
    # Every problem of the sheet left blank is wrong too, so the first cell
    # may be in the book as well.
    last = d.mark()
    step(d, "Tab into the %s table" % page, ["Tab"],
         "%s，行是第一个数，列是第二个数.* 0%s0= (未练|错题|掌握)" % (page, re.escape(sign)))
    # Down to the wrong problem's row, each row read as it is reached, and
    # across to its column: the cell says the problem and 错题.
    for n in range(1, a + 1):
        last = d.mark()
        step(d, "Down", ["Down"], "\\b%d%s0= " % (n, re.escape(sign)))
    for n in range(1, b + 1):
        last = d.mark()
        step(d, "Right", ["Right"], "\\b%d%s%d= " % (a, re.escape(sign), n))
    hear(d, "\\b%s 错题" % re.escape(wrong), "the wrong problem's cell to say 错题", last)
    d.key("Escape")
    wait_until(lambda: not d.find_windows("练习记录", mapped=True), SAY_S, "the records window to close")
    back_to_worksheet(d, "阅卷")


def type_into(d, field_name, text):
    """Types text a character at a time into the field of that accessible
    name, each on a key that keeps it until the field shows it: xdotool's
    own typing maps a character the keyboard lacks to a spare key and back
    at once, which a busy program reads too late (Debian 13's xdotool and
    Qt made "王小明" "王明明", and under load lost the 王)."""
    a = d.a11y

    def field():
        for window in a.windows():
            for acc in a.descendants(window):
                if acc.name == field_name:
                    return acc
        return None
    acc = wait_until(field, SAY_S, "the field " + field_name)
    for n in range(1, len(text) + 1):
        d.type_held(text[n - 1], lambda: a.text(acc) == text[:n], SAY_S)


def pupils(d):
    # The dialog opens on the pupil chosen, the account's own (Orca 43 says
    # the list's name before it, Orca 48 not).
    step(d, "F5", ["F5"], "(^| )学生 dialog.*" + words(ACCOUNT))
    # Alt+N: the field for a new name, by its label.
    step(d, "Alt+N", ["alt+n"], "新名字.* text")
    type_into(d, "新学生的名字", NEW_PUPIL)
    d.key("Return")
    wait_until(lambda: not d.find_windows("学生", mapped=True), SAY_S, "the pupil dialog to close")
    back_to_worksheet(d, "阅卷")
    # Again: two pupils, the new one chosen; Down and Up move between them
    # (by pinyin the Chinese name comes first).
    step(d, "F5 again", ["F5"], "(^| )学生 dialog.*" + words(NEW_PUPIL))
    step(d, "Down", ["Down"], words(ACCOUNT))
    step(d, "Up", ["Up"], words(NEW_PUPIL))
    d.key("Escape")
    wait_until(lambda: not d.find_windows("学生", mapped=True), SAY_S, "the pupil dialog to close")
    back_to_worksheet(d, "阅卷")


def tab_until(d, pattern, what, most):
    """Tabs on until Orca says pattern, at most `most` times."""
    for _ in range(most):
        d.wait_events_handled()
        at = d.mark()
        d.key("Tab")
        hear(d, "push button|button|combo box|text|spin button|page tab|check box|radio button", "a control", at)
        heard = said_since(d, at)
        log("Tab: Orca said %s" % heard)
        if re.search(pattern, " ".join(heard)):
            return
    raise AssertionError("no %s after %d Tabs" % (what, most))


def print_dialog(d):
    # Qt's print dialog, in Chinese: the printer's name first. Without a
    # print server the one printer is a PDF file, whose name it shows.
    step(d, "Ctrl+P", ["ctrl+p"], "(^| )打印 dialog.* 名称.* combo box")
    tab_until(d, "输出文件.* text", "the output file", 4)
    tab_until(d, "(^| )(确定|打印) (push )?button", "the print button", 4)
    # The options button before it shows the copies.
    step(d, "Shift+Tab", ["shift+Tab"], "选项.* (push )?button")
    d.key("space")
    # Orca 43 says the value before the role, Orca 48 after it.
    tab_until(d, "份数：( 1 spin button| spin button 1)", "the copies", 12)
    d.key("Escape")
    wait_until(lambda: not d.find_windows("打印", mapped=True), SAY_S, "the print dialog to close")
    back_to_worksheet(d, "阅卷")


def save_dialog(d):
    # Qt's save dialog, in Chinese, on the file name suggested, with its
    # label; then the file type and the save button.
    name = "口算练习-%s.pdf" % datetime.date.today().strftime("%Y%m%d")
    step(d, "Ctrl+S", ["ctrl+s"], "保存为PDF dialog.* 文件名称.* text.* %s" % re.escape(name))
    step(d, "Tab", ["Tab"], "PDF 文件 \\(\\*\\.pdf\\) combo box")
    step(d, "Tab", ["Tab"], "(^| )保存 (push )?button")
    d.key("Escape")
    wait_until(lambda: not d.find_windows("保存为PDF", mapped=True), SAY_S, "the save dialog to close")
    back_to_worksheet(d, "阅卷")


def menus_and_records(binary):
    with ScreenReaderDesktop("orca-menus") as d:
        d.start_xvfb()
        d.start_bus()
        d.start_screen_reader()
        # No print server: the print dialog offers the PDF file alone,
        # whatever the machine has.
        d.start_app(binary, USER=ACCOUNT, CUPS_SERVER=os.path.join(d.tmp, "no-print-server"))
        at = d.mark()
        d.xdo("windowfocus", "--sync", str(d.worksheet.id))
        focus_on(d, "出题", push_button(d), at)

        context_menu(d)
        right, wrong = deal_and_grade(d)
        records_window(d, right, wrong)
        pupils(d)
        print_dialog(d)
        save_dialog(d)
        check(d.alive(), "the program died")


if __name__ == "__main__":
    sys.exit(main({"menus-and-records": menus_and_records}))

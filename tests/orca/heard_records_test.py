#!/usr/bin/python3
"""A pupil who cannot see hears, with Orca and by keys alone, who is
practising, what the records hold and where a sheet was saved: a pupil
added by name is the one the worksheet's menu names first; after a sheet
graded with one answer right and one wrong, 错题练习 deals the wrong
problem first, and once it is answered right there, the records window's
mistakes book lists it with its one day right; and a sheet saved as a PDF
through Qt's save dialog, its path typed into the name field, is said
saved to that path in the box that follows, and the file is there. What
is asserted is the words Orca spoke, read from its debug log, and the
file.

With no window manager in the test's X session, the test gives the
worksheet the focus back when a dialog closes, as a window manager would."""

import os
import re
import sys

from screenreader import ScreenReaderDesktop, check, wait_until
from desktop import answer_of, main  # found through screenreader's path
from menus_test import SAY_S, back_to_worksheet, deal_and_grade, step, type_into, words
from orca_test import PROBLEM, focus_on, push_button

ACCOUNT = "lin"
PUPIL = "王小明"
BOOK_DAYS = 3  # days right that take a problem out of the book


def name_pupil(d):
    """A new pupil by name (F5, Alt+N), chosen as it is added."""
    step(d, "F5", ["F5"], "(^| )学生 dialog.*" + words(ACCOUNT))
    step(d, "Alt+N", ["alt+n"], "新名字.* text")
    type_into(d, "新学生的名字", PUPIL)
    d.key("Return")
    wait_until(lambda: not d.find_windows("学生", mapped=True), SAY_S, "the pupil dialog to close")
    back_to_worksheet(d, "出题")


def menu_names_pupil(d):
    """The menu's first command names the pupil practising as it opens.
    Done last: after the menu closes, Orca 43 at times reads nothing of the
    next control reached (Qt says the command lost the focus only with the
    next key, among that control's own events)."""
    command = "学生：%s…" % PUPIL
    step(d, "Shift+F10", ["shift+F10"], words(command))
    d.key("Escape")
    wait_until(lambda: not shown_named(d, command), SAY_S, "the menu to close")


def shown_named(d, name):
    a = d.a11y
    return any(acc.name == name and a.showing(acc) for window in a.windows() for acc in a.descendants(window))


def review(d, wrong):
    """F6 from 阅卷: the book's one problem (blanks are no answer) heads the
    review sheet; answered right there and graded, it has a day right."""
    step(d, "F6", ["F6"], "已出30道新题")
    # The field's name is the problem it holds, and only the one it holds
    # now: a reader that keeps names must not say the first deal's before it.
    heard = step(d, "Tab to the first field", ["Tab"], "(?:^| )(%s) text\\.?(?: |$)" % PROBLEM)
    first = heard.group(1)
    check(first == wrong, "the review sheet starts with %s, not the wrong problem %s" % (first, wrong))
    check(len(re.findall(PROBLEM, heard.string)) == 1, "the first field is read with another problem: %s" % heard.string)
    d.type(answer_of(first))
    at = d.mark()
    d.key("shift+Tab")
    focus_on(d, "阅卷", push_button(d), at)
    step(d, "grade the review", ["space"], "阅卷：对1道")


def mistakes_book(d, right, wrong):
    """F7: the chart's figures in words, then the mistakes book's list. Two
    sheets so far: the first one and the review."""
    step(d, "F7", ["F7"], "(^| )练习记录.* 最近30天")
    step(d, "Right", ["Right"], words("图表"))
    step(d, "Tab to the chart", ["Tab"],
         "最近30天图表.*共做练习卷2张，最好一张答对%d题，游戏最高0分" % max(right, 1))
    step(d, "Shift+Tab to the tabs", ["shift+Tab"], words("图表"))
    for page in ("加法", "减法", "错题本"):
        step(d, "Right", ["Right"], words(page))
    step(d, "Tab into the book", ["Tab"],
         "错题本，每题一行.*%s　1/%d 天" % (re.escape(wrong), BOOK_DAYS))
    d.key("Escape")
    wait_until(lambda: not d.find_windows("练习记录", mapped=True), SAY_S, "the records window to close")
    back_to_worksheet(d, "阅卷")


def focused_field(d):
    a = d.a11y
    for window in a.windows():
        for acc in a.descendants(window):
            if acc.getRole() == a.pyatspi.ROLE_TEXT and a.focused(acc):
                return acc
    return None


def save_pdf(d):
    """Ctrl+S, a whole path typed over the name suggested, Return: the box
    says where the sheet went, and a PDF is there."""
    path = os.path.join(d.tmp, "sheet-by-ear.pdf")
    step(d, "Ctrl+S", ["ctrl+s"], "保存为PDF dialog.* 文件名称.* text")
    field = wait_until(lambda: focused_field(d), SAY_S, "the name field's focus")
    d.key("ctrl+a")
    d.type(path)
    wait_until(lambda: d.a11y.text(field) == path, SAY_S, "the name field to show the path typed")
    step(d, "Return", ["Return"], "已保存到：%s" % re.escape(path))
    with open(path, "rb") as f:
        check(f.read(5) == b"%PDF-", "%s is no PDF" % path)
    d.key("Return")
    wait_until(lambda: not d.boxes(), SAY_S, "the box to close")
    back_to_worksheet(d, "阅卷")


def records_and_paper(binary):
    with ScreenReaderDesktop("orca-records") as d:
        d.start_xvfb()
        d.start_bus()
        d.start_screen_reader()
        d.start_app(binary, USER=ACCOUNT)
        at = d.mark()
        d.xdo("windowfocus", "--sync", str(d.worksheet.id))
        focus_on(d, "出题", push_button(d), at)

        name_pupil(d)
        right, wrong = deal_and_grade(d)
        review(d, wrong)
        mistakes_book(d, right, wrong)
        save_pdf(d)
        menu_names_pupil(d)
        check(d.alive(), "the program died")


if __name__ == "__main__":
    sys.exit(main({"records-and-paper": records_and_paper}))

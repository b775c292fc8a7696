#!/usr/bin/python3
"""A worksheet round by keys with the program installed in a clean root of
another architecture (run under qemu-user), started from its desktop entry
by tests/package/run_installed.sh: the worksheet appears, Tab brings the
focus to 出题 and Space deals, answers are typed into the fields the focus
reaches with Tab, Space on 阅卷 grades. The problems and the grades are
read through the accessibility tree, the indicators' colours from the
screen.
    KOUSUAN_ROOT=NAME KOUSUAN_OVERLAY=DIR arm64_round.py"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from xsession import (EDIT_LEFTS, FIELD_TOPS, PANEL_LEFTS, PANEL_SIZE, WORKSHEET_TITLE, DEAL_BUTTON,  # noqa: E402
                      GRADE_BUTTON, LABEL_LEFTS, LABEL_TOPS, Session, answer_of, check, log, report, row_cell,
                      wait_until)

LIME = (0x00, 0xFF, 0x00)
RED = (0xFF, 0x00, 0x00)
RIGHT, WRONG = "正确", "错误"
# Emulated, the program starts and answers far slower than natively.
START_SECONDS = 180
STEP_SECONDS = 30
WRAPPER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "run_installed.sh")


def round_by_keys():
    with Session("installed-round") as s:
        s.start_xvfb()
        s.start_bus()
        s.start_app(WRAPPER, wait_title=None, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        s.worksheet = wait_until(lambda: s.find_window(WORKSHEET_TITLE, mapped=True), START_SECONDS,
                                 "the worksheet window")
        log("worksheet", s.worksheet, "shown by", os.readlink("/proc/%d/exe" % s.app.pid))
        a = s.a11y
        window = wait_until(lambda: a.window(WORKSHEET_TITLE), STEP_SECONDS, "the worksheet in the accessibility tree")
        at = a.by_place(window)
        deal, grade = at[DEAL_BUTTON], at[GRADE_BUTTON]
        labels = [at[row_cell(row, LABEL_LEFTS, LABEL_TOPS)] for row in range(1, 31)]
        fields = [at[row_cell(row, EDIT_LEFTS, FIELD_TOPS)] for row in range(1, 31)]
        panels = [at[row_cell(row, PANEL_LEFTS, FIELD_TOPS)] for row in range(1, 31)]
        s.xdo("windowfocus", "--sync", str(s.worksheet.id))  # no window manager gives it the focus

        def focused():
            return next((k for k in a.children(window) if a.focused(k)), None)

        def tab_to(target, what):
            """Tab until target has the focus; every Tab waits for the focus to move."""
            for _ in range(len(at) + 1):
                now = focused()
                if now is not None and now == target:
                    return
                s.key("Tab")
                wait_until(lambda: focused() not in (None, now), STEP_SECONDS, "the focus to move on from %s"
                           % (now.name if now else "nothing"))
            raise AssertionError("Tab never brings the focus to " + what)

        tab_to(deal, "出题")
        s.key("space")
        problems = wait_until(lambda: [k.name for k in labels] if all(k.name.endswith("=") for k in labels) else None,
                              STEP_SECONDS, "the deal")
        log("dealt", " ".join(problems))

        typed = {0: answer_of(problems[0]), 1: str(int(answer_of(problems[1])) + 1), 29: answer_of(problems[29])}
        for row, text in typed.items():
            tab_to(fields[row], "row %d's field" % (row + 1))
            s.type(text)
            wait_until(lambda: a.text(fields[row]) == text, STEP_SECONDS, "row %d to read %r" % (row + 1, text))

        tab_to(grade, "阅卷")
        s.key("space")
        expected = [RIGHT if row in (0, 29) else WRONG for row in range(30)]
        wait_until(lambda: [k.name for k in panels] == expected, STEP_SECONDS, "the grades %s" % expected)

        def colours():
            shot = s.screenshot()
            found = []
            for row in range(1, 31):
                px, py = row_cell(row, PANEL_LEFTS, FIELD_TOPS)
                inside = set(shot.region(s.worksheet.x + px + 3, s.worksheet.y + py + 3,
                                         PANEL_SIZE[0] - 6, PANEL_SIZE[1] - 6))
                found.append(inside.pop() if len(inside) == 1 else None)
            return found
        want = [LIME if row in (0, 29) else RED for row in range(30)]
        wait_until(lambda: colours() == want, STEP_SECONDS, "the indicators green in rows 1 and 30, red elsewhere")
        log("graded: rows 1 and 30 right, row 2 wrong, the rest empty")
        check(s.alive(), "the program died")


if __name__ == "__main__":
    sys.exit(report(round_by_keys))

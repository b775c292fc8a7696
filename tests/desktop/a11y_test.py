#!/usr/bin/python3
"""What a screen reader gets from the program through AT-SPI: every text,
field, button and indicator of the worksheet by name, the worksheet worked
through the accessibility interfaces alone (press, set text, read the
grades), and the game's falling problems, typed answer, seconds left and
end-of-game box."""

import re
import sys

from desktop import (DEAL_BUTTON, EDIT_LEFTS, FIELD_TOPS, GAME_BUTTON, GAME_SIZE, GAME_TITLE, GRADE_BUTTON,
                     LABEL_LEFTS, LABEL_TOPS, PANEL_LEFTS, SETTING_LEFT, WORKSHEET_SIZE, WORKSHEET_TITLE, Desktop,
                     answer_of, check, log, main, row_cell, wait_until)

A11Y_ENV = dict(QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
SETTINGS = (("速度设定:", 523, "300"), ("题目数量（<10）:", 550, "3"), ("时间设定（秒）:", 577, "60"))
BUTTONS = {"出题": DEAL_BUTTON, "阅卷": GRADE_BUTTON, "轻松一课": GAME_BUTTON}

PROBLEM = re.compile(r"\d{1,2}[+-]\d{1,2}=")
RIGHT, WRONG, NOT_GRADED = "正确", "错误", "未阅卷"


class Worksheet:
    """The worksheet's accessibles, found by where they are in the window."""

    def __init__(self, a11y):
        self.a11y = a11y
        self.window = wait_until(lambda: a11y.window(WORKSHEET_TITLE), 10, "the worksheet in the accessibility tree")
        check(a11y.extents(self.window) == (100, 48) + WORKSHEET_SIZE,
              "the worksheet's accessible extents are %s" % (a11y.extents(self.window),))
        self.at = a11y.by_place(self.window)

    def get(self, pos, what):
        check(pos in self.at, "no accessible at client %s for %s; have %s" % (pos, what, sorted(self.at)))
        return self.at[pos]

    def label(self, row):
        return self.get(row_cell(row, LABEL_LEFTS, LABEL_TOPS), "row %d's problem" % row)

    def field(self, row):
        return self.get(row_cell(row, EDIT_LEFTS, FIELD_TOPS), "row %d's answer field" % row)

    def indicator(self, row):
        return self.get(row_cell(row, PANEL_LEFTS, FIELD_TOPS), "row %d's indicator" % row)

    def button(self, caption):
        return self.get(BUTTONS[caption], "button " + caption)

    def problems(self):
        return [self.label(row).name for row in range(1, 31)]

    def grades(self):
        return [self.indicator(row).name for row in range(1, 31)]


def check_field(a11y, field, name, text, what):
    check(field.getRole() == a11y.pyatspi.ROLE_TEXT, "%s has role %r, not text" % (what, field.getRoleName()))
    check(field.name == name, "%s is named %r, expected its label's %r" % (what, field.name, name))
    # Named by its label, with no label relation to say the name again: a
    # reader that keeps names (Orca 48) said a label's old text beside it.
    check(a11y.labelled_by(field) == [], "%s is labelled by %s besides its name" % (what, a11y.labelled_by(field)))
    check(a11y.text(field) == text, "%s holds %r, expected %r" % (what, a11y.text(field), text))


def start(d, binary, *events):
    """The program with a screen reader listening for events: its accessibility tree and worksheet."""
    d.start_xvfb()
    d.start_bus()
    d.start_app(binary, **A11Y_ENV)
    a = d.a11y
    a.listen(*events)
    return a, Worksheet(a)


def worksheet_case(binary):
    with Desktop("a11y-worksheet") as d:
        a, sheet = start(d, binary, "object:state-changed:focused", "object:property-change:accessible-name")

        # Before a deal: thirty "题目" rows, empty fields named by their row,
        # indicators red and named as not graded.
        for row in range(1, 31):
            label = sheet.label(row)
            check(label.getRole() == a.pyatspi.ROLE_LABEL and label.name == "题目",
                  "row %d's problem reads %r (%s)" % (row, label.name, label.getRoleName()))
            check_field(a, sheet.field(row), "题目", "", "row %d's field" % row)
        check(sheet.grades() == [NOT_GRADED] * 30, "indicators before grading: %s" % sheet.grades())
        for caption, top, text in SETTINGS:
            field = sheet.get((SETTING_LEFT, top), "the field " + caption)
            check_field(a, field, caption, text, "setting " + caption)
            check(sheet.get((407, top + 3), "caption " + caption).name == caption, "caption %s unreadable" % caption)
        for caption in BUTTONS:
            button = sheet.button(caption)
            check(button.getRole() == a.pyatspi.ROLE_PUSH_BUTTON and button.name == caption,
                  "button %s reads %r (%s)" % (caption, button.name, button.getRoleName()))

        # Deal through the button's press action.
        a.press(sheet.button("出题"))
        problems = wait_until(lambda: all(PROBLEM.fullmatch(p) for p in sheet.problems()) and sheet.problems(), 5,
                              "thirty problems after 出题")
        log("dealt", problems)
        for row in range(1, 31):
            # The field takes its name from its label, the problem it answers.
            check_field(a, sheet.field(row), problems[row - 1], "", "row %d's field after the deal" % row)

        # Row 1 right through EditableText, row 2 wrong, row 3 right by typing
        # into the field a screen reader moved the focus to.
        a.set_text(sheet.field(1), answer_of(problems[0]))
        a.set_text(sheet.field(2), str(int(answer_of(problems[1])) + 1))
        d.xdo("windowfocus", "--sync", str(d.worksheet.id))  # what a window manager does on a click
        check(sheet.field(3).queryComponent().grabFocus(), "row 3's field refused the focus")
        wait_until(lambda: a.focused(sheet.field(3)), 5, "row 3's field to have the focus")
        d.type(answer_of(problems[2]))
        wait_until(lambda: a.text(sheet.field(3)) == answer_of(problems[2]), 5, "the typed answer in row 3")

        a.press(sheet.button("阅卷"))
        expected = [RIGHT, WRONG, RIGHT] + [WRONG] * 27
        wait_until(lambda: sheet.grades() == expected, 5, "the grades %s" % expected)
        log("graded", sheet.grades()[:4], "...")
        check(d.alive(), "the program died")


def game_case(binary):
    with Desktop("a11y-game") as d:
        # A screen reader listens for what changes; the program learns of it
        # and from then on its key presses come through the accessibility bridge.
        a, sheet = start(d, binary, "object:state-changed:showing", "object:property-change:accessible-name")
        # A short game, set the way a screen reader user would.
        seconds = sheet.get((SETTING_LEFT, 577), "the seconds setting")
        a.set_text(seconds, "10")
        a.press(sheet.button("轻松一课"))
        a.wait_event(lambda kind, name, shown: kind.endswith(":showing") and name == GAME_TITLE and shown, 5,
                     "the screen reader to hear the game window show")
        game = wait_until(lambda: a.window(GAME_TITLE), 5, "the game window in the accessibility tree")
        gx, gy, gw, gh = a.extents(game)
        check((gx, gy, gw, gh) == (20, 105) + GAME_SIZE, "the game window's extents are %s" % (a.extents(game),))
        kids = a.children(game)
        falling = kids[:10]

        # The first game after start-up deals these three.
        check([k.name for k in falling[:3]] == ["0+17=", "4+13=", "6+7="],
              "falling problems read %s" % [k.name for k in falling[:3]])
        # They start above the window and fall into view at their design Left.
        wait_until(lambda: all(a.extents(k)[1] >= gy for k in falling[:3]), 15, "the problems to fall into view")
        check([a.extents(k)[0] - gx for k in falling[:3]] == [40, 168, 304],
              "falling problems at client x %s" % [a.extents(k)[0] - gx for k in falling[:3]])
        by_description = {k.description: k for k in kids if k.description}
        check({"输入的答案", "剩余秒数"} <= set(by_description), "descriptions: %s" % sorted(by_description))
        typed, left = by_description["输入的答案"], by_description["剩余秒数"]
        first_left = int(left.name)
        check(0 < first_left <= 10, "seconds left read %r" % left.name)
        check(typed.name == "", "typed answer reads %r before typing" % typed.name)
        burst = [k for k in kids if k.name == "答对了"]
        check(len(burst) == 1 and not a.showing(burst[0]), "no hidden burst accessible named 答对了")

        # The key hook takes keys anywhere in the program: the game window has the focus.
        window = d.find_window(GAME_TITLE, mapped=True)
        d.xdo("mousemove", str(window.x + 500), str(window.y + 300))
        # One press types one digit: a 5 delivered twice would stand before the 6.
        d.key("5", "6")
        wait_until(lambda: typed.name.endswith("6"), 3, "the typed answer to show 6")
        check(typed.name == "56", "pressing 5 and 6 typed %r" % typed.name)
        d.key("Return")
        d.type("17")
        d.key("Return")
        # The hit shows the burst, and the screen reader hears of it.
        a.wait_event(lambda kind, name, shown: kind.endswith(":showing") and name == "答对了" and shown, 5,
                     "the burst (答对了) to show")
        check(typed.name == "17", "typed answer reads %r" % typed.name)
        wait_until(lambda: int(left.name) < first_left, 5, "the seconds to count down")

        # The end: the box is readable, and says how many were right.
        box = wait_until(lambda: [w for w in a.windows() if w.getRole() == a.pyatspi.ROLE_ALERT], 20, "the end-of-game box")[0]
        texts = [k.name for k in a.descendants(box)]
        log("end box", repr(box.name), texts)
        check(box.name == "kousuan", "the box is captioned %r" % box.name)
        # Two hits: 0+17= and 4+13=; 6+7= stayed in play.
        check("答对问题2" in texts, "the box reads %s, expected 答对问题2" % texts)
        ok = [k for k in a.descendants(box) if k.getRole() == a.pyatspi.ROLE_PUSH_BUTTON]
        check(len(ok) == 1 and ok[0].name == "OK", "the box's buttons: %s" % [k.name for k in ok])
        a.press(ok[0])
        wait_until(lambda: not [w for w in a.windows() if w.getRole() == a.pyatspi.ROLE_ALERT], 3, "the box to close")
        check(d.alive(), "the program died")


if __name__ == "__main__":
    sys.exit(main({"worksheet": worksheet_case, "game": game_case}))

#!/usr/bin/python3
"""The worksheet with real clicks and typing: grading before any deal, the
deal (new problems, answer fields emptied) and grading a mix of right,
wrong, almost-right and empty answers, then re-grading after a correction.
The indicator colours are read from the screen, the texts through the
accessibility tree."""

import re
import sys

from harness import (DEAL_BUTTON, EDIT_LEFTS, EDIT_SIZE, FIELD_TOPS, GRADE_BUTTON, BUTTON_SIZE, LABEL_LEFTS,
                     LABEL_TOPS, LIME, PANEL_LEFTS, PANEL_SIZE, RED, WORKSHEET_TITLE, answer_of, check,
                     indicator_colours, log, main, row_cell, wait_until)

PROBLEM = re.compile(r"^(\d+)([+-])(\d+)=$")


def wait_colours(s, ws, expected, what):
    """Waits until the indicators show `expected` (a list of 30 colours)."""
    def probe():
        colours, shot = indicator_colours(s, ws)
        return (colours, shot) if colours == expected else None
    try:
        return wait_until(probe, 5, what, interval=0.1)[1]
    except AssertionError:
        colours, _ = indicator_colours(s, ws)
        bad = ["row %d: %s instead of %s" % (n + 1, colours[n], expected[n]) for n in range(30)
               if colours[n] != expected[n]]
        raise AssertionError("%s: %s" % (what, "; ".join(bad)))


class Rows:
    """Row n's label, answer field and indicator in the accessibility tree,
    found by where they are in the window."""

    def __init__(self, s):
        a = s.a11y
        window = wait_until(lambda: a.window(WORKSHEET_TITLE), 10, "the worksheet in the accessibility tree")
        self.a = a
        at = a.by_place(window)
        self.labels = {row: at[row_cell(row, LABEL_LEFTS, LABEL_TOPS)] for row in range(1, 31)}
        self.edits = {row: at[row_cell(row, EDIT_LEFTS, FIELD_TOPS)] for row in range(1, 31)}
        # An indicator reads as text ("正确" / "错误"), whatever its role.
        self.panels = {row: at[row_cell(row, PANEL_LEFTS, FIELD_TOPS)] for row in range(1, 31)}
        check(all(self.labels[row].getRole() == a.pyatspi.ROLE_LABEL and self.edits[row].getRole() == a.pyatspi.ROLE_TEXT
                  for row in range(1, 31)), "the worksheet's rows are not labels and text fields")

    def problem(self, row):
        return self.labels[row].name

    def answer(self, row):
        return self.a.text(self.edits[row])

    def verdict(self, row):
        return self.panels[row].name


def test(s):
    ws = s.worksheet
    rows = Rows(s)
    check([rows.problem(n) for n in range(1, 31)] == ["题目"] * 30, "rows do not start with the placeholder")

    def type_answer(row, text):
        s.set_field(ws, row_cell(row, EDIT_LEFTS, FIELD_TOPS), EDIT_SIZE, text)
        wait_until(lambda: rows.answer(row) == text, 5, "row %d's field to read %r" % (row, text))

    # Before any deal a row shows no problem and grades red whatever is typed.
    type_answer(1, "0")
    s.click(ws, GRADE_BUTTON, BUTTON_SIZE)
    wait_colours(s, ws, [RED] * 30, "grading before a deal")
    check(rows.verdict(1) == "错误", "row 1's indicator is not named 错误 after grading red")

    # The deal gives every row a problem and empties the answers.
    s.click(ws, DEAL_BUTTON, BUTTON_SIZE)
    problems = wait_until(lambda: [rows.problem(n) for n in range(1, 31)] if "题目" not in
                          [rows.problem(n) for n in range(1, 31)] else None, 5, "the deal")
    log("dealt:", " ".join(problems))
    for n, problem in enumerate(problems, 1):
        match = PROBLEM.match(problem)
        check(match and int(match.group(1)) < 20 and int(match.group(3)) < 20, "row %d: bad problem %r" % (n,
                                                                                                        problem))
    check(len(set(problems)) > 5, "the deal repeats the same few problems: %s" % problems)
    check(rows.answer(1) == "", "the deal left row 1's answer %r" % rows.answer(1))

    # Right answers in each column (a negative one too, if dealt), a wrong
    # one, one with a leading zero (equal as a number, not as text), one
    # empty, and all the rest empty.
    answers = {n: answer_of(problems[n - 1]) for n in range(1, 31)}
    negative = [n for n in range(4, 31) if answers[n].startswith("-") and n not in (12, 30)]
    right = [1, 12, 30] + negative[:1]
    typed = {n: answers[n] for n in right}
    typed[2] = str(int(answers[2]) + 1)
    typed[3] = ("-0" + answers[3][1:]) if answers[3].startswith("-") else "0" + answers[3]
    for row, text in typed.items():
        type_answer(row, text)
    log("typed:", typed)

    s.click(ws, GRADE_BUTTON, BUTTON_SIZE)
    expected = [LIME if n in right else RED for n in range(1, 31)]
    shot = wait_colours(s, ws, expected, "grading the typed answers")
    s.save(shot, "worksheet-graded.png")
    check([rows.verdict(n) for n in right] == ["正确"] * len(right), "green rows are not named 正确")
    check(rows.verdict(2) == "错误", "a red row is not named 错误")
    check(all(rows.answer(n) == typed.get(n, "") for n in range(1, 31)), "grading changed the typed answers")
    check([rows.problem(n) for n in range(1, 31)] == problems, "grading changed the problems")

    # A corrected sheet is graded afresh: green turns red, red turns green.
    type_answer(1, answers[1] + "0")
    type_answer(2, answers[2])
    s.click(ws, GRADE_BUTTON, BUTTON_SIZE)
    expected[0], expected[1] = RED, LIME
    wait_colours(s, ws, expected, "grading the corrected answers")


if __name__ == "__main__":
    sys.exit(main(test))

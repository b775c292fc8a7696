#!/usr/bin/python3
"""Error reports: a count setting that is not a number stops the game start
with an error box, and the game window shows all the same. The countdown,
started before the failure, fails at every tick on a seconds setting that is
not a number either, yet only one box is open at a time; after Return closes
it, the next failing tick brings the countdown's own report."""

import sys
import time

from harness import (BOX_TITLE, BUTTON_SIZE, COUNT_FIELD, GAME_BUTTON, GAME_TITLE, SETTING_SIZE, TIME_FIELD, check,
                     count_in, log, main, stop_red, wait_until)


def test(s):
    ws = s.worksheet
    a = s.a11y

    def one_box(what):
        boxes = wait_until(lambda: s.boxes(), 5, what)
        check(len(boxes) == 1, "%d boxes for %s: %s" % (len(boxes), what, boxes))
        alert = wait_until(lambda: a.window(BOX_TITLE), 5, what + " in the accessibility tree")
        texts = [a.text(k) for k in a.descendants(alert) if k.getRole() == a.pyatspi.ROLE_LABEL and a.text(k)]
        log(what, boxes[0], texts)
        return boxes[0], texts

    s.set_field(ws, TIME_FIELD, SETTING_SIZE, "x")
    s.set_field(ws, COUNT_FIELD, SETTING_SIZE, "abc")
    s.click(ws, GAME_BUTTON, BUTTON_SIZE)
    box, texts = one_box("the error box of the game start")
    shot = s.screenshot()
    s.save(shot, "error-box.png")
    icon = count_in(shot, box, stop_red)
    check(icon >= 50, "no stop icon in the error box (%d red pixels)" % icon)
    check(texts == ["'abc' is not a valid integer value."], "error box says %s" % texts)
    game = s.find_window(GAME_TITLE, mapped=True)
    check(game and (game.x, game.y) == (20, 105), "the game window is not showing at (20,105): %s" % game)

    # Three countdown ticks fail meanwhile; their reports are dropped.
    deadline = time.monotonic() + 3.2
    while time.monotonic() < deadline:
        boxes = s.boxes()
        check([b.id for b in boxes] == [box.id], "more than one box, or another one: %s" % boxes)
        time.sleep(0.2)

    s.key("Return")
    wait_until(lambda: box.id not in [b.id for b in s.boxes()], 5, "the box to close on Return")
    check(s.alive(), "the program ended with the error box")
    again, texts = one_box("the error box of the next countdown tick")
    check(texts == ["'x' is not a valid integer value."], "the next error box says %s" % texts)
    check(s.alive() and s.find_window(GAME_TITLE, mapped=True), "the program or its game window went away")


if __name__ == "__main__":
    sys.exit(main(test))

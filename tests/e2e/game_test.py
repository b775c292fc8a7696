#!/usr/bin/python3
"""A whole short game with real key events: the game window's place, the
first problems after start-up, one answer knocking out two problems, answers
typed with Shift+digit and keypad digits, both minus keys, the burst drawn
where a problem was hit, and the score box at the end with its exact text."""

import re
import sys
import time

from harness import (BOX_TITLE, BUTTON_SIZE, GAME_BUTTON, GAME_TITLE, SETTING_SIZE, TIME_FIELD, check, count_in, log,
                     main, stop_red, wait_until)

GAME_W, GAME_H = 984, 557
SECONDS = 10  # a problem needs 9.6 s or more to fall through the window; 6+7= is hit long before
HIDE_PERIOD = 0.7  # the burst is taken away at each 700 ms tick of its timer
BURST_SIZE = (137, 65)


def bluish(rgb):
    # The burst is white with light-blue and lavender puffs; the window, the
    # problems and the displays are neutral greys and black.
    r, g, b = rgb
    return b - r >= 12


def burst_ink(shot, game, rect):
    """Bluish pixels of a burst-sized box at client rect, clipped to the client area."""
    x, y, w, h = rect
    x0, y0 = max(x, 0), max(y, 0)
    x1, y1 = min(x + w, GAME_W), min(y + h, GAME_H)
    return sum(1 for c in shot.region(game.x + x0, game.y + y0, x1 - x0, y1 - y0) if bluish(c))


def answer_of(problem):
    a, op, b = re.match(r"^(\d+)([+-])(\d+)=$", problem).groups()
    return str(int(a) + int(b) if op == "+" else int(a) - int(b))


def test(s):
    ws = s.worksheet
    s.set_field(ws, TIME_FIELD, SETTING_SIZE, str(SECONDS))
    a = s.a11y
    s.click(ws, GAME_BUTTON, BUTTON_SIZE)
    started = time.monotonic()

    game = wait_until(lambda: s.find_window(GAME_TITLE, mapped=True), 10, "the game window")
    log("game window", game)
    check((game.w, game.h) == (GAME_W, GAME_H), "game window client size %dx%d" % (game.w, game.h))
    check((game.x, game.y) == (20, 105), "game window at (%d,%d), expected the centred (20,105)" % (game.x, game.y))

    window = wait_until(lambda: a.window(GAME_TITLE), 10, "the game window in the accessibility tree")
    kids = a.children(window)
    problems = [k for k in kids if k.getRoleName() == "label"][:10]
    burst = next(k for k in kids if k.name == "答对了")
    typed = next(k for k in kids if k.description == "输入的答案")
    seconds = next(k for k in kids if k.description == "剩余秒数")

    def place(acc):
        x, y, _, _ = a.extents(acc)
        return x - game.x, y - game.y

    def knocked_out(label, caption, left):
        # Dropped just below the client area, or already back at the top with
        # a new problem at a new left.
        return place(label)[1] >= GAME_H or label.name != caption or place(label)[0] != left

    def wait_typed(text):
        wait_until(lambda: typed.name == text, 3, "the typed answer to show %r" % text, interval=0.02)

    # Right after start-up nothing has drawn from the generator: the first
    # game always deals these three, at the design lefts, parked above.
    captions = [p.name for p in problems[:3]]
    check(captions == ["0+17=", "4+13=", "6+7="], "first problems %s" % captions)
    lefts = [place(p)[0] for p in problems]
    check(lefts[:3] == [40, 168, 304], "first problems' lefts %s" % lefts[:3])
    # Parked at -50, they fall at most 19 px a 300 ms step.
    lowest = -50 + 19 * (int((time.monotonic() - started) / 0.3) + 1)
    tops = [place(p)[1] for p in problems[:3]]
    check(all(-50 <= top <= lowest for top in tops), "the problems did not start above the window: %s" % tops)
    check(seconds.name in (str(SECONDS), str(SECONDS - 1)), "countdown shows %r" % seconds.name)
    check(not a.showing(burst), "the burst shows before any hit")

    # One answer knocks out every problem it answers: 0+17= and 4+13=.
    s.key("1", "7")
    wait_typed("17")
    first = [(p, p.name, place(p)[0]) for p in problems[:3]]
    s.key("Return")
    wait_until(lambda: all(knocked_out(*f) for f in first[:2]), 3, "0+17= and 4+13= to be knocked out",
               interval=0.01)
    check(not knocked_out(*first[2]), "6+7= was knocked out by 17")
    # The burst goes at the next tick of its 700 ms timer, which ticks whether
    # a burst shows or not; when it went tells when that timer ticks. (Had the
    # tick come right after the hit, the burst has gone already.)
    hidden_at = wait_until(lambda: not a.showing(burst) and time.monotonic(), 2, "the burst to go", interval=0.01)

    # Labels beyond the count setting never move.
    check(all(place(p)[1] == -50 for p in problems[3:]), "problems beyond the count of 3 moved")

    # 6+7= with Shift+1 (still the 1 key) and keypad 3, once it is well in view.
    wait_until(lambda: place(problems[2])[1] >= 30, 6, "6+7= to fall into view")
    s.key("shift+1")
    wait_typed("1")  # the Enter before emptied the answer
    s.key("KP_3")
    wait_typed("13")
    target = place(problems[2])
    # The two problems knocked out by 17 come back with new, random problems
    # (one a fall step); 13 knocks out those that it answers too.
    wait_until(lambda: all(place(p)[1] < GAME_H for p in problems[:2]), 3, "0+17= and 4+13= to be replaced")
    also = [p.name for p in problems[:2] if answer_of(p.name) == "13"]
    log("in play besides 6+7=:", [p.name for p in problems[:2]], "also answered by 13:", also)
    before = s.screenshot()  # pictures are saved at the end: writing them takes time
    check(burst_ink(before, game, target + BURST_SIZE) == 0, "bluish pixels around 6+7= before the hit")

    # Hit just after the burst timer's tick, so the burst stays for most of 700 ms.
    now = time.monotonic()
    ticks = max(1, int((now - hidden_at) / HIDE_PERIOD) + 1)
    time.sleep(max(0.0, hidden_at + ticks * HIDE_PERIOD + 0.06 - now))
    s.key("Return")
    hit = time.monotonic()
    # A hidden control has no extents: wait for the burst's place itself.
    def shown_place():
        x, y, w, _ = a.extents(burst)
        return w and (x - game.x, y - game.y)
    burst_at = wait_until(shown_place, 1, "the burst after hitting 6+7=", interval=0.01)
    check(burst_at[0] == target[0], "burst at %s, not where 6+7= was (%s)" % (burst_at, target))
    rect = burst_at + BURST_SIZE
    shot, ink = None, 0
    while ink < 150 and (shot is None or a.showing(burst)) and time.monotonic() - hit < 3:
        shot = s.screenshot()
        ink = burst_ink(shot, game, rect)
    log("burst: %d bluish pixels at %s, %.2f s after the hit" % (ink, rect, time.monotonic() - hit))
    if ink < 150:
        s.save(shot, "game-burst.png")
    check(ink >= 150, "no burst drawn where 6+7= was hit (%d bluish pixels)" % ink)
    check(knocked_out(*first[2]), "6+7= still in play after 13")
    score = 3 + len(also)

    # Both minus keys type a minus; an answer that matches nothing scores nothing.
    s.key("minus", "KP_Subtract")
    wait_typed("--")
    s.key("Return")
    check(time.monotonic() - started < SECONDS - 0.5, "too slow: the game nearly ended before the last key")

    # The end: the problems vanish and the score box tells the score.
    box = wait_until(lambda: s.boxes(), SECONDS + 10, "the score box")
    check(len(box) == 1, "%d boxes at the end" % len(box))
    alert = wait_until(lambda: a.window(BOX_TITLE), 5, "the score box in the accessibility tree")
    texts = [a.text_of(k) for k in a.descendants(alert) if k.getRoleName() == "label" and a.text_of(k)]
    log("score box", box[0], texts)
    check(texts == ["答对问题%d" % score], "score box says %s, expected 答对问题%d" % (texts, score))
    check(seconds.name == "0", "countdown shows %r at the end" % seconds.name)
    check(all(place(p)[1] == -50 for p in problems), "problems still in view after the end")
    end = s.screenshot()
    check(count_in(end, box[0], stop_red) == 0, "the score box shows the stop icon")

    s.key("Return")
    wait_until(lambda: not s.boxes(), 5, "the score box to close on Return")
    check(s.alive(), "the program ended with the score box")
    check(s.find_window(GAME_TITLE, mapped=True), "the game window went away with the score box")
    for picture, name in ((before, "game.png"), (shot, "game-burst.png"), (end, "game-end.png")):
        s.save(picture, name)


if __name__ == "__main__":
    sys.exit(main(test))

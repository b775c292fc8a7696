#!/usr/bin/python3
"""A whole short game with real key events: the game window's place, the
first problems after start-up, one answer knocking out two problems, answers
typed with Shift+digit and keypad digits, both minus keys, the burst drawn
where a problem was hit, and the score box at the end with its exact text."""

import sys
import time

from harness import (BOX_TITLE, BUTTON_SIZE, GAME_BUTTON, GAME_TITLE, SETTING_SIZE, TIME_FIELD, answer_of, check,
                     count_in, log, main, stop_red, wait_until)

GAME_W, GAME_H = 984, 557
SECONDS = 15  # time for several hits should a burst go before a picture catches it
BURST_SIZE = (137, 65)


def bluish(rgb):
    # The burst is white with light-blue and lavender puffs; the window, the
    # problems and the displays are neutral greys and black.
    r, g, b = rgb
    return b - r >= 12


def burst_ink(picture, rect):
    """Bluish pixels of a box at client rect of a picture of the game window, clipped to it."""
    x, y, w, h = rect
    x0, y0 = max(x, 0), max(y, 0)
    x1, y1 = min(x + w, GAME_W), min(y + h, GAME_H)
    return sum(1 for c in picture.region(x0, y0, x1 - x0, y1 - y0) if bluish(c))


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
    problems = [k for k in kids if k.getRole() == a.pyatspi.ROLE_LABEL][:10]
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

    def client(extents):
        x, y, w, h = extents
        return x - game.x, y - game.y, w, h

    def wait_typed(text):
        wait_until(lambda: typed.name == text, 3, "the typed answer to show %r" % text, interval=0.02)

    # Right after start-up nothing has drawn from the generator: the first
    # game always deals these three, at the design lefts, parked above.
    captions = [p.name for p in problems[:3]]
    check(captions == ["0+17=", "4+13=", "6+7="], "first problems %s" % captions)
    lefts = [place(p)[0] for p in problems]
    check(lefts[:3] == [40, 168, 304], "first problems' lefts %s" % lefts[:3])
    # Parked at -50, they fall at most 19 px a 300 ms step. The bound is
    # taken after the reading, so steps taken while it went on count.
    tops = [place(p)[1] for p in problems[:3]]
    lowest = -50 + 19 * (int((time.monotonic() - started) / 0.3) + 1)
    check(all(-50 <= top <= lowest for top in tops), "the problems did not start above the window: %s" % tops)
    shown = int(seconds.name)
    ticks = int(time.monotonic() - started)  # at most this many countdown ticks since the click
    check(SECONDS - ticks - 1 <= shown <= SECONDS, "countdown shows %d" % shown)
    check(not a.showing(burst), "the burst shows before any hit")

    # One answer knocks out every problem it answers: 0+17= and 4+13=.
    s.key("1", "7")
    wait_typed("17")
    first = [(p, p.name, place(p)[0]) for p in problems[:3]]
    s.key("Return")
    wait_until(lambda: all(knocked_out(*f) for f in first[:2]), 3, "0+17= and 4+13= to be knocked out",
               interval=0.01)
    check(not knocked_out(*first[2]), "6+7= was knocked out by 17")
    # Labels beyond the count setting never move.
    check(all(place(p)[1] == -50 for p in problems[3:]), "problems beyond the count of 3 moved")

    # 6+7= with Shift+1 (still the 1 key) and keypad 3, once it is well in view.
    wait_until(lambda: place(problems[2])[1] >= 30, 6, "6+7= to fall into view")
    s.key("shift+1")
    wait_typed("1")  # the Enter before emptied the answer
    s.key("KP_3")
    wait_typed("13")
    score = 2

    def in_play():
        # Every problem back above the bottom edge: a knocked-out one re-enters
        # with a new problem at the next fall step.
        return all(place(p)[1] < GAME_H for p in problems[:3])

    # The burst hides at the next tick of its 700 ms timer, which ticks
    # whether a burst shows or not, so it may go before any picture is taken:
    # then hit the next problem in view, until a picture shows it drawn.
    answer, shot = "13", None
    while shot is None:
        wait_until(in_play, 3, "the knocked-out problems to come back")
        wait_until(lambda: not a.showing(burst), 2, "the last burst to go")
        if answer is None:
            # Chosen now, just before it is typed: a problem chosen before the
            # waits above could have left the window during them.
            visible = wait_until(lambda: [p.name for p in problems[:3] if 0 <= place(p)[1] < GAME_H - 100], 3,
                                 "a problem in view")
            answer = answer_of(visible[0])
            s.type(answer)
            wait_typed(answer)
        hit = [p for p in problems[:3] if answer_of(p.name) == answer]
        check(hit, "no problem in play answered by %s: %s" % (answer, [p.name for p in problems[:3]]))
        log("hitting", [p.name for p in hit], "with", answer)
        target = place(hit[-1])  # the burst shows where the last problem knocked out was
        if answer == "13":
            check(hit[-1] is problems[2], "13 does not hit 6+7=")
            before = s.screenshot(window=game)  # pictures are saved at the end: writing them takes time
            check(burst_ink(before, target + BURST_SIZE) == 0, "bluish pixels around 6+7= before the hit")
        hit_at = [(p, p.name, place(p)[0]) for p in hit]
        s.key("Return")
        score += len(hit)
        # Knocked out means the Enter was handled: the burst shows, or went already.
        wait_until(lambda: all(knocked_out(*h) for h in hit_at), 3, "%s to be knocked out" % answer, interval=0.01)
        caught = s.catch_shown(burst, lambda picture, at: burst_ink(picture, client(at)) >= 150, 3, window=game,
                               box=client)
        if caught:
            shot, at = caught
            burst_at = client(at)
            log("burst drawn at", burst_at, "after hitting", answer)
            check(burst_at[0] == target[0] and burst_at[2:] == BURST_SIZE,
                  "burst at %s, not where the problem hit was (%s)" % (burst_at, target))
            break
        log("the burst went before a picture caught it; hitting again")
        check(time.monotonic() - started < SECONDS - 2, "no picture caught a burst in time")
        answer = None
    check(knocked_out(*first[2]), "6+7= still in play after 13")

    # Both minus keys type a minus; an answer that matches nothing scores nothing.
    s.key("minus", "KP_Subtract")
    wait_typed("--")
    s.key("Return")
    check(time.monotonic() - started < SECONDS - 0.5, "too slow: the game nearly ended before the last key")

    # The end: the problems vanish and the score box tells the score.
    box = wait_until(lambda: s.boxes(), SECONDS + 10, "the score box")
    check(len(box) == 1, "%d boxes at the end" % len(box))
    alert = wait_until(lambda: a.window(BOX_TITLE), 5, "the score box in the accessibility tree")
    texts = [a.text(k) for k in a.descendants(alert) if k.getRole() == a.pyatspi.ROLE_LABEL and a.text(k)]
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
    for picture, name in ((before, "game.png"), (shot, "game-burst-area.png"), (end, "game-end.png")):
        s.save(picture, name)


if __name__ == "__main__":
    sys.exit(main(test))

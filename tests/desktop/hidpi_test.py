#!/usr/bin/python3
"""High-DPI: with QT_SCALE_FACTOR=2 on a 2560x1600 screen both windows are
twice their design size in pixels and centred on the 1280x800 logical
screen, and every control, falling problem and the burst keep their design
positions in logical units. Screenshots of the worksheet after a deal, of
the burst, and of the game just after it are saved for a person to look at
(desktop-scale1-*.png, desktop-scale2-*.png among the test's artifacts)."""

import os
import re
import sys
import time

from desktop import (GAME_SIZE, GAME_TITLE, WORKSHEET_SIZE, WORKSHEET_TITLE, Desktop, answer_of, check, log, main,
                     wait_until)

SCREEN = (2560, 1600)
FIRST_GAME = ["0+17=", "4+13=", "6+7="]
PROBLEM_LEFTS = [40, 168, 304]
BURST_SIZE = (137, 65)


def centred(size, scale):
    """Physical top-left of a window of that logical size centred on the logical screen."""
    return tuple((SCREEN[i] // scale - size[i]) // 2 * scale for i in (0, 1))


class Layout:
    """Positions in a window's logical units, from AT-SPI extents. The unit is
    whatever AT-SPI reports, measured against the window's design width."""

    def __init__(self, a11y, window, design_width):
        self.a11y = a11y
        self.x, self.y, w, _ = a11y.extents(window)
        self.unit = w / design_width

    def of(self, acc):
        return self.place(self.a11y.extents(acc))

    def place(self, extents):
        x, y, w, h = extents
        return tuple(round(v / self.unit) for v in (x - self.x, y - self.y, w, h))


def check_window(window, size, scale, what):
    expected = (size[0] * scale, size[1] * scale) + centred(size, scale)
    actual = (window.w, window.h, window.x, window.y)
    check(actual == expected, "%s is %dx%d at (%d,%d) physical, expected %dx%d at (%d,%d)" % ((what,) + actual
                                                                                                + expected))


def game_run(d, binary, scale, env):
    d.start_app(binary, **env)
    a = d.a11y
    sheet = wait_until(lambda: a.window(WORKSHEET_TITLE), 10, "the worksheet in the accessibility tree")
    a.press([k for k in a.children(sheet) if k.name == "轻松一课"][0])
    window = wait_until(lambda: d.find_window(GAME_TITLE, mapped=True), 5, "the game window")
    check_window(window, GAME_SIZE, scale, "the game window")
    game = wait_until(lambda: a.window(GAME_TITLE), 5, "the game in the accessibility tree")
    layout = Layout(a, game, GAME_SIZE[0])
    kids = a.children(game)
    falling, burst = kids[:10], [k for k in kids if k.name == "答对了"][0]
    check([k.name for k in falling[:3]] == FIRST_GAME, "first problems %s" % [k.name for k in falling[:3]])

    # Hits until a picture catches the burst drawn: it hides at the next
    # tick of a 700 ms timer, which may come at once. The first hit is 17.
    d.xdo("mousemove", str(window.x + window.w // 2), str(window.y + window.h // 2))
    path = os.path.join(d.artifacts, "desktop-scale%d-game.png" % scale)

    def physical(extents):
        """The box of the window's physical pixels that an accessible covers."""
        return tuple(v * scale for v in layout.place(extents))

    def drawn(picture, extents):
        return len(picture.colours(physical(extents))) > 50

    answer = "17"
    for attempt in range(10):
        # Wait for the problems to be in view, so the burst is too. A knocked-out
        # problem waits at the bottom edge, answering nothing, until it re-enters.
        wait_until(lambda: all(0 <= layout.of(k)[1] < GAME_SIZE[1] for k in falling[:3])
                   and (answer is not None or any(layout.of(k)[1] < GAME_SIZE[1] - 100 for k in falling[:3])), 15,
                   "the problems to be in view")
        wait_until(lambda: not a.showing(burst), 2, "the last burst to go")
        read_at = time.monotonic()
        before = [layout.of(k) for k in falling[:3]]
        if attempt == 0:
            check([place[0] for place in before] == PROBLEM_LEFTS, "problems at logical x %s" % before)
            check(all(place[2:] == (150, 25) for place in before), "problem labels are not 150x25 logical: %s"
                  % before)
        if answer is None:
            # Chosen from this reading: one chosen before the waits above
            # could have left the window during them.
            in_view = [i for i in range(3) if before[i][1] < GAME_SIZE[1] - 50]
            check(in_view, "no problem well in view: %s" % before)
            answer = answer_of(falling[in_view[0]].name)
        hit = [i for i in range(3) if answer_of(falling[i].name) == answer]
        check(hit, "no problem answered by %s: %s" % (answer, [k.name for k in falling[:3]]))
        x, y = before[hit[-1]][:2]  # the burst shows where the last problem knocked out was
        hit_names = [(falling[i], falling[i].name) for i in hit]
        d.type(answer)
        d.key("Return")
        # Knocked out means the Enter was handled: the burst shows, or went already.
        wait_until(lambda: all(layout.of(k)[1] >= GAME_SIZE[1] or k.name != name for k, name in hit_names), 3,
                   "%s to knock out %s" % (answer, [name for _, name in hit_names]))
        # It fell at most 19 logical px a 300 ms step between the reading and the hit.
        lowest = y + 19 * (int((time.monotonic() - read_at) / 0.3) + 1)
        caught = d.catch_shown(burst, drawn, 3, window=window, box=physical)
        if caught:
            picture, extents = caught
            picture.save_png(os.path.join(d.artifacts, "desktop-scale%d-burst.png" % scale))
            d.screenshot(path, window)
            shown = layout.place(extents)
            log("burst at", shown, "after", answer, "knocking out", [name for _, name in hit_names])
            check(shown[0] == x and y <= shown[1] <= lowest and shown[2:] == BURST_SIZE,
                  "the burst shows at %s, expected %s's place %s (to y %d), %dx%d"
                  % (shown, hit_names[-1][1], (x, y), lowest, *BURST_SIZE))
            break
        log("the burst went before a picture caught it; hitting again")
        answer = None
    else:
        raise AssertionError("no picture caught the burst in 10 hits")
    log("saved", path)
    d.stop_app()


def worksheet_run(d, binary, scale, env):
    d.start_app(binary, **env)
    check_window(d.worksheet, WORKSHEET_SIZE, scale, "the worksheet")
    a = d.a11y
    sheet = wait_until(lambda: a.window(WORKSHEET_TITLE), 10, "the worksheet in the accessibility tree")
    layout = Layout(a, sheet, WORKSHEET_SIZE[0])
    kids = a.children(sheet)
    places = {k.name: layout.of(k) for k in kids if k.getRole() == a.pyatspi.ROLE_PUSH_BUTTON}
    check(places == {"出题": (126, 524, 75, 25), "阅卷": (278, 524, 75, 25), "轻松一课": (507, 604, 75, 25)},
          "buttons at %s logical" % places)
    check(layout.of(kids[0]) == (40, 45, 121, 17), "row 1's problem at %s logical" % (layout.of(kids[0]),))
    a.press([k for k in kids if k.name == "出题"][0])
    wait_until(lambda: re.fullmatch(r"\d+[+-]\d+=", a.children(sheet)[0].name), 5, "the deal")
    path = os.path.join(d.artifacts, "desktop-scale%d-worksheet.png" % scale)
    d.screenshot(path, d.worksheet)
    log("saved", path)
    d.stop_app()


def scale_case(scale):
    def case(binary):
        env = dict(QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1",
                   QT_SCALE_FACTOR=str(scale))
        with Desktop("hidpi-%d" % scale) as d:
            d.start_xvfb("-screen", "0", "%dx%dx24" % SCREEN)
            d.start_bus()
            game_run(d, binary, scale, env)
            worksheet_run(d, binary, scale, env)
    return case


if __name__ == "__main__":
    sys.exit(main({"scale1": scale_case(1), "scale2": scale_case(2)}))

#!/usr/bin/python3
"""Several displays: both windows are centred on the primary display,
whether it is the first one, the only one Qt is told about among
overlapping Xinerama screens, or a display right of another one."""

import sys

from desktop import (BUTTON_SIZE, GAME_BUTTON, GAME_SIZE, GAME_TITLE, WORKSHEET_SIZE, Desktop, check, log, main,
                     need_tools, wait_until)

# Two displays side by side: 1024x768 at the left, 1280x1024 right of it.
LEFT = (0, 0, 1024, 768)
RIGHT = (1024, 0, 1280, 1024)


def centred(display, size):
    x, y, w, h = display
    return x + (w - size[0]) // 2, y + (h - size[1]) // 2


def check_centred(d, binary, primary):
    d.start_app(binary, QT_QPA_PLATFORM="xcb")
    ws = d.worksheet
    check((ws.w, ws.h) == WORKSHEET_SIZE, "worksheet size %dx%d" % (ws.w, ws.h))
    expected = centred(primary, WORKSHEET_SIZE)
    check((ws.x, ws.y) == expected, "worksheet at (%d,%d), expected (%d,%d) centred on the primary display %s"
          % (ws.x, ws.y, expected[0], expected[1], primary))
    d.click(ws, GAME_BUTTON, BUTTON_SIZE)
    game = wait_until(lambda: d.find_window(GAME_TITLE, mapped=True), 5, "the game window")
    expected = centred(primary, GAME_SIZE)
    check((game.x, game.y) == expected, "game window at (%d,%d), expected (%d,%d) centred on the primary display %s"
          % (game.x, game.y, expected[0], expected[1], primary))
    log("worksheet", ws, "game", game)


def set_monitors(d, primary_second):
    """Two RandR monitors on one 2304x1024 screen, the first holding the
    screen's only output, the second none; '*' marks the primary one."""
    need_tools("xrandr")
    marks = ("", "*") if primary_second else ("*", "")
    d.run("xrandr", "--setmonitor", marks[0] + "left", "1024/270x768/203+0+0", "screen")
    d.run("xrandr", "--setmonitor", marks[1] + "right", "1280/338x1024/270+1024+0", "none")
    monitors = d.run("xrandr", "--listmonitors")
    log(monitors.strip())
    check("Monitors: 2" in monitors, "the server did not take the two monitors")


def xinerama_case(binary):
    with Desktop("screens-xinerama") as d:
        d.start_xvfb("+xinerama", "-screen", "0", "1024x768x24", "-screen", "1", "1280x1024x24")
        check_centred(d, binary, LEFT)


def primary_first_case(binary):
    with Desktop("screens-primary-first") as d:
        d.start_xvfb("-screen", "0", "2304x1024x24")
        set_monitors(d, primary_second=False)
        check_centred(d, binary, LEFT)


def primary_second_case(binary):
    with Desktop("screens-primary-second") as d:
        d.start_xvfb("-screen", "0", "2304x1024x24")
        set_monitors(d, primary_second=True)
        check_centred(d, binary, RIGHT)


if __name__ == "__main__":
    sys.exit(main({"xinerama": xinerama_case, "primary-first": primary_first_case,
                   "primary-second": primary_second_case}))

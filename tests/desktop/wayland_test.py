#!/usr/bin/python3
"""A Wayland session: the program, started with the Wayland variables set
and no platform named, runs through XWayland, shows both windows there at
their sizes, and prints nothing about its platform.

Headless Weston places XWayland windows itself (its own X window manager
ignores the program's position), so where the windows land is not checked
here. XWayland 22.1 crashes on synthetic pointer events when the compositor
has no input devices, so the game is started through the accessibility
interface instead of a click."""

import os
import re
import sys

from desktop import (GAME_SIZE, GAME_TITLE, WORKSHEET_SIZE, WORKSHEET_TITLE, Desktop, check, log, main, need,
                     need_tools, wait_until)

SOCKET = "wayland-test"


def start_weston(d):
    need_tools("weston", "Xwayland", "xwininfo")
    weston = d.spawn(["weston", "--backend=headless-backend.so", "--xwayland", "--socket=" + SOCKET,
                      "--width=1024", "--height=768", "--idle-time=0"], log_name="weston.log",
                     env=d.env(DISPLAY=None, WAYLAND_DISPLAY=None))
    weston_log = os.path.join(d.tmp, "weston.log")

    def listening():
        need(weston.poll() is None, "weston stopped at start-up (exit %s): %s"
             % (weston.returncode, open(weston_log, errors="replace").read()[-2000:]))
        match = re.search(r"xserver listening on display (:\d+)", open(weston_log, errors="replace").read())
        return match and os.path.exists(os.path.join(d.tmp, SOCKET)) and match.group(1)

    d.display = wait_until(listening, 20, "weston's XWayland display")
    log("weston on", SOCKET, "with XWayland on", d.display)


def x_windows(d, title):
    """(width, height, viewable) of every X window with that title, frames of the window manager looked through."""
    found = []
    for line in d.run("xwininfo", "-root", "-tree").splitlines():
        match = re.match(r'\s+(0x[0-9a-f]+) "(.*)": \(.*\)\s+(\d+)x(\d+)\+', line)
        if match and match.group(2) == title:
            info = d.run("xwininfo", "-id", match.group(1), check_rc=False)
            found.append((int(match.group(3)), int(match.group(4)), "IsViewable" in info))
    return found


def xwayland_case(binary):
    with Desktop("wayland-xwayland") as d:
        start_weston(d)
        d.start_bus()
        # What a Wayland session hands a program; no QT_QPA_PLATFORM.
        d.start_app(binary, wait_title=None, WAYLAND_DISPLAY=SOCKET, XDG_SESSION_TYPE="wayland",
                    QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
        wait_until(lambda: x_windows(d, WORKSHEET_TITLE) == [WORKSHEET_SIZE + (True,)], 20,
                   "the worksheet, %dx%d and mapped, on XWayland" % WORKSHEET_SIZE)
        check(d.alive(), "the program ended")

        a = d.a11y
        sheet = wait_until(lambda: a.window(WORKSHEET_TITLE), 10, "the worksheet in the accessibility tree")
        start = [k for k in a.children(sheet) if k.name == "轻松一课"]
        check(len(start) == 1, "no 轻松一课 button")
        a.press(start[0])
        wait_until(lambda: x_windows(d, GAME_TITLE) == [GAME_SIZE + (True,)], 10,
                   "the game window, %dx%d and mapped, on XWayland" % GAME_SIZE)
        game = wait_until(lambda: a.window(GAME_TITLE), 5, "the game window in the accessibility tree")
        kids = a.children(game)
        first = kids[0]
        check(first.name == "0+17=", "the first falling problem reads %r" % first.name)
        seconds = [k for k in kids if k.description == "剩余秒数"]
        check(len(seconds) == 1, "no seconds display")
        top, shown = a.extents(first)[1], int(seconds[0].name)
        wait_until(lambda: a.extents(first)[1] > top and int(seconds[0].name) < shown, 5,
                   "a fall step and a tick of the countdown")
        check(d.alive(), "the program ended during the game")

        output = d.app_output().strip()
        check(output == "", "the program printed:\n" + output)


if __name__ == "__main__":
    sys.exit(main({"xwayland": xwayland_case}))

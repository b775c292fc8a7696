#!/usr/bin/python3
"""The Windows installer and the installed program under Wine, with real
clicks and keys (xdotool), each case in a fresh prefix on its own Xvfb.

    install_test.py game  setup.exe uia_probe.exe
        Installs silently (/S), checks the Start-menu entry and the uninstall
        entry, starts the program from the entry, deals and grades the
        worksheet, plays a short game with main-row and keypad digits, Shift,
        both minus keys and both Enter keys (a knock-out of two problems
        included), reads the end box's score from the clipboard (Ctrl+C in a
        message box copies its text on Windows), checks that every window and
        box is centred by its outer size, that the window answers UI
        Automation, that the program ends when its worksheet is closed, that
        it wrote nothing next to itself, and uninstalls silently.
    install_test.py hidpi setup.exe
        The same program at 200 % (LogPixels 192): twice the size, centred."""

import os
import re
import sys
import time

from wine import (BOX_TITLE, BUTTON_SIZE, DEAL_BUTTON, EDIT_LEFTS, EDIT_SIZE, FIELD_TOPS, GAME_BUTTON, GAME_SIZE,
                  GAME_TITLE, GRADE_BUTTON, LABEL_LEFTS, LABEL_SIZE, LABEL_TOPS, PANEL_LEFTS, PANEL_SIZE,
                  SETTING_SIZE, SPEED_FIELD, TIME_FIELD, WINE, WORKSHEET_SIZE, WORKSHEET_TITLE, Failure, Window,
                  WineSession, centred, check, indicator_colours, log, report, row_cell, wait_until)

RED = (0xFF, 0x00, 0x00)
LIME = (0x00, 0xFF, 0x00)
START_MENU_ENTRY = WORKSHEET_TITLE + ".lnk"
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\kousuan"


def client_of(window, size):
    """The client area of a window Wine framed itself: the frame is as wide
    on the left, the right and the bottom; the title bar is on top."""
    side = (window.w - size[0]) // 2
    top = window.h - size[1] - side
    return Window(window.id, window.name, window.x + side, window.y + top, size[0], size[1], window.mapped)


def install(s, setup):
    started = time.monotonic()
    s.wine(setup, "/S", timeout=120)
    log("silent install took %.1f s" % (time.monotonic() - started))
    folder = s.user_dir("AppData", "Local", "Programs", "kousuan")
    check(os.path.isfile(os.path.join(folder, "kousuan.exe")), "no kousuan.exe in %s" % folder)
    entry = s.user_dir("AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs", START_MENU_ENTRY)
    check(os.path.isfile(entry), "no Start-menu entry %s" % entry)
    listed = uninstall_entry(s)
    check(listed and "\"DisplayName\"=\"%s\"" % WORKSHEET_TITLE in listed and "uninstall.exe" in listed,
          "uninstall entry: %s" % listed)
    return folder, entry


def uninstall_entry(s):
    """The uninstall entry as a .reg file says it (reg query would print
    the Chinese through the console's code page); empty when there is none."""
    path = os.path.join(s.tmp, "uninstall-entry.reg")
    if os.path.exists(path):
        os.remove(path)
    s.run(WINE, "reg", "export", UNINSTALL_KEY, "Z:" + path.replace("/", "\\"), "/y", check_rc=False)
    if not os.path.exists(path):
        return ""
    with open(path, "rb") as f:
        return f.read().decode("utf-16")


def files_under(folder):
    """Every file and folder under `folder`, an empty folder included."""
    return sorted(os.path.relpath(os.path.join(d, f), folder) for d, ds, fs in os.walk(folder) for f in ds + fs)


def entry_target(s, entry):
    """The program a Start-menu entry (a .lnk shell link) starts: the local
    path it keeps, as a path of this machine."""
    with open(entry, "rb") as f:
        found = re.search(rb"([A-Z]):\\([^\x00]*?\.exe)\x00", f.read())
    check(found, "no program path in %s" % entry)
    drive, rest = found.group(1).decode().lower(), found.group(2).decode("latin-1")
    check(drive == "c", "the entry points at drive %s:" % drive)
    return s.drive_c(*rest.split("\\"))


def start_from_entry(s, entry, folder):
    """Starts the program the Start-menu entry points at, as
    a click on the entry does (`start` would not wait for it)."""
    target = entry_target(s, entry)
    check(os.path.samefile(target, os.path.join(folder, "kousuan.exe")),
          "the Start-menu entry starts %s" % target)
    s.app = s.spawn([WINE, target], log_name="kousuan.log")
    s.app_log = os.path.join(s.tmp, "kousuan.log")
    started = time.monotonic()
    window = wait_until(lambda: mapped(s, WORKSHEET_TITLE), 60, "the worksheet window")
    log("worksheet %s shown %.1f s after the start" % (window, time.monotonic() - started))
    return window


def mapped(s, title):
    found = [w for w in s.find_windows(title, mapped=True) if w.w > 50 and w.h > 50]
    return found[0] if len(found) == 1 else None


def check_centred(window, client_size, screen=(1024, 768), scale=1):
    check(window.w > client_size[0] and window.h > client_size[1],
          "%s has no frame around its %dx%d client area" % (window, *client_size))
    check(centred(window, screen, scale), "%s is not centred by its outer size on %dx%d" % (window, *screen))


def indicators(s, ws):
    return indicator_colours(s, ws)[0]


def label_pixels(s, ws, row):
    x, y = row_cell(row, LABEL_LEFTS, LABEL_TOPS)
    return s.screenshot().region(ws.x + x, ws.y + y, *LABEL_SIZE)


def field_pixels(s, ws, row):
    x, y = row_cell(row, EDIT_LEFTS, FIELD_TOPS)
    return s.screenshot().region(ws.x + x, ws.y + y, *EDIT_SIZE)


def worksheet(s, ws):
    """Deals, answers and grades. The test cannot read the problems (AT-SPI
    does not reach Wine), so row 1 is answered by trying every sum and
    difference of 0..19 in turn until its indicator turns green. Input is
    handled in order and a window is drawn as a whole: once the next try
    shows in the field, the grading of the last try shows too."""
    before = [label_pixels(s, ws, row) for row in (1, 30)]
    check(indicators(s, ws) == [RED] * 30, "the indicators do not start red")
    s.click(ws, DEAL_BUTTON, BUTTON_SIZE)
    wait_until(lambda: all(label_pixels(s, ws, row) != b for row, b in zip((1, 30), before)), 5,
               "rows 1 and 30 to show dealt problems")
    row1 = row_cell(1, EDIT_LEFTS, FIELD_TOPS)
    right, last, shown = None, None, field_pixels(s, ws, 1)
    for answer in [*range(0, 39), *range(-1, -20, -1)]:
        s.set_field(ws, row1, EDIT_SIZE, str(answer))
        shown = wait_until(lambda: (lambda now: now if now != shown else None)(field_pixels(s, ws, 1)), 5,
                           "row 1 to show %d" % answer)
        if last is not None and indicators(s, ws)[0] == LIME:
            right = last
            break
        s.click(ws, GRADE_BUTTON, BUTTON_SIZE)
        last = answer
    check(right is not None, "no answer from -19 to 38 turned row 1 green")
    log("row 1 is answered by", right)
    # The right answer in row 1, a wrong one in row 2, the rest empty.
    s.set_field(ws, row1, EDIT_SIZE, str(right))
    s.set_field(ws, row_cell(2, EDIT_LEFTS, FIELD_TOPS), EDIT_SIZE, "99")
    s.click(ws, GRADE_BUTTON, BUTTON_SIZE)
    wait_until(lambda: indicators(s, ws) == [LIME] + [RED] * 29, 5, "row 1 green and every other row red")


def game(s, ws, outer):
    # The first game after start-up deals 0+17=, 4+13=, 6+7=; falling once
    # in 20 s, no problem comes back with a new one while the keys are typed.
    s.set_field(ws, SPEED_FIELD, SETTING_SIZE, "20000")
    s.set_field(ws, TIME_FIELD, SETTING_SIZE, "6")
    s.click(ws, GAME_BUTTON, BUTTON_SIZE)
    outer = wait_until(lambda: mapped(s, GAME_TITLE), 10, "the game window")
    log("game window", outer)
    check_centred(outer, GAME_SIZE)
    # 17 knocks out two; Shift+1 is still the 1 key; keypad 3 and keypad
    # Enter; both minus keys type an answer that matches nothing.
    s.key("1", "7", "Return", "shift+1", "KP_3", "KP_Enter", "minus", "KP_Subtract", "Return")
    shot = s.screenshot()
    box = wait_until(lambda: mapped(s, BOX_TITLE), 15, "the score box")
    log("score box", box)
    check_centred(box, (1, 1))
    s.xdo("mousemove", str(box.x + box.w // 2), str(box.y + box.h // 2))
    s.key("ctrl+c")
    text = wait_until(lambda: s.clipboard(), 5, "the score box's text on the clipboard")
    log("score box says:", text.replace("\n", " | "))
    check("答对问题3" in text.split("\n"), "score box does not say 答对问题3: %r" % text)
    s.key("Return")
    wait_until(lambda: mapped(s, BOX_TITLE) is None, 5, "the score box to close on Return")
    check(mapped(s, GAME_TITLE), "the game window went away with the score box")
    return shot


def test_game(setup, probe):
    with WineSession("windows-install-game") as s:
        s.start_xvfb()
        s.start_wine()
        folder, entry = install(s, setup)
        installed = files_under(folder)
        outer = start_from_entry(s, entry, folder)
        check_centred(outer, WORKSHEET_SIZE)
        ws = client_of(outer, WORKSHEET_SIZE)
        # What a screen reader's UI Automation client asks first.
        answer = s.wine(probe, WORKSHEET_TITLE).strip()
        log("UI Automation root provider:", answer)
        # The game first: the worksheet's deal draws from the generator.
        s.save(game(s, ws, outer), "game.png")
        # Alt+F4 closes the game window, then the worksheet, and the program with it.
        s.click(client_of(mapped(s, GAME_TITLE), GAME_SIZE), (5, 5))
        s.key("alt+F4")
        wait_until(lambda: mapped(s, GAME_TITLE) is None, 5, "the game window to close on Alt+F4")
        check(s.alive(), "the program ended with its game window")
        worksheet(s, ws)
        s.save(s.screenshot(window=outer), "worksheet.png")
        s.click(ws, (400, 5))
        s.key("alt+F4")
        s.expect_exit(10, "Alt+F4 on the worksheet")
        s.app = None
        check(files_under(folder) == installed, "the program wrote next to itself: %s"
              % sorted(set(files_under(folder)) - set(installed)))
        s.wine(os.path.join(folder, "uninstall.exe"), "/S")
        wait_until(lambda: not os.path.exists(folder), 30, "the uninstaller to remove %s" % folder)
        check(not os.path.exists(entry), "the Start-menu entry outlived the uninstall")
        check(not uninstall_entry(s), "the uninstall entry outlived the uninstall")


def test_hidpi(setup):
    screen = (2048, 1536)
    with WineSession("windows-install-hidpi") as s:
        s.start_xvfb("-screen", "0", "%dx%dx24" % screen)
        s.start_wine(log_pixels=192)
        folder, entry = install(s, setup)
        outer = start_from_entry(s, entry, folder)
        doubled = (2 * WORKSHEET_SIZE[0], 2 * WORKSHEET_SIZE[1])
        check_centred(outer, doubled, screen, scale=2)
        check(outer.w - doubled[0] < 40, "%s is not twice the worksheet's size" % outer)
        s.save(s.screenshot(window=outer), "worksheet-200.png")


if __name__ == "__main__":
    cases = {"game": (test_game, 4), "hidpi": (test_hidpi, 3)}
    if len(sys.argv) < 3 or sys.argv[1] not in cases or len(sys.argv) != cases[sys.argv[1]][1]:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    run, _ = cases[sys.argv[1]]
    sys.exit(report(lambda: run(*map(os.path.abspath, sys.argv[2:]))))

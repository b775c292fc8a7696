#!/usr/bin/python3
"""Closing windows the way a window manager asks (WM_DELETE_WINDOW): the game
window only hides while its game goes on; the worksheet ends the program at
once, also while the game window is showing."""

import sys

from harness import BUTTON_SIZE, GAME_BUTTON, GAME_TITLE, check, log, main, wait_until


def test(s):
    ws = s.worksheet
    a = s.a11y

    def start_game():
        s.click(ws, GAME_BUTTON, BUTTON_SIZE)
        game = wait_until(lambda: s.find_window(GAME_TITLE, mapped=True), 10, "the game window")
        check((game.x, game.y) == (20, 105), "game window at (%d,%d), expected (20,105)" % (game.x, game.y))
        return game

    game = start_game()
    window = wait_until(lambda: a.window(GAME_TITLE), 10, "the game window in the accessibility tree")
    seconds = next(k for k in a.children(window) if k.description == "剩余秒数")

    s.send_close(game)
    # Hidden (Qt even destroys the X window of a window closed this way).
    wait_until(lambda: not s.find_windows(GAME_TITLE, mapped=True), 3, "the game window to hide")
    check(s.alive(), "closing the game window ended the program")
    check(s.find_window(ws.name, mapped=True), "the worksheet went away with the game window")
    # The game goes on unseen: the countdown still counts.
    shown = int(seconds.name)
    wait_until(lambda: int(seconds.name) <= shown - 2, 5, "the hidden game's countdown to go on")

    # A new game shows the window again, centred as before.
    game = start_game()
    log("game window back", game)

    s.send_close(ws)
    s.expect_exit(2, "its worksheet was closed")


if __name__ == "__main__":
    sys.exit(main(test))

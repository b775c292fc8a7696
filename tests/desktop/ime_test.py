#!/usr/bin/python3
"""Input methods: with IBus running and Pinyin (libpinyin) switched on, the
keys a pupil types still reach the game and the answer fields as they are.
Under Pinyin a letter opens a composition and the digit after it picks a
candidate, so "ni17" would end up as a Chinese character and "7" in any
field that took its keys through the input method."""

import glob
import os
import subprocess
import sys

from desktop import (BUTTON_SIZE, GAME_BUTTON, GAME_TITLE, WORKSHEET_TITLE, Desktop, check, log, main, need,
                     need_tools, wait_until)

ENGINE = "libpinyin"

# Feeds keys to the engine the way an IME-enabled text field would, and
# prints for each whether the input method took it.
CONTROL = r'''
import sys
import time
import gi
gi.require_version("IBus", "1.0")
from gi.repository import GLib, IBus
IBus.init()
bus = IBus.Bus()
assert bus.is_connected(), "no IBus"
context = bus.create_input_context("kousuan-control")
context.set_capabilities(IBus.Capabilite.PREEDIT_TEXT | IBus.Capabilite.FOCUS)
context.focus_in()
context.set_engine(sys.argv[1])
# The engine is ready once it takes a letter into a composition.
deadline = time.monotonic() + 20
while not context.process_key_event(IBus.keyval_from_name("n"), 0, 0):
    assert time.monotonic() < deadline, "the engine took no letter in 20 s"
    GLib.MainContext.default().iteration(False)
    time.sleep(0.05)
context.process_key_event(IBus.keyval_from_name("n"), 0, IBus.ModifierType.RELEASE_MASK)
context.reset()
for name in sys.argv[2:]:
    value = IBus.keyval_from_name(name)
    taken = context.process_key_event(value, 0, 0)
    context.process_key_event(value, 0, IBus.ModifierType.RELEASE_MASK)
    print(name, "taken" if taken else "passed")
'''


def start_ibus(d):
    need_tools("ibus-daemon", "ibus")
    plugins = glob.glob("/usr/lib/*/qt6/plugins/platforminputcontexts/libibusplatforminputcontextplugin.so")
    need(plugins, "Qt's IBus input context plugin is not installed")
    # In the foreground, not -d, so it stays this test's child and ends with it.
    d.spawn(["ibus-daemon", "--xim", "--replace", "--panel=disable"], log_name="ibus.log")
    wait_until(lambda: glob.glob(os.path.join(d.tmp, ".config/ibus/bus/*")), 20, "ibus-daemon's address file")
    engines = wait_until(lambda: d.run("ibus", "list-engine", check_rc=False), 20, "the IBus engine list")
    need("%s - " % ENGINE in engines, "the IBus engine %s is not installed (ibus-libpinyin)" % ENGINE)

    def pinyin_on():
        d.run("ibus", "engine", ENGINE, check_rc=False)
        return d.run("ibus", "engine", check_rc=False).strip() == ENGINE
    wait_until(pinyin_on, 10, "the Pinyin engine to be on")

    # The control: Pinyin really composes here, taking a digit after letters.
    typelib = subprocess.run([sys.executable, "-c", "import gi; gi.require_version('IBus', '1.0')"],
                             capture_output=True, text=True)
    need(typelib.returncode == 0, "python3-gi and gir1.2-ibus-1.0 are needed to check the engine")
    control = subprocess.run([sys.executable, "-c", CONTROL, ENGINE, "n", "i", "1"], env=d.env(),
                             capture_output=True, text=True, timeout=30)
    check(control.returncode == 0, "the engine control failed: " + control.stderr[-1000:])
    log("Pinyin control:", control.stdout.split())
    check(control.stdout.split() == ["n", "taken", "i", "taken", "1", "taken"],
          "Pinyin does not compose here (%s): the test would prove nothing" % control.stdout.split())


def start_program(d, binary):
    """The program on a fresh X server with IBus and Pinyin on; its worksheet in the accessibility tree."""
    d.start_xvfb()
    d.start_bus()
    start_ibus(d)
    d.start_app(binary, QT_QPA_PLATFORM="xcb", QT_IM_MODULE="ibus", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                QT_ACCESSIBILITY="1", QT_LOGGING_RULES="qt.qpa.input.methods*=true")
    # Qt's IBus plugin logs the engine it read from the daemon once connected.
    wait_until(lambda: "QIBusEngineDesc" in d.app_output(), 10, "the program to connect to IBus")
    return wait_until(lambda: d.a11y.window(WORKSHEET_TITLE), 10, "the worksheet in the accessibility tree")


def game_case(binary):
    with Desktop("ime-game") as d:
        sheet = start_program(d, binary)
        a = d.a11y
        seconds = [k for k in a.children(sheet) if k.name == "时间设定（秒）:" and k.getRole() == a.pyatspi.ROLE_TEXT]
        a.set_text(seconds[0], "10")  # a short game
        d.click(d.worksheet, GAME_BUTTON, BUTTON_SIZE)
        window = wait_until(lambda: d.find_window(GAME_TITLE, mapped=True), 5, "the game window")
        game = wait_until(lambda: a.window(GAME_TITLE), 5, "the game in the accessibility tree")
        kids = a.children(game)
        typed = [k for k in kids if k.description == "输入的答案"][0]
        check([k.name for k in kids[:3]] == ["0+17=", "4+13=", "6+7="], "problems %s" % [k.name for k in kids[:3]])
        d.xdo("mousemove", str(window.x + 500), str(window.y + 300))
        # Under Pinyin, "ni" would open a composition and "1" pick its first candidate.
        d.type("ni17")
        d.key("Return")
        wait_until(lambda: typed.name == "17", 5, "the typed answer to read 17")
        box = wait_until(lambda: [w for w in a.windows() if w.getRole() == a.pyatspi.ROLE_ALERT], 20, "the end-of-game box")[0]
        texts = [k.name for k in a.descendants(box)]
        check("答对问题2" in texts, "the game ended with %s, expected 答对问题2 (0+17= and 4+13=)" % texts)
        check(d.run("ibus", "engine").strip() == ENGINE, "the engine changed during the game")


def worksheet_case(binary):
    with Desktop("ime-worksheet") as d:
        sheet = start_program(d, binary)
        a = d.a11y
        fields = [k for k in a.children(sheet) if k.getRole() == a.pyatspi.ROLE_TEXT]
        for row, keys in ((1, "17"), (2, "ni17")):
            left, top = (167, 42) if row == 1 else (167, 89)
            d.click(d.worksheet, (left, top), (57, 22))
            wait_until(lambda: a.focused(fields[row - 1]), 3, "row %d's field to take the focus" % row)
            d.type(keys)
            wait_until(lambda: a.text(fields[row - 1]) == keys, 5,
                       "row %d's field to hold %r, as typed under Pinyin" % (row, keys))
        check(d.alive(), "the program died")


if __name__ == "__main__":
    sys.exit(main({"game": game_case, "worksheet": worksheet_case}))

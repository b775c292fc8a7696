"""The end-to-end tests' view of the one X session (tests/xsession.py): each
test gets its own Xvfb on a display the server picks, its own session bus
for the accessibility tree, and the program started with the accessibility
bridge on, all ended when the test ends (also when the test process is
killed). Here only what these tests add: the colours they look for and
main(), which starts the session and runs a test in it."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from xsession import *  # noqa: E402,F401,F403
from xsession import Session, report  # noqa: E402

RED = (0xFF, 0x00, 0x00)
LIME = (0x00, 0xFF, 0x00)

# One 1024x768 screen, no window manager.
SCREEN = ("-screen", "0", "1024x768x24")
APP_ENV = dict(QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")


def stop_red(rgb):
    """The red of the stop icon of an error box."""
    r, g, b = rgb
    return r >= 180 and g <= 90 and b <= 90


def count_in(picture, window, predicate):
    """How many pixels of a window's area on the screen satisfy predicate."""
    return sum(1 for c in picture.region(window.x, window.y, window.w, window.h) if predicate(c))


def darkness(rgb):
    return 255 - sum(rgb) // 3


def main(test):
    """Runs test(session) with the program given as argv[1] on a fresh
    session; exit code 0 passed, 1 failed."""
    if len(sys.argv) != 2:
        print("usage: %s path/to/kousuan" % sys.argv[0], file=sys.stderr)
        return 2
    name = "e2e-" + os.path.splitext(os.path.basename(sys.argv[0]))[0]

    def run():
        with Session(name) as session:
            session.start_xvfb(*SCREEN)
            session.start_bus()
            session.start_app(sys.argv[1], **APP_ENV)
            test(session)
    return report(run)

"""The desktop tests' view of the one X session (tests/xsession.py): the
class Desktop with start_xvfb, start_bus, spawn, start_app, stop_app, env,
click, key, type, xdo, screenshot, windows, find_window(s), a11y,
app_output, alive; and wait_until, check, log, Failure, Skipped, main.
Everything is defined there; this module only names it for tests here."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from xsession import *  # noqa: E402,F401,F403
from xsession import A11y, Desktop, Failure, Session, Skipped, answer_of, main, need, need_tools, row_cell  # noqa: E402,F401

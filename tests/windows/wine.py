"""The Windows program under Wine (Debian's wine64): each test gets its own
Xvfb (tests/xsession.py) and its own fresh Wine prefix, whose wineserver
is ended with the test. Each Wine program of a test starts while the server
of the one before still lingers (three seconds), so a program starts in about
two seconds, not six. (A server made persistent with `wineserver -p` before or
after the prefix is made left Wine's next program hanging on Debian 12.)

There is no window manager: the prefix sets Managed=N, so Wine draws the
frames and title bars itself, a window's X window is its whole outer
rectangle, and hiding a window costs no two-second wait. AT-SPI does not
reach Wine: tests check what the program shows (window titles and geometry,
pixels) and what it puts on the clipboard."""

import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from xsession import *  # noqa: E402,F401,F403
from xsession import PACKAGES, Session, check, log, need, need_tools, report, wait_until  # noqa: E402

PACKAGES.update({"xclip": "xclip"})
# Debian's wine64 keeps its programs out of PATH (the package wine adds wrappers).
WINE = shutil.which("wine64") or "/usr/lib/wine/wine64"
# Debian 13's wine64 calls its server wineserver64.
WINESERVER = shutil.which("wineserver") or next(
    (p for p in ("/usr/lib/wine/wineserver", "/usr/lib/wine/wineserver64") if os.access(p, os.X_OK)),
    "/usr/lib/wine/wineserver")

# Wine's own helpers for .NET and HTML would ask to be downloaded.
WINE_ENV = dict(WINEDEBUG="-all", WINEARCH="win64", WINEDLLOVERRIDES="mscoree=;mshtml=")
USER = os.environ.get("USER") or "root"


class RunResult:
    def __init__(self, code, output):
        self.code, self.output = code, output


class WineSession(Session):
    """A Session with a Wine prefix of its own under the session's scratch folder."""

    def __init__(self, name):
        super().__init__(name)
        self.prefix = os.path.join(self.tmp, "prefix")
        self.wine_started = False

    def env(self, **overrides):
        return super().env(WINEPREFIX=self.prefix, **{**WINE_ENV, **overrides})

    def start_wine(self, log_pixels=None):
        """The prefix, made now, with windows left unmanaged; the screen's
        DPI as LogPixels when given (96 is 100 %, 192 is 200 %)."""
        need(os.access(WINE, os.X_OK) and os.access(WINESERVER, os.X_OK),
             "no Wine; install the Debian package wine64 (scripts/deps.sh windows)")
        started = time.monotonic()
        self.wine_started = True
        self.wine("reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed", "/d", "N", "/f", timeout=180)
        if log_pixels:
            self.wine("reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
                      "/d", str(log_pixels), "/f")
        log("Wine prefix ready in %.1f s" % (time.monotonic() - started))

    def set_windows_env(self, name, value):
        """Sets a variable for the Windows programs started from now on. Wine
        drops the host's QT_* variables, so these go through the registry."""
        self.wine("reg", "add", r"HKCU\Environment", "/v", name, "/d", value, "/f")

    def wine(self, *argv, timeout=60, env=None):
        """Runs a Windows program to its end; its exit code must be 0."""
        return self.run(WINE, *argv, timeout=timeout, env=env)

    def run_windows(self, exe, timeout=600):
        """Runs a Windows program to its end from its own folder: its exit
        code and its output (also kept in the scratch folder)."""
        path = os.path.join(self.tmp, os.path.basename(exe) + ".log")
        with open(path, "w") as out:
            code = subprocess.run([WINE, exe], env=self.env(), cwd=os.path.dirname(exe), stdout=out,
                                  stderr=subprocess.STDOUT, timeout=timeout).returncode
        with open(path, errors="replace") as f:
            return RunResult(code, f.read())

    def drive_c(self, *parts):
        return os.path.join(self.prefix, "drive_c", *parts)

    def user_dir(self, *parts):
        return self.drive_c("users", USER, *parts)

    def clipboard(self):
        """The text on the X clipboard, which Wine keeps in step with its own."""
        return self.run("xclip", "-o", "-selection", "clipboard", check_rc=False)

    def stop_all(self):
        if self.wine_started:
            subprocess.run([WINESERVER, "-k"], env=self.env(), capture_output=True, timeout=30)
            self.wine_started = False
        super().stop_all()


def centred(window, screen=(1024, 768), scale=1):
    """Whether a window's outer rectangle lies in the middle of the screen, to
    the pixel at 100 %. At a scale of 2 Qt puts a window's client area at whole
    logical pixels, that is at even device pixels only, so where the frame
    has an odd width the client area cannot move the outer rectangle onto the
    middle's odd pixel: there it may lie scale - 1 pixels off (Windows does
    the same; it is not Wine's)."""
    slack = scale - 1
    return (abs(window.x - (screen[0] - window.w) // 2) <= slack
            and abs(window.y - (screen[1] - window.h) // 2) <= slack)

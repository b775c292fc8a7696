"""Drives the real program in a private X server with real input events.

Each test gets its own Xvfb (a free display picked from a range), its own
session bus for the accessibility tree, and the program started with the
accessibility bridge on. Everything started here is ended when the test ends,
also when the test process itself is killed (the children get SIGKILL from
the kernel when their parent dies).

Only Debian-packaged tools are used: Xvfb, xdotool, xwininfo, ImageMagick's
import, dbus-daemon, and python3-pyatspi for reading texts.
"""

import ctypes
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import xsession  # noqa: E402  (tests/xsession.py: what these tests share with tests/desktop)
from xsession import (BUTTON_SIZE, DEAL_BUTTON, GAME_BUTTON, GAME_TITLE, GRADE_BUTTON,  # noqa: E402,F401
                      WORKSHEET_TITLE, Window, check, log, wait_until)

SCREEN_W, SCREEN_H = 1024, 768
BOX_TITLE = "kousuan"  # every box is captioned with the program's file name

RED = (0xFF, 0x00, 0x00)
LIME = (0x00, 0xFF, 0x00)

# Worksheet design, client coordinates.
LABEL_LEFTS = (40, 288, 560)
EDIT_LEFTS = (167, 415, 687)
PANEL_LEFTS = (230, 478, 750)
LABEL_TOPS = (45, 91, 137, 182, 228, 274, 320, 365, 411, 457)
FIELD_TOPS = (42, 89, 135, 180, 226, 272, 318, 363, 409, 455)
LABEL_SIZE = (121, 17)
EDIT_SIZE = (57, 22)
PANEL_SIZE = (22, 22)
SETTING_SIZE = (121, 21)
SPEED_FIELD = (507, 523)
COUNT_FIELD = (507, 550)
TIME_FIELD = (507, 577)


def row_cell(row, lefts, tops):
    """Client position of a worksheet row's control (rows 1..30, ten a column)."""
    return lefts[(row - 1) // 10], tops[(row - 1) % 10]


TestFailure = xsession.Failure


def _display_in_use(number):
    """Whether a live X server holds the display's lock file (Xvfb takes over stale ones)."""
    try:
        with open("/tmp/.X%d-lock" % number) as lock:
            pid = int(lock.read().strip())
    except (OSError, ValueError):
        return False
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        pass
    return True


# ---------------------------------------------------------------- pictures


class Image(xsession.Picture):
    """An RGB screenshot."""

    def __init__(self, ppm):
        match = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", ppm)
        if not match or match.group(3) != b"255":
            raise ValueError("not an 8-bit PPM")
        super().__init__(int(match.group(1)), int(match.group(2)), ppm[match.end():])

    def region(self, x, y, w, h):
        return [self.pixel(x + dx, y + dy) for dy in range(h) for dx in range(w)]


def stop_red(rgb):
    """The red of the stop icon of an error box."""
    r, g, b = rgb
    return r >= 180 and g <= 90 and b <= 90


def count_in(image, window, predicate):
    """How many pixels of a window's area on the screen satisfy predicate."""
    return sum(1 for c in image.region(window.x, window.y, window.w, window.h) if predicate(c))


def darkness(rgb):
    return 255 - sum(rgb) // 3


# ---------------------------------------------------------------- X windows


class _XClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessage), ("pad", ctypes.c_long * 24)]


# ---------------------------------------------------------------- the session


class Session(xsession.XSession):
    """Xvfb + session bus + the program. Use as a context manager."""

    INPUT_DELAY = "30"

    def __init__(self, binary, name):
        self.binary = os.path.abspath(binary)
        self.name = name
        self.artifacts = os.path.join(os.environ.get("KOUSUAN_E2E_ARTIFACTS", os.path.join(os.getcwd(),
                                                                                          "e2e-artifacts")), name)
        os.makedirs(self.artifacts, exist_ok=True)
        for old in os.listdir(self.artifacts):  # pictures of an earlier run
            if old.endswith(".png"):
                os.remove(os.path.join(self.artifacts, old))
        super().__init__("kousuan-e2e-")

    # -- start and stop

    def __enter__(self):
        try:
            self._start_x()
            self._start_bus()
            self.start_app()
        except BaseException:
            self._stop_all()
            raise
        return self

    def __exit__(self, kind, error, tb):
        if kind is not None:
            try:
                self.screenshot().save_png(os.path.join(self.artifacts, "failure.png"))
                log("screen at failure saved in", self.artifacts)
            except Exception as e:
                log("no failure screenshot:", e)
        self._stop_all()
        self._dump_app_log(always=kind is not None)
        shutil.rmtree(self.tmp, ignore_errors=True)
        return False

    def _start_x(self):
        def launch(argv, number, fd):
            return self._spawn(argv, pass_fds=(fd,), stdout=subprocess.DEVNULL,
                               stderr=open(os.path.join(self.tmp, "xvfb-%d.log" % number), "w"))

        def discard(proc):
            proc.kill()
            proc.wait()
            self.procs.remove(proc)

        self.display, self.xvfb = xsession.start_xvfb(
            "KOUSUAN_E2E_DISPLAYS", "90-140", _display_in_use, launch, discard,
            ["-screen", "0", "%dx%dx24" % (SCREEN_W, SCREEN_H)])
        log("Xvfb on", self.display)

    def _start_bus(self):
        self.bus = xsession.start_bus(lambda argv, fd: self._spawn(
            argv, pass_fds=(fd,), stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(self.tmp, "dbus.log"), "w"), env=self.env()))

    def env(self):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("QT_", "XMODIFIERS", "GTK_IM", "AT_SPI", "DBUS_", "WAYLAND"))}
        env.update(DISPLAY=self.display or "", XDG_RUNTIME_DIR=self.tmp, LC_ALL="C.UTF-8",
                   QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", NO_AT_BRIDGE="0")
        if self.bus:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus
        return env

    def start_app(self):
        self.app_log = os.path.join(self.tmp, "kousuan.log")
        self.app = self._spawn([self.binary], env=self.env(), stdout=open(self.app_log, "w"),
                               stderr=subprocess.STDOUT, cwd=self.tmp)
        self.worksheet = wait_until(lambda: self.find_window(WORKSHEET_TITLE, mapped=True), 20,
                                    "the worksheet window to be mapped")
        log("worksheet", self.worksheet)

    def _stop_all(self):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.terminate()
        for proc in reversed(self.procs):
            try:
                proc.wait(3)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()

    def _dump_app_log(self, always):
        try:
            with open(self.app_log) as f:
                text = f.read().strip()
        except (OSError, AttributeError):
            return
        # Qt's start-up notes are noise; show anything else.
        lines = [l for l in text.splitlines() if "XDG_RUNTIME_DIR" not in l]
        if lines and (always or os.environ.get("KOUSUAN_E2E_VERBOSE")):
            log("program output:\n  " + "\n  ".join(lines))

    def alive(self):
        return self.app.poll() is None

    # -- X

    def boxes(self):
        """Mapped message boxes. The program also owns an unmapped 1x1 window with the same name."""
        return [w for w in self.find_windows(BOX_TITLE, mapped=True) if w.w > 1 and w.h > 1]

    def click(self, window, client_pos, size=(0, 0)):
        x, y = window.client(client_pos, size)
        # No --sync: it waits for the pointer to move, forever when it is already there.
        self.xdo("mousemove", str(x), str(y), "click", "1")

    def set_field(self, window, client_pos, size, text):
        """Types a new text into a line edit: click, select all, type."""
        self.click(window, client_pos, size)
        self.key("ctrl+a", "BackSpace")
        if text:
            self.type(text)

    def screenshot(self):
        ppm = subprocess.run(["import", "-display", self.display, "-window", "root", "-depth", "8", "ppm:-"],
                             capture_output=True, check=True, timeout=30).stdout
        return Image(ppm)

    def save(self, image, name):
        path = os.path.join(self.artifacts, name)
        image.save_png(path)
        log("saved", path)
        return path

    def send_close(self, window):
        """Asks a window to close the way a window manager does: WM_DELETE_WINDOW."""
        x11 = xsession.xlib()
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                   ctypes.POINTER(_XEvent)]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        dpy = x11.XOpenDisplay(self.display.encode())
        check(dpy, "cannot open display " + self.display)
        try:
            event = _XEvent()
            msg = event.xclient
            msg.type = 33  # ClientMessage
            msg.window = window.id
            msg.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
            msg.format = 32
            msg.l[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
            msg.l[1] = 0  # CurrentTime
            check(x11.XSendEvent(dpy, window.id, 0, 0, ctypes.byref(event)), "XSendEvent failed")
            x11.XFlush(dpy)
        finally:
            x11.XCloseDisplay(dpy)


class A11y(xsession.A11y):
    """Reads the program's texts through AT-SPI (the accessibility tree)."""

    def top_levels(self):
        return [self.app.getChildAtIndex(i) for i in range(self.app.childCount)]

    def text_of(self, acc):
        try:
            return acc.queryText().getText(0, -1)
        except NotImplementedError:
            return acc.name


Session.A11Y = A11y


# What the tests run, and the Debian package that brings it.
_NEEDS = {"Xvfb": "xvfb", "xdotool": "xdotool", "xwininfo": "x11-utils", "import": "imagemagick",
          "dbus-daemon": "dbus-daemon"}


def missing_packages():
    import importlib.util
    missing = sorted({package for tool, package in _NEEDS.items() if not shutil.which(tool)})
    if importlib.util.find_spec("pyatspi") is None:
        missing.append("python3-pyatspi")
    if not os.path.exists("/usr/share/dbus-1/services/org.a11y.Bus.service"):
        missing.append("at-spi2-core")
    try:
        ctypes.CDLL("libX11.so.6")
    except OSError:
        missing.append("libx11-6")
    return missing


def main(test):
    """Runs test(session) with the program given as argv[1]; exit code 0 on success."""
    if len(sys.argv) != 2:
        print("usage: %s path/to/kousuan" % sys.argv[0], file=sys.stderr)
        return 2
    missing = missing_packages()
    if missing:
        log("FAIL: missing Debian packages for the end-to-end tests:", " ".join(missing))
        return 1
    name = os.path.splitext(os.path.basename(sys.argv[0]))[0]

    def run():
        with Session(sys.argv[1], name) as session:
            test(session)
    return xsession.report(run)

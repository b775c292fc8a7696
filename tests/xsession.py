"""What the end-to-end tests (tests/e2e) and the desktop tests (tests/desktop)
share for running the real program on a private X server: an Xvfb on a free
display, a private session bus, processes that die with the test, finding
the program's top-level windows, xdotool input, and the AT-SPI tree.

Each caller picks its own display range and environment; everything here
is plain python3 plus Debian's python3-pyatspi.
"""

import ctypes
import os
import re
import signal
import struct
import subprocess
import sys
import tempfile
import time
import traceback
import zlib

SKIP = 77  # exit code of a test that lacks a tool; CTest's SKIP_RETURN_CODE

WORKSHEET_TITLE = "小学整数加减练习"
GAME_TITLE = "Form2"

# Client positions of the worksheet's buttons.
DEAL_BUTTON = (126, 524)
GRADE_BUTTON = (278, 524)
GAME_BUTTON = (507, 604)
BUTTON_SIZE = (75, 25)

_T0 = time.monotonic()


def log(*parts):
    print("[%7.3f]" % (time.monotonic() - _T0), *parts, flush=True)


class Failure(AssertionError):
    pass


class Skipped(Exception):
    """A tool the test needs is missing."""


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_until(probe, timeout, what, interval=0.05):
    """Polls probe() until it gives a true value, which is returned."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        try:
            last = probe()
        except Skipped:
            raise
        except Exception as error:  # an accessible or window that went away meanwhile
            last = error
        else:
            if last:
                return last
        if time.monotonic() >= deadline:
            raise Failure("timed out after %.1f s waiting for %s (last: %r)" % (timeout, what, last))
        time.sleep(interval)


def die_with_parent():
    """preexec_fn: the kernel kills the child with SIGKILL when this process dies."""
    libc = ctypes.CDLL("libc.so.6", use_errno=True)
    libc.prctl(1, signal.SIGKILL, 0, 0, 0)  # PR_SET_PDEATHSIG
    os.setpgrp()


def start_xvfb(variable, default, taken, launch, discard, screen_args):
    """Starts Xvfb on the first display of the range in $variable (default
    such as "90-140") for which taken(number) is false and which the server
    really gets. launch(argv, number, fd) starts it with fd passed on;
    discard(proc) ends and forgets one that lost a race for its display.
    Returns (":N", proc)."""
    span = os.environ.get(variable, default)
    first, _, last = span.partition("-")
    for number in range(int(first), int(last or first) + 1):
        if taken(number):
            continue
        read_end, write_end = os.pipe()
        proc = launch(["Xvfb", ":%d" % number, *screen_args, "-nolisten", "tcp", "-noreset",
                       "-displayfd", str(write_end)], number, write_end)
        os.close(write_end)
        answer = b""
        deadline = time.monotonic() + 20
        os.set_blocking(read_end, False)
        while time.monotonic() < deadline and proc.poll() is None and not answer.endswith(b"\n"):
            try:
                chunk = os.read(read_end, 16)
                if not chunk:
                    break
                answer += chunk
            except BlockingIOError:
                time.sleep(0.02)
        os.close(read_end)
        if answer.strip() == str(number).encode() and proc.poll() is None:
            return ":%d" % number, proc
        discard(proc)  # display taken meanwhile: try the next one
    raise Failure("no free X display in %s" % span)


def start_bus(launch):
    """Starts a private session bus with launch(argv, fd); returns its address."""
    read_end, write_end = os.pipe()
    launch(["dbus-daemon", "--session", "--nofork", "--nosyslog", "--print-address=%d" % write_end], write_end)
    os.close(write_end)
    with os.fdopen(read_end, "rb") as pipe:
        address = pipe.readline().decode().strip()
    check(address, "dbus-daemon gave no address")
    return address


def report(test):
    """Runs test() and logs the outcome; returns the exit code: 0 passed,
    1 failed, SKIP when a tool was missing."""
    try:
        test()
    except Skipped as why:
        log("SKIP:", why)
        return SKIP
    except Exception as failure:
        log("FAIL:", failure)
        traceback.print_exc()
        return 1
    log("PASS")
    return 0


def xlib():
    """libX11 through ctypes, with the calls that open and close a display declared."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return x11


class Picture:
    """RGB pixels, row by row."""

    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])

    def colours(self, box):
        """The distinct colours inside box = (x, y, w, h), clipped to the picture."""
        x0, y0, w, h = box
        left, right = max(x0, 0), min(x0 + w, self.width)
        found = set()
        for y in range(max(y0, 0), min(y0 + h, self.height)):
            row = self.rgb[(y * self.width + left) * 3:(y * self.width + right) * 3]
            found.update(row[i:i + 3] for i in range(0, len(row), 3))
        return found

    def save_png(self, path):
        os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
        stride = self.width * 3
        raw = b"".join(b"\0" + self.rgb[y * stride:(y + 1) * stride] for y in range(self.height))

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0))
                    + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


class Window:
    def __init__(self, wid, name, x, y, w, h, mapped):
        self.id, self.name, self.x, self.y, self.w, self.h, self.mapped = wid, name, x, y, w, h, mapped

    def __repr__(self):
        return "<0x%x %r %dx%d+%d+%d%s>" % (self.id, self.name, self.w, self.h, self.x, self.y,
                                            "" if self.mapped else " unmapped")

    def client(self, pos, size=(0, 0)):
        """Screen point of a client position (the middle of a control of that size)."""
        return self.x + pos[0] + size[0] // 2, self.y + pos[1] + size[1] // 2


_CHILD_LINE = re.compile(r'^\s+(0x[0-9a-f]+) (?:"(.*)"|\(has no name\)): \(.*\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)')
_NAME_LINE = re.compile(r'xwininfo: Window id: 0x[0-9a-f]+ (?:"(.*)"|\(has no name\))$', re.M)


class XSession:
    """The processes of one test and the X tools that look at its display.
    A subclass gives env() and sets A11Y to its accessibility reader."""

    INPUT_DELAY = "30"  # ms between xdotool's keys
    A11Y = None

    def __init__(self, tmp_prefix):
        self.tmp = tempfile.mkdtemp(prefix=tmp_prefix)
        os.chmod(self.tmp, 0o700)
        self.procs = []
        self.display = None
        self.bus = None
        self.app = None
        self._a11y = None

    def _spawn(self, argv, **kw):
        proc = subprocess.Popen(argv, preexec_fn=die_with_parent, **kw)
        self.procs.append(proc)
        return proc

    def run(self, *argv, check_rc=True, timeout=15, env=None):
        result = subprocess.run(argv, env=env or self.env(), capture_output=True, timeout=timeout)
        if check_rc and result.returncode != 0:
            raise Failure("%s failed: %s" % (" ".join(argv), result.stderr.decode(errors="replace").strip()))
        return result.stdout.decode(errors="replace")

    def windows(self):
        """Top-level windows in stacking order, bottom first."""
        out = self.run("xwininfo", "-root", "-children")
        found = [int(m.group(1), 16) for m in map(_CHILD_LINE.match, out.splitlines()) if m]
        result = []
        for wid in found:
            info = self.run("xwininfo", "-id", hex(wid), check_rc=False)
            if "Absolute upper-left X" not in info:
                continue  # gone meanwhile
            name = _NAME_LINE.search(info)
            field = lambda label: int(re.search(label + r":\s+(-?\d+)", info).group(1))
            result.append(Window(wid, name.group(1) if name else None,
                                 field("Absolute upper-left X"), field("Absolute upper-left Y"),
                                 field("Width"), field("Height"), "IsViewable" in info))
        return result

    def find_windows(self, title, mapped=None):
        return [w for w in self.windows() if w.name == title and (mapped is None or w.mapped == mapped)]

    def find_window(self, title, mapped=None):
        found = self.find_windows(title, mapped)
        return found[0] if len(found) == 1 else None

    def xdo(self, *args):
        return self.run("xdotool", *args)

    def key(self, *keys):
        self.xdo("key", "--delay", self.INPUT_DELAY, *keys)

    def type(self, text):
        self.xdo("type", "--delay", self.INPUT_DELAY, "--", text)

    @property
    def a11y(self):
        if self._a11y is None:
            self._a11y = self.A11Y(self)
        return self._a11y


class A11y:
    """The program as a screen reader sees it, through AT-SPI."""

    def __init__(self, session):
        try:
            os.environ["DISPLAY"] = session.display
            os.environ["DBUS_SESSION_BUS_ADDRESS"] = session.bus
            os.environ.pop("AT_SPI_BUS_ADDRESS", None)
            import pyatspi  # connects with the environment above
        except ImportError:
            raise Skipped("python3-pyatspi is not installed for %s" % sys.executable)
        self.pyatspi = pyatspi
        self.session = session
        self.app = wait_until(self._find_app, 20, "the program in the accessibility tree", interval=0.1)

    def _find_app(self):
        registry = self.pyatspi.Registry.getDesktop(0)
        for i in range(registry.childCount):
            app = registry.getChildAtIndex(i)
            if app is not None and app.get_process_id() == self.session.app.pid:
                return app
        return None

    def windows(self):
        return [w for w in self.children(self.app) if w is not None]

    def window(self, name):
        found = [w for w in self.windows() if w.name == name]
        return found[0] if len(found) == 1 else None

    @staticmethod
    def children(acc, role=None):
        kids = [acc.getChildAtIndex(i) for i in range(acc.childCount)]
        return [k for k in kids if k is not None and (role is None or k.getRoleName() == role)]

    def descendants(self, acc):
        for kid in self.children(acc):
            yield kid
            yield from self.descendants(kid)

    def extents(self, acc):
        e = acc.queryComponent().getExtents(self.pyatspi.DESKTOP_COORDS)
        return e.x, e.y, e.width, e.height

    def showing(self, acc):
        return acc.getState().contains(self.pyatspi.STATE_SHOWING)

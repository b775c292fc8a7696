"""Drives the real program in a private X server with real input events.

Each test gets its own Xvfb (a free display picked from a range), its own
session bus for the accessibility tree, and the program started with the
accessibility bridge on. Everything started here is ended when the test ends,
also when the test process itself is killed (the children get SIGKILL from
the kernel when their parent dies).

Only Debian-packaged tools are used: Xvfb, xdotool, xwininfo, ImageMagick's
import/convert, dbus-daemon, and python3-pyatspi for reading texts.
"""

import ctypes
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

SCREEN_W, SCREEN_H = 1024, 768
WORKSHEET_TITLE = "小学整数加减练习"
GAME_TITLE = "Form2"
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
BUTTON_SIZE = (75, 25)
DEAL_BUTTON = (126, 524)
GRADE_BUTTON = (278, 524)
GAME_BUTTON = (507, 604)
SETTING_SIZE = (121, 21)
SPEED_FIELD = (507, 523)
COUNT_FIELD = (507, 550)
TIME_FIELD = (507, 577)


def row_cell(row, lefts, tops):
    """Client position of a worksheet row's control (rows 1..30, ten a column)."""
    return lefts[(row - 1) // 10], tops[(row - 1) % 10]


class TestFailure(AssertionError):
    pass


def check(condition, message):
    if not condition:
        raise TestFailure(message)


def log(*parts):
    print("[%7.3f]" % (time.monotonic() - _T0), *parts, flush=True)


_T0 = time.monotonic()


def wait_until(probe, timeout, what, interval=0.05):
    """Polls probe() until it returns a true value, which is returned."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        try:
            last = probe()
        except Exception as error:  # a window or accessible that went away
            last = error
        else:
            if last:
                return last
        if time.monotonic() >= deadline:
            raise TestFailure("timed out after %.1f s waiting for %s (last: %r)" % (timeout, what, last))
        time.sleep(interval)


def _die_with_parent():
    # PR_SET_PDEATHSIG: the kernel kills the child when this process dies.
    libc = ctypes.CDLL("libc.so.6", use_errno=True)
    libc.prctl(1, signal.SIGKILL, 0, 0, 0)
    os.setpgrp()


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


class Image:
    """An RGB screenshot."""

    def __init__(self, ppm):
        match = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", ppm)
        if not match or match.group(3) != b"255":
            raise ValueError("not an 8-bit PPM")
        self.width, self.height = int(match.group(1)), int(match.group(2))
        self.data = ppm[match.end():]
        self.ppm = ppm

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def region(self, x, y, w, h):
        return [self.pixel(x + dx, y + dy) for dy in range(h) for dx in range(w)]

    def save_png(self, path):
        os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
        subprocess.run(["convert", "ppm:-", "png:" + path], input=self.ppm, check=True)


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


class Window:
    def __init__(self, wid, name, x, y, w, h, mapped):
        self.id, self.name, self.x, self.y, self.w, self.h, self.mapped = wid, name, x, y, w, h, mapped

    def __repr__(self):
        return "<0x%x %r %dx%d+%d+%d %s>" % (self.id, self.name, self.w, self.h, self.x, self.y,
                                             "mapped" if self.mapped else "unmapped")


_CHILD_LINE = re.compile(r'^\s+(0x[0-9a-f]+) (?:"(.*)"|\(has no name\)): \(.*\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)')


class _XClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessage), ("pad", ctypes.c_long * 24)]


# ---------------------------------------------------------------- the session


class Session:
    """Xvfb + session bus + the program. Use as a context manager."""

    def __init__(self, binary, name):
        self.binary = os.path.abspath(binary)
        self.name = name
        self.artifacts = os.path.join(os.environ.get("KOUSUAN_E2E_ARTIFACTS", os.path.join(os.getcwd(),
                                                                                          "e2e-artifacts")), name)
        os.makedirs(self.artifacts, exist_ok=True)
        for old in os.listdir(self.artifacts):  # pictures of an earlier run
            if old.endswith(".png"):
                os.remove(os.path.join(self.artifacts, old))
        self.tmp = tempfile.mkdtemp(prefix="kousuan-e2e-")
        os.chmod(self.tmp, 0o700)
        self.procs = []
        self.app = None
        self.display = None
        self._a11y = None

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

    def _spawn(self, argv, **kw):
        proc = subprocess.Popen(argv, preexec_fn=_die_with_parent, **kw)
        self.procs.append(proc)
        return proc

    def _display_range(self):
        span = os.environ.get("KOUSUAN_E2E_DISPLAYS", "90-140")
        first, _, last = span.partition("-")
        return range(int(first), int(last or first) + 1)

    def _start_x(self):
        for number in self._display_range():
            if _display_in_use(number):
                continue
            read_end, write_end = os.pipe()
            proc = self._spawn(["Xvfb", ":%d" % number, "-screen", "0", "%dx%dx24" % (SCREEN_W, SCREEN_H),
                                "-nolisten", "tcp", "-noreset", "-displayfd", str(write_end)],
                               pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                               stderr=open(os.path.join(self.tmp, "xvfb-%d.log" % number), "w"))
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
                self.display = ":%d" % number
                self.xvfb = proc
                log("Xvfb on", self.display)
                return
            proc.kill()
            proc.wait()
            self.procs.remove(proc)  # display taken meanwhile: try the next one
        raise TestFailure("no free X display in %s" % os.environ.get("KOUSUAN_E2E_DISPLAYS", "90-140"))

    def _start_bus(self):
        read_end, write_end = os.pipe()
        self._spawn(["dbus-daemon", "--session", "--nofork", "--nosyslog", "--print-address=%d" % write_end],
                    pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                    stderr=open(os.path.join(self.tmp, "dbus.log"), "w"), env=self.env())
        os.close(write_end)
        with os.fdopen(read_end, "rb") as pipe:
            address = pipe.readline().decode().strip()
        check(address, "dbus-daemon gave no address")
        self.bus = address

    def env(self):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("QT_", "XMODIFIERS", "GTK_IM", "AT_SPI", "DBUS_", "WAYLAND"))}
        env.update(DISPLAY=self.display or "", XDG_RUNTIME_DIR=self.tmp, LC_ALL="C.UTF-8",
                   QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", NO_AT_BRIDGE="0")
        if getattr(self, "bus", None):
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

    def run(self, *argv, check_rc=True, timeout=15):
        result = subprocess.run(argv, env=self.env(), capture_output=True, timeout=timeout)
        if check_rc and result.returncode != 0:
            raise TestFailure("%s failed: %s" % (" ".join(argv), result.stderr.decode(errors="replace").strip()))
        return result.stdout.decode(errors="replace")

    def windows(self):
        """Top-level windows, in stacking order, bottom first."""
        out = self.run("xwininfo", "-root", "-children")
        found = []
        for line in out.splitlines():
            match = _CHILD_LINE.match(line)
            if match:
                found.append(int(match.group(1), 16))
        result = []
        for wid in found:
            info = self.run("xwininfo", "-id", hex(wid), check_rc=False)
            if "Absolute upper-left X" not in info:
                continue  # gone meanwhile
            name = re.search(r'xwininfo: Window id: 0x[0-9a-f]+ (?:"(.*)"|\(has no name\))$', info, re.M)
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

    def boxes(self):
        """Mapped message boxes. The program also owns an unmapped 1x1 window with the same name."""
        return [w for w in self.find_windows(BOX_TITLE, mapped=True) if w.w > 1 and w.h > 1]

    def xdo(self, *args):
        return self.run("xdotool", *args)

    def click(self, window, client_pos, size=(0, 0)):
        x = window.x + client_pos[0] + size[0] // 2
        y = window.y + client_pos[1] + size[1] // 2
        # No --sync: it waits for the pointer to move, forever when it is already there.
        self.xdo("mousemove", str(x), str(y), "click", "1")

    def key(self, *keys):
        self.xdo("key", "--delay", "30", *keys)

    def type(self, text):
        self.xdo("type", "--delay", "30", "--", text)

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
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                   ctypes.POINTER(_XEvent)]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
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

    # -- accessibility

    @property
    def a11y(self):
        if self._a11y is None:
            self._a11y = A11y(self)
        return self._a11y


class A11y:
    """Reads the program's texts through AT-SPI (the accessibility tree)."""

    def __init__(self, session):
        os.environ["DISPLAY"] = session.display
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = session.bus
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)
        import pyatspi  # reads the environment above when it connects
        self.pyatspi = pyatspi
        self.session = session
        self.app = wait_until(self._find_app, 20, "the program in the accessibility tree", interval=0.1)

    def _find_app(self):
        desktop = self.pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.get_process_id() == self.session.app.pid:
                return app
        return None

    def top_levels(self):
        return [self.app.getChildAtIndex(i) for i in range(self.app.childCount)]

    def window(self, name):
        found = [w for w in self.top_levels() if w is not None and w.name == name]
        return found[0] if len(found) == 1 else None

    @staticmethod
    def children(acc, role=None):
        kids = [acc.getChildAtIndex(i) for i in range(acc.childCount)]
        return [k for k in kids if k is not None and (role is None or k.getRoleName() == role)]

    def descendants(self, acc):
        for kid in self.children(acc):
            yield kid
            yield from self.descendants(kid)

    def text_of(self, acc):
        try:
            return acc.queryText().getText(0, -1)
        except NotImplementedError:
            return acc.name

    def extents(self, acc):
        e = acc.queryComponent().getExtents(self.pyatspi.DESKTOP_COORDS)
        return e.x, e.y, e.width, e.height

    def showing(self, acc):
        return acc.getState().contains(self.pyatspi.STATE_SHOWING)


# What the tests run, and the Debian package that brings it.
_NEEDS = {"Xvfb": "xvfb", "xdotool": "xdotool", "xwininfo": "x11-utils", "import": "imagemagick",
          "convert": "imagemagick", "dbus-daemon": "dbus-daemon"}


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
    try:
        with Session(sys.argv[1], name) as session:
            test(session)
    except Exception as failure:
        log("FAIL:", failure)
        traceback.print_exc()
        return 1
    log("PASS")
    return 0

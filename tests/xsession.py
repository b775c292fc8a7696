#!/usr/bin/python3
"""The one X session of every test and script that needs a display: an X
server on a display it picks itself, a private session bus, the program,
and the helpers that look at them (windows, pixels, xdotool input, the
AT-SPI tree). The end-to-end tests (tests/e2e), the desktop tests
(tests/desktop), the soak (tests/soak), the benchmarks (bench) and the
package test all start their X servers here.

In Python:

    with Session("my-test") as s:          # Desktop is the same class
        s.start_xvfb()                     # -screen 0 1024x768x24 unless told
        s.start_bus()
        s.start_app(binary, QT_QPA_PLATFORM="xcb")
        s.click(s.worksheet, DEAL_BUTTON, BUTTON_SIZE)

From a shell:

    python3 tests/xsession.py with-x [--screen WxHxD] -- COMMAND [ARG...]
        Starts Xvfb (one screen, 1024x768x24 unless --screen says otherwise)
        on a free display, runs COMMAND with DISPLAY set to it, a private
        XDG_RUNTIME_DIR and KOUSUAN_WITH_X=1 (so a script that re-runs
        itself under with-x knows it already has its server), ends the
        server when COMMAND ends and exits with COMMAND's status.
    python3 tests/xsession.py close WINDOW_ID
        Asks a window of $DISPLAY to close as a window manager's close
        button does (WM_DELETE_WINDOW); WINDOW_ID decimal or 0x hex.

Rules every caller gets from here:
- X servers: Xvfb -displayfd with no display number; the server picks a
  free display itself and writes its number once it accepts clients. No
  display ranges, no lock files looked at.
- Processes: every one started here gets SIGKILL from the kernel when the
  test process dies, and a test ends them itself (SIGTERM to the process
  group, SIGKILL after 5 s) when it leaves its session.
- Missing tools: every tool a test needs is a Debian package that
  `scripts/deps.sh test` installs, so a missing one FAILS the test (it
  names the package); it is never a skip. Skipped (exit code 77) is left
  for a case that cannot run here for a reason no package cures.
- xdotool: no --sync on mousemove (it waits for the pointer to move, for
  ever when it is already there); the X server handles a move and the
  click after it in order anyway. --sync only where a test needs the state
  that xdotool waits for (windowfocus).
- Waiting: wait_until(probe, timeout, what) polls a condition; nothing here
  sleeps for a guessed time. A state and its geometry are read together:
  A11y.shown_extents gives extents only when the object showed before and
  after they were read.

Plain python3 with libX11 through ctypes, and Debian's python3-pyatspi.
"""

import ctypes
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import traceback
import zlib

SKIP = 77  # exit code of a case that cannot run here; CTest's SKIP_RETURN_CODE

WORKSHEET_TITLE = "小学整数加减练习"
GAME_TITLE = "Form2"
BOX_TITLE = "kousuan"  # every box is captioned with the program's file name
WORKSHEET_SIZE = (824, 671)
GAME_SIZE = (984, 557)

# The worksheet's design, client coordinates: three columns of ten rows.
LABEL_LEFTS = (40, 288, 560)
EDIT_LEFTS = (167, 415, 687)
PANEL_LEFTS = (230, 478, 750)
LABEL_TOPS = (45, 91, 137, 182, 228, 274, 320, 365, 411, 457)
FIELD_TOPS = (42, 89, 135, 180, 226, 272, 318, 363, 409, 455)
LABEL_SIZE = (121, 17)
EDIT_SIZE = (57, 22)
PANEL_SIZE = (22, 22)
DEAL_BUTTON = (126, 524)
GRADE_BUTTON = (278, 524)
GAME_BUTTON = (507, 604)
BUTTON_SIZE = (75, 25)
SETTING_LEFT = 507
SPEED_FIELD = (SETTING_LEFT, 523)
COUNT_FIELD = (SETTING_LEFT, 550)
TIME_FIELD = (SETTING_LEFT, 577)
SETTING_SIZE = (121, 21)

# The tools used here and by the tests, and the Debian package of each.
PACKAGES = {"Xvfb": "xvfb", "xdotool": "xdotool", "xwininfo": "x11-utils", "dbus-daemon": "dbus-daemon",
            "xrandr": "x11-xserver-utils", "ibus": "ibus", "ibus-daemon": "ibus", "weston": "weston",
            "Xwayland": "xwayland", "valgrind": "valgrind"}

_T0 = time.monotonic()


def log(*parts):
    print("[%7.3f]" % (time.monotonic() - _T0), *parts, flush=True)


class Failure(AssertionError):
    pass


class Skipped(Exception):
    """The case cannot run on this machine for a reason no package cures."""


def check(condition, message):
    if not condition:
        raise Failure(message)


def need(condition, why):
    """A precondition of the test; unmet, the test fails (see the module's rule on missing tools)."""
    check(condition, why)


def need_tools(*names):
    missing = [n for n in names if shutil.which(n) is None]
    need(not missing, "missing tools: %s; install the Debian packages %s (scripts/deps.sh test)"
         % (", ".join(missing), ", ".join(sorted({PACKAGES.get(n, n) for n in missing}))))


def wait_until(probe, timeout, what, interval=0.05):
    """Polls probe() until it gives a true value, which is returned."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        try:
            last = probe()
        except Skipped:
            raise
        except Exception as error:  # an accessible or window that went away meanwhile, a tool not ready
            last = error
        else:
            if last:
                return last
        if time.monotonic() >= deadline:
            raise Failure("timed out after %.1f s waiting for %s (last: %r)" % (timeout, what, last))
        time.sleep(interval)


def answer_of(problem):
    """The answer of a problem text such as "7+12=" or "3-15="."""
    match = re.fullmatch(r"(\d+)([+-])(\d+)=", problem)
    check(match, "not a problem text: %r" % problem)
    a, op, b = int(match.group(1)), match.group(2), int(match.group(3))
    return str(a + b if op == "+" else a - b)


def row_cell(row, lefts, tops):
    """Client position of a worksheet row's control (rows 1..30, ten a column)."""
    return lefts[(row - 1) // 10], tops[(row - 1) % 10]


def indicator_colours(session, ws):
    """The colour inside each of the thirty indicators of the worksheet `ws`
    (a Window), None where it is not one flat colour; and the screenshot."""
    shot = session.screenshot()
    colours = []
    for row in range(1, 31):
        px, py = row_cell(row, PANEL_LEFTS, FIELD_TOPS)
        inside = set(shot.region(ws.x + px + 3, ws.y + py + 3, PANEL_SIZE[0] - 6, PANEL_SIZE[1] - 6))
        colours.append(inside.pop() if len(inside) == 1 else None)
    return colours, shot


def die_with_parent(signal_number=signal.SIGKILL, own_group=True):
    """A preexec_fn: the kernel sends signal_number to the child when this process dies."""
    def setup():
        libc = ctypes.CDLL("libc.so.6", use_errno=True)
        libc.prctl(1, signal_number, 0, 0, 0)  # PR_SET_PDEATHSIG
        if own_group:
            os.setpgrp()
    return setup


def read_line(fd, timeout, alive):
    """One line from a pipe, waiting while alive() holds; b"" when none came."""
    answer = b""
    deadline = time.monotonic() + timeout
    os.set_blocking(fd, False)
    while time.monotonic() < deadline and alive() and not answer.endswith(b"\n"):
        try:
            chunk = os.read(fd, 64)
            if not chunk:
                break
            answer += chunk
        except BlockingIOError:
            time.sleep(0.01)
    return answer.strip()


def launch_xvfb(spawn, screen_args):
    """Starts Xvfb through spawn(argv, pass_fds) on a display the server picks
    itself; returns (":N", proc) once it accepts clients."""
    need_tools("Xvfb")
    read_end, write_end = os.pipe()
    try:
        proc = spawn(["Xvfb", *screen_args, "-nolisten", "tcp", "-noreset", "-displayfd", str(write_end)],
                     (write_end,))
    finally:
        os.close(write_end)
    try:
        number = read_line(read_end, 20, lambda: proc.poll() is None)
    finally:
        os.close(read_end)
    check(number.isdigit() and proc.poll() is None, "Xvfb did not start (exit %s)" % proc.poll())
    return ":" + number.decode(), proc


# ---------------------------------------------------------------- X windows


def xlib():
    """libX11 through ctypes, with the calls used here declared."""
    try:
        x11 = ctypes.CDLL("libX11.so.6")
    except OSError:
        raise Failure("no libX11.so.6; install the Debian package libx11-6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(_XWindowAttributes)]
    x11.XGetImage.restype = ctypes.POINTER(_XImage)
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                              ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(XEvent)]
    return x11


class XClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessage), ("pad", ctypes.c_long * 24)]


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class _XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("pad", ctypes.c_long * 32)]


class _Display:
    """An Xlib connection for the length of a with block."""

    def __init__(self, display):
        self.x11 = xlib()
        self.name = display

    def __enter__(self):
        self.dpy = self.x11.XOpenDisplay(self.name.encode())
        check(self.dpy, "cannot open display %s" % self.name)
        return self.x11, self.dpy

    def __exit__(self, *exc):
        self.x11.XCloseDisplay(self.dpy)
        return False


def send_close(display, window_id):
    """Asks a window to close the way a window manager does: WM_DELETE_WINDOW."""
    with _Display(display) as (x11, dpy):
        event = XEvent()
        msg = event.xclient
        msg.type = 33  # ClientMessage
        msg.window = window_id
        msg.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        msg.format = 32
        msg.l[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        msg.l[1] = 0  # CurrentTime
        check(x11.XSendEvent(dpy, window_id, 0, 0, ctypes.byref(event)), "XSendEvent failed")
        x11.XFlush(dpy)


def grab(display, window=None, box=None):
    """The pixels of a window (the root window by default), or of the part
    box = (x, y, w, h) of it, in one XGetImage: fast enough to catch what
    shows for a fraction of a second. The picture keeps the window's
    coordinates."""
    with _Display(display) as (x11, dpy):
        target = window or x11.XDefaultRootWindow(dpy)
        attributes = _XWindowAttributes()
        check(x11.XGetWindowAttributes(dpy, target, ctypes.byref(attributes)), "no window 0x%x" % target)
        left, top, right, bottom = 0, 0, attributes.width, attributes.height
        if box:
            left, top = max(box[0], 0), max(box[1], 0)
            right, bottom = min(box[0] + box[2], right), min(box[1] + box[3], bottom)
            check(left < right and top < bottom, "%s lies outside the window" % (box,))
        image = x11.XGetImage(dpy, target, left, top, right - left, bottom - top, 0xFFFFFFFF, 2)  # ZPixmap
        check(image, "XGetImage failed")
        img = image.contents
        check(img.bits_per_pixel == 32 and img.byte_order == 0, "unexpected pixel format %d bpp" % img.bits_per_pixel)
        raw = ctypes.string_at(img.data, img.bytes_per_line * img.height)
        w, h, stride = img.width, img.height, img.bytes_per_line
        x11.XFree(img.data)
        x11.XFree(image)
    rgb = bytearray(w * h * 3)
    for y in range(h):
        row = raw[y * stride:y * stride + w * 4]  # B G R x, least significant byte first
        out = y * w * 3
        rgb[out:out + w * 3:3] = row[2::4]
        rgb[out + 1:out + w * 3:3] = row[1::4]
        rgb[out + 2:out + w * 3:3] = row[0::4]
    return Picture(w, h, bytes(rgb), left, top)


class Picture:
    """RGB pixels, row by row, of a box whose corner is (left, top)."""

    def __init__(self, width, height, rgb, left=0, top=0):
        self.width, self.height, self.rgb = width, height, rgb
        self.left, self.top = left, top

    def pixel(self, x, y):
        i = ((y - self.top) * self.width + x - self.left) * 3
        return tuple(self.rgb[i:i + 3])

    def region(self, x, y, w, h):
        """The pixels of a box, row by row."""
        return [self.pixel(x + dx, y + dy) for dy in range(h) for dx in range(w)]

    def colours(self, box):
        """The distinct colours inside box = (x, y, w, h), clipped to the picture."""
        x0, y0, w, h = box
        x0, y0 = x0 - self.left, y0 - self.top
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


# ---------------------------------------------------------------- the session


class Session:
    """A private desktop for one test: use as a context manager and start
    what the test needs (start_xvfb, start_bus, start_app). On a failure the
    screen is saved as failure.png among the artifacts and the program's
    output is printed; the scratch folder is kept then."""

    INPUT_DELAY = "40"  # ms between xdotool's keys
    A11Y = None  # set below

    def __init__(self, name):
        self.name = name
        self.tmp = tempfile.mkdtemp(prefix="kousuan-%s-" % name)
        os.chmod(self.tmp, 0o700)
        root = os.environ.get("KOUSUAN_ARTIFACTS") or os.path.join(os.getcwd(), "test-artifacts")
        self.artifacts = os.path.join(root, name)
        if os.path.isdir(self.artifacts):
            for old in os.listdir(self.artifacts):  # pictures of an earlier run
                if old.endswith(".png"):
                    os.remove(os.path.join(self.artifacts, old))
        self.procs = []
        self.display = None
        self.bus = None
        self.app = None
        self.app_log = None
        self.worksheet = None
        self._a11y = None

    def __enter__(self):
        return self

    def __exit__(self, kind, error, tb):
        failed = kind is not None and not issubclass(kind, Skipped)
        if failed and self.display:
            try:
                path = os.path.join(self.artifacts, "failure.png")
                self.screenshot(path)
                log("screen at failure:", path)
            except Exception as e:
                log("no failure screenshot:", e)
        if failed and self.app is not None:
            # Before the stop below: whether the program had ended by itself.
            rc = self.app.poll()
            log("the program was still running at the failure" if rc is None else
                "the program had ended by itself before the failure, killed by signal %d" % -rc if rc < 0 else
                "the program had ended by itself before the failure, with exit status %d" % rc)
        self.stop_all()
        if failed:
            self.dump_app_log()
            log("logs kept in", self.tmp)
        else:
            shutil.rmtree(self.tmp, ignore_errors=True)
        return False

    # -- processes

    def spawn(self, argv, log_name=None, env=None, **kw):
        """Starts a process in its own group that dies with the test; output goes to tmp/log_name."""
        if "stdout" not in kw:
            kw["stdout"] = open(os.path.join(self.tmp, log_name or (os.path.basename(argv[0]) + ".log")), "w")
            kw.setdefault("stderr", subprocess.STDOUT)
        proc = subprocess.Popen(argv, env=env or self.env(), cwd=self.tmp, preexec_fn=die_with_parent(), **kw)
        self.procs.append(proc)
        return proc

    def run(self, *argv, check_rc=True, timeout=15, env=None):
        """Runs a tool to its end; its standard output."""
        need_tools(argv[0])
        result = subprocess.run(argv, env=env or self.env(), capture_output=True, timeout=timeout)
        if check_rc and result.returncode != 0:
            raise Failure("%s failed: %s" % (" ".join(argv), result.stderr.decode(errors="replace").strip()))
        return result.stdout.decode(errors="replace")

    def stop(self, proc):
        if proc.poll() is None:
            try:
                os.killpg(proc.pid, signal.SIGTERM)  # the process and what it started
            except ProcessLookupError:
                pass
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()

    def stop_all(self):
        for proc in reversed(self.procs):
            self.stop(proc)
        self.procs = []

    def env(self, **overrides):
        """The environment of what runs in the session; an override of None removes a variable."""
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("QT_", "XMODIFIERS", "GTK_IM", "AT_SPI", "DBUS_", "WAYLAND", "XDG_SESSION"))}
        env.update(XDG_RUNTIME_DIR=self.tmp, LC_ALL="C.UTF-8", HOME=self.tmp, NO_AT_BRIDGE="0")
        if self.display:
            env["DISPLAY"] = self.display
        if self.bus:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus
        env.update(overrides)
        return {k: v for k, v in env.items() if v is not None}

    # -- X server and session bus

    def start_xvfb(self, *screen_args):
        """Xvfb on a display it picks itself; screen_args default to one 1024x768 screen."""
        args = list(screen_args) or ["-screen", "0", "1024x768x24"]
        self.display, self.xvfb = launch_xvfb(
            lambda argv, fds: self.spawn(argv, log_name="xvfb.log", pass_fds=fds), args)
        log("Xvfb on", self.display, " ".join(args))

    def start_bus(self):
        """A private session bus, for the accessibility tree and input methods."""
        need_tools("dbus-daemon")
        read_end, write_end = os.pipe()
        try:
            proc = self.spawn(["dbus-daemon", "--session", "--nofork", "--nosyslog",
                               "--print-address=%d" % write_end], log_name="dbus.log", pass_fds=(write_end,))
        finally:
            os.close(write_end)
        try:
            self.bus = read_line(read_end, 20, lambda: proc.poll() is None).decode()
        finally:
            os.close(read_end)
        check(self.bus, "dbus-daemon gave no address")

    # -- the program

    def start_app(self, binary, wait_title=WORKSHEET_TITLE, **env):
        """Starts the program with env added; waits for its worksheet to be mapped unless wait_title is None."""
        self.binary = os.path.abspath(binary)
        self.app = self.spawn([self.binary], log_name="kousuan.log", env=self.env(**env))
        self.app_log = os.path.join(self.tmp, "kousuan.log")
        if wait_title:
            self.worksheet = wait_until(lambda: self.find_window(wait_title, mapped=True), 20,
                                        "the worksheet window to be mapped")
            log("worksheet", self.worksheet)
        return self.app

    def stop_app(self):
        self.stop(self.app)
        self.procs.remove(self.app)
        self.app = None
        self._a11y = None

    def app_output(self):
        with open(self.app_log, errors="replace") as f:
            return f.read()

    def dump_app_log(self):
        try:
            text = self.app_output().strip()
        except (OSError, TypeError):
            return
        if text:
            log("program output:\n  " + "\n  ".join(text.splitlines()))

    def alive(self):
        return self.app is not None and self.app.poll() is None

    def expect_exit(self, seconds, after):
        """Waits for the program to end within `seconds` of `after` (what was
        just done) and checks that it ended well."""
        done = time.monotonic()
        try:
            code = self.app.wait(seconds)
        except subprocess.TimeoutExpired:
            raise Failure("the program still runs %g s after %s" % (seconds, after))
        log("program ended %.3f s after %s, exit code %d" % (time.monotonic() - done, after, code))
        check(code == 0, "exit code %d after %s" % (code, after))

    # -- windows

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

    def boxes(self):
        """Mapped message boxes. The program also owns an unmapped 1x1 window with the same name."""
        return [w for w in self.find_windows(BOX_TITLE, mapped=True) if w.w > 1 and w.h > 1]

    def send_close(self, window):
        """Asks a window to close the way a window manager does: WM_DELETE_WINDOW."""
        send_close(self.display, window.id)

    # -- input

    def xdo(self, *args):
        return self.run("xdotool", *args)

    def key(self, *keys):
        self.xdo("key", "--delay", self.INPUT_DELAY, *keys)

    def type(self, text):
        self.xdo("type", "--delay", self.INPUT_DELAY, "--", text)

    def type_held(self, char, shown, timeout=20):
        """Types one character the keyboard lacks, keeping the key it is put
        on until shown() is true. xdotool maps such a character to a spare
        key, presses it and maps the key back at once; a program that reads
        the key after that (a busy one) looks the key up in the keymap as it
        is then, and the character is lost. Here the key keeps the
        character until the program has shown it."""
        spare = [int(line.split()[1]) for line in self.run("xmodmap", "-pke").splitlines()
                 if line.startswith("keycode") and not line.split("=", 1)[1].strip()]
        if not spare:
            raise Failure("no spare key in the keymap for %r" % char)
        keycode, keysym = spare[-1], "U%04X" % ord(char)
        self.run("xmodmap", "-e", "keycode %d = %s" % (keycode, keysym))
        try:
            self.xdo("key", keysym)
            wait_until(shown, timeout, "the program to show %r" % char)
        finally:
            self.run("xmodmap", "-e", "keycode %d =" % keycode)

    def click(self, window, pos, size=(0, 0)):
        x, y = window.client(pos, size)
        self.xdo("mousemove", str(x), str(y), "click", "1")

    def wait_on_screen(self, window, pos, size, timeout=10):
        """Waits until the screen shows the window's own pixels in the box at
        client position pos, as a pupil sees it before clicking there. A
        compositing window manager may show a new window some time after
        its map (mutter 48 fades it in over about 0.2 s), and a click in
        between may never reach it: under mutter the program got none of
        one such click, neither press nor release."""
        box = (window.x + pos[0], window.y + pos[1]) + tuple(size)

        def shown():
            return grab(self.display, window.id, tuple(pos) + tuple(size)).rgb == grab(self.display, None, box).rgb
        wait_until(shown, timeout, "the screen to show 0x%x at client %s" % (window.id, (pos, size)))

    def set_field(self, window, client_pos, size, text):
        """Types a new text into a line edit: click, select all, type."""
        self.click(window, client_pos, size)
        self.key("ctrl+a", "BackSpace")
        if text:
            self.type(text)

    # -- pictures

    def screenshot(self, path=None, window=None):
        """The screen, or one window's contents; saved as a PNG when a path is given."""
        picture = grab(self.display, window.id if window else None)
        if path:
            picture.save_png(path)
        return picture

    def save(self, picture, name):
        """Keeps a picture among the test's artifacts; its path."""
        path = os.path.join(self.artifacts, name)
        picture.save_png(path)
        log("saved", path)
        return path

    def catch_shown(self, acc, drawn, timeout, window=None, box=None):
        """Takes pictures while acc shows until drawn(picture, extents) holds.
        A picture is of the screen, or of one window, or of only the part
        box(extents) of it (quicker, so more pictures fit in a short show).
        Returns (picture, extents), or None when acc went (or never showed)
        before a picture showed it drawn."""
        a = self.a11y
        deadline = time.monotonic() + timeout
        extents = None
        while time.monotonic() < deadline:
            extents = a.shown_extents(acc)
            if extents is None:
                return None
            picture = grab(self.display, window.id if window else None, box(extents) if box else None)
            if drawn(picture, extents) and a.shown_extents(acc) == extents:
                return picture, extents
        raise Failure("%r showed at %s for %.1f s but was not drawn" % (acc.name, extents, timeout))

    @property
    def a11y(self):
        if self._a11y is None:
            self._a11y = self.A11Y(self)
        return self._a11y


Desktop = Session


class A11y:
    """The program as a screen reader sees it, through AT-SPI."""

    def __init__(self, session):
        try:
            os.environ["DISPLAY"] = session.display
            os.environ["DBUS_SESSION_BUS_ADDRESS"] = session.bus
            os.environ.pop("AT_SPI_BUS_ADDRESS", None)
            import pyatspi  # connects with the environment above
        except ImportError:
            raise Failure("no pyatspi for %s; install the Debian package python3-pyatspi" % sys.executable)
        self.pyatspi = pyatspi
        self.session = session
        self.app = wait_until(self._find_app, 20, "the program in the accessibility tree", interval=0.1)

    @property
    def desktop(self):
        return self.session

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

    def by_place(self, window):
        """A window's children by their place in it: {(client x, client y): accessible}."""
        wx, wy, _, _ = self.extents(window)
        return {(x - wx, y - wy): kid for kid in self.children(window) for x, y, _, _ in [self.extents(kid)]}

    def extents(self, acc):
        e = acc.queryComponent().getExtents(self.pyatspi.DESKTOP_COORDS)
        return e.x, e.y, e.width, e.height

    def showing(self, acc):
        return acc.getState().contains(self.pyatspi.STATE_SHOWING)

    def shown_extents(self, acc):
        """acc's extents when it showed both before and after they were read
        and they are not empty; otherwise None. The two calls are separate
        round trips, so a state read alone says nothing of the extents."""
        if not self.showing(acc):
            return None
        extents = self.extents(acc)
        if extents[2] <= 0 or extents[3] <= 0 or not self.showing(acc):
            return None
        return extents

    def text(self, acc):
        """The text of a text object, or the name of anything else."""
        try:
            return acc.queryText().getText(0, -1)
        except NotImplementedError:
            return acc.name

    def set_text(self, acc, text):
        check(acc.queryEditableText().setTextContents(text), "setTextContents refused")

    def press(self, acc):
        action = acc.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        check("Press" in names or "press" in names, "%r offers no press action: %s" % (acc.name, names))
        check(action.doAction(names.index("Press" if "Press" in names else "press")), "press refused")

    def labelled_by(self, acc):
        """Names of the accessibles that label this one (the LABELLED_BY relation)."""
        names = []
        for relation in acc.getRelationSet():
            if relation.getRelationType() == self.pyatspi.RELATION_LABELLED_BY:
                names += [relation.getTarget(i).name for i in range(relation.getNTargets())]
        return names

    def focused(self, acc):
        return acc.getState().contains(self.pyatspi.STATE_FOCUSED)

    def listen(self, *kinds):
        """Listens for events as a screen reader does. While anyone listens,
        Qt holds every key press back, asks the accessibility registry whether
        a listener takes it, and delivers it again afterwards."""
        self.events = []

        def record(event):
            try:
                name = event.source.name
            except Exception:  # gone meanwhile
                name = None
            self.events.append((event.type, name, event.detail1))

        self._listener = record
        self.pyatspi.Registry.registerEventListener(record, *kinds)

    def wait_event(self, match, timeout, what):
        """Dispatches events until one matches match(type, source name, detail1)."""
        from gi.repository import GLib
        context = GLib.MainContext.default()

        def seen():
            while context.pending():
                context.iteration(False)
            return [e for e in self.events if match(*e)]
        return wait_until(seen, timeout, what, interval=0.01)


Session.A11Y = A11y


def report(test):
    """Runs test() and logs the outcome; returns the exit code: 0 passed,
    1 failed, SKIP when the case cannot run here."""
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


def main(cases):
    """Runs one case, cases[argv[1]](binary), with the program given as argv[2].
    Exit code 0 passed, 1 failed, 77 skipped."""
    if len(sys.argv) != 3 or sys.argv[1] not in cases:
        print("usage: %s {%s} path/to/kousuan" % (sys.argv[0], "|".join(cases)), file=sys.stderr)
        return 2
    return report(lambda: cases[sys.argv[1]](sys.argv[2]))


# ---------------------------------------------------------------- command line


def with_x(argv):
    screen = "1024x768x24"
    if argv[:1] == ["--screen"] and len(argv) >= 2:
        screen, argv = argv[1], argv[2:]
    if argv[:1] != ["--"] or len(argv) < 2:
        print("usage: xsession.py with-x [--screen WxHxD] -- COMMAND [ARG...]", file=sys.stderr)
        return 2
    runtime = tempfile.mkdtemp(prefix="kousuan-with-x-")
    xvfb_log = open(os.path.join(runtime, "xvfb.log"), "w")
    try:
        display, xvfb = launch_xvfb(lambda args, fds: subprocess.Popen(
            args, pass_fds=fds, stdout=xvfb_log, stderr=subprocess.STDOUT, preexec_fn=die_with_parent()),
            ["-screen", "0", screen])
    except Failure as why:
        print("xsession.py with-x: %s" % why, file=sys.stderr)
        return 2
    env = dict(os.environ, DISPLAY=display, XDG_RUNTIME_DIR=runtime, KOUSUAN_WITH_X="1")
    env.pop("WAYLAND_DISPLAY", None)
    command = subprocess.Popen(argv[1:], env=env, preexec_fn=die_with_parent(signal.SIGTERM, own_group=False))
    # A TERM or INT for this process goes on to the command; the server ends after it.
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, lambda sig, frame: command.send_signal(sig))
    status = command.wait()
    xvfb.terminate()
    try:
        xvfb.wait(5)
    except subprocess.TimeoutExpired:
        xvfb.kill()
        xvfb.wait()
    shutil.rmtree(runtime, ignore_errors=True)
    return status if status >= 0 else 128 - status


def cli(argv):
    if argv[:1] == ["with-x"]:
        return with_x(argv[1:])
    if argv[:1] == ["close"] and len(argv) == 2:
        send_close(os.environ.get("DISPLAY", ""), int(argv[1], 0))
        return 0
    print(__doc__.split("From a shell:")[1].split("Rules")[0], file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(cli(sys.argv[1:]))

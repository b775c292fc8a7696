"""Runs the real program on a private desktop: an X server (Xvfb, or the X
display of a headless Wayland compositor), a session bus with the
accessibility registry, input methods where a test asks for them.

Every process started here dies with the test (the kernel sends SIGKILL to
the children when their parent goes), and a test ends them itself first.
A test that lacks a tool exits with SKIP (77), which CTest reports as skipped.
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

SKIP = 77

WORKSHEET_TITLE = "小学整数加减练习"
GAME_TITLE = "Form2"
WORKSHEET_SIZE = (824, 671)
GAME_SIZE = (984, 557)

# Client positions of the worksheet's buttons (75x25).
DEAL_BUTTON = (126, 524)
GRADE_BUTTON = (278, 524)
GAME_BUTTON = (507, 604)
BUTTON_SIZE = (75, 25)


class Failure(AssertionError):
    pass


class Skipped(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def need(condition, why):
    if not condition:
        raise Skipped(why)


def need_tools(*names):
    missing = [n for n in names if shutil.which(n) is None]
    need(not missing, "missing tools: " + ", ".join(missing))


_T0 = time.monotonic()


def log(*parts):
    print("[%7.3f]" % (time.monotonic() - _T0), *parts, flush=True)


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


def answer_of(problem):
    """The answer of a problem text such as "7+12=" or "3-15="."""
    match = re.fullmatch(r"(\d+)([+-])(\d+)=", problem)
    check(match, "not a problem text: %r" % problem)
    a, op, b = int(match.group(1)), match.group(2), int(match.group(3))
    return str(a + b if op == "+" else a - b)


def _die_with_parent():
    libc = ctypes.CDLL("libc.so.6", use_errno=True)
    libc.prctl(1, signal.SIGKILL, 0, 0, 0)  # PR_SET_PDEATHSIG
    os.setpgrp()


def _display_numbers():
    first, _, last = os.environ.get("KOUSUAN_DESKTOP_DISPLAYS", "150-199").partition("-")
    return range(int(first), int(last or first) + 1)


def display_taken(number):
    return os.path.exists("/tmp/.X%d-lock" % number) or os.path.exists("/tmp/.X11-unix/X%d" % number)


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


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class _XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("pad", ctypes.c_long * 32)]


def grab(display, window=None):
    """The pixels of a window (the root window by default) in one XGetImage:
    fast enough to catch what shows for a fraction of a second."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(_XWindowAttributes)]
    x11.XGetImage.restype = ctypes.POINTER(_XImage)
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                              ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x11.XOpenDisplay(display.encode())
    check(dpy, "cannot open display " + display)
    try:
        target = window or x11.XDefaultRootWindow(dpy)
        attributes = _XWindowAttributes()
        check(x11.XGetWindowAttributes(dpy, target, ctypes.byref(attributes)), "no window 0x%x" % target)
        image = x11.XGetImage(dpy, target, 0, 0, attributes.width, attributes.height, 0xFFFFFFFF, 2)  # ZPixmap
        check(image, "XGetImage failed")
        img = image.contents
        check(img.bits_per_pixel == 32 and img.byte_order == 0, "unexpected pixel format %d bpp" % img.bits_per_pixel)
        raw = ctypes.string_at(img.data, img.bytes_per_line * img.height)
        w, h, stride = img.width, img.height, img.bytes_per_line
        x11.XFree(img.data)
        x11.XFree(image)
    finally:
        x11.XCloseDisplay(dpy)
    rgb = bytearray(w * h * 3)
    for y in range(h):
        row = raw[y * stride:y * stride + w * 4]  # B G R x, least significant byte first
        out = y * w * 3
        rgb[out:out + w * 3:3] = row[2::4]
        rgb[out + 1:out + w * 3:3] = row[1::4]
        rgb[out + 2:out + w * 3:3] = row[0::4]
    return Picture(w, h, bytes(rgb))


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


class Desktop:
    """A private desktop. Use as a context manager; start what the test needs."""

    def __init__(self, name):
        self.name = name
        self.tmp = tempfile.mkdtemp(prefix="kousuan-desktop-")
        os.chmod(self.tmp, 0o700)
        self.procs = []
        self.display = None
        self.bus = None
        self.app = None
        self._a11y = None

    def __enter__(self):
        return self

    def __exit__(self, kind, error, tb):
        if kind is not None and kind is not Skipped and self.display:
            try:
                path = os.path.join(self.tmp, "failure.png")
                self.screenshot(path)
                log("screen at failure:", path)
            except Exception as e:
                log("no failure screenshot:", e)
        self.stop_all()
        if kind is not None and kind is not Skipped:
            self.dump_app_log()
            log("logs kept in", self.tmp)
        else:
            shutil.rmtree(self.tmp, ignore_errors=True)
        return False

    # -- processes

    def spawn(self, argv, log_name=None, env=None, **kw):
        out = open(os.path.join(self.tmp, log_name or (os.path.basename(argv[0]) + ".log")), "w")
        kw.setdefault("stdout", out)
        kw.setdefault("stderr", subprocess.STDOUT)
        proc = subprocess.Popen(argv, preexec_fn=_die_with_parent, env=env or self.env(), cwd=self.tmp, **kw)
        self.procs.append(proc)
        return proc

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
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("QT_", "XMODIFIERS", "GTK_IM", "AT_SPI", "DBUS_", "WAYLAND", "XDG_SESSION"))}
        env.update(XDG_RUNTIME_DIR=self.tmp, LC_ALL="C.UTF-8", HOME=self.tmp, NO_AT_BRIDGE="0")
        if self.display:
            env["DISPLAY"] = self.display
        if self.bus:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus
        env.update(overrides)
        return {k: v for k, v in env.items() if v is not None}

    # -- X server

    def start_xvfb(self, *screen_args):
        """Xvfb on the first free display of the range; screen_args default to one 1024x768 screen."""
        need_tools("Xvfb")
        args = list(screen_args) or ["-screen", "0", "1024x768x24"]
        for number in _display_numbers():
            if display_taken(number):
                continue
            read_end, write_end = os.pipe()
            proc = self.spawn(["Xvfb", ":%d" % number, *args, "-nolisten", "tcp", "-noreset",
                               "-displayfd", str(write_end)], log_name="xvfb.log", pass_fds=(write_end,))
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
                log("Xvfb on", self.display, " ".join(args))
                return
            self.stop(proc)
            self.procs.remove(proc)  # taken meanwhile: the next one
        raise Failure("no free X display in %s" % os.environ.get("KOUSUAN_DESKTOP_DISPLAYS", "150-199"))

    # -- session bus

    def start_bus(self):
        need_tools("dbus-daemon")
        read_end, write_end = os.pipe()
        self.spawn(["dbus-daemon", "--session", "--nofork", "--nosyslog", "--print-address=%d" % write_end],
                   log_name="dbus.log", pass_fds=(write_end,))
        os.close(write_end)
        with os.fdopen(read_end, "rb") as pipe:
            self.bus = pipe.readline().decode().strip()
        check(self.bus, "dbus-daemon gave no address")

    # -- the program

    def start_app(self, binary, wait_title=WORKSHEET_TITLE, **env):
        self.binary = os.path.abspath(binary)
        self.app_log = os.path.join(self.tmp, "kousuan.log")
        self.app = self.spawn([self.binary], log_name="kousuan.log", stdout=open(self.app_log, "w"),
                              stderr=subprocess.STDOUT, env=self.env(**env))
        if wait_title:
            self.worksheet = wait_until(lambda: self.find_window(wait_title, mapped=True), 20,
                                        "the worksheet window to be mapped")
            log("worksheet", self.worksheet)
        return self.app

    def app_output(self):
        with open(self.app_log, errors="replace") as f:
            return f.read()

    def dump_app_log(self):
        try:
            text = self.app_output().strip()
        except (OSError, AttributeError):
            return
        if text:
            log("program output:\n  " + "\n  ".join(text.splitlines()))

    def alive(self):
        return self.app is not None and self.app.poll() is None

    # -- X tools

    def run(self, *argv, check_rc=True, timeout=15, env=None):
        result = subprocess.run(argv, env=env or self.env(), capture_output=True, timeout=timeout)
        if check_rc and result.returncode != 0:
            raise Failure("%s failed: %s" % (" ".join(argv), result.stderr.decode(errors="replace").strip()))
        return result.stdout.decode(errors="replace")

    def windows(self):
        """Top-level windows in stacking order, bottom first."""
        out = self.run("xwininfo", "-root", "-children")
        result = []
        for line in out.splitlines():
            match = _CHILD_LINE.match(line)
            if not match:
                continue
            wid = int(match.group(1), 16)
            info = self.run("xwininfo", "-id", hex(wid), check_rc=False)
            if "Absolute upper-left X" not in info:
                continue  # gone meanwhile
            field = lambda label: int(re.search(label + r":\s+(-?\d+)", info).group(1))
            result.append(Window(wid, match.group(2), field("Absolute upper-left X"), field("Absolute upper-left Y"),
                                 field("Width"), field("Height"), "IsViewable" in info))
        return result

    def find_windows(self, title, mapped=None):
        return [w for w in self.windows() if w.name == title and (mapped is None or w.mapped == mapped)]

    def find_window(self, title, mapped=None):
        found = self.find_windows(title, mapped)
        return found[0] if len(found) == 1 else None

    def xdo(self, *args):
        return self.run("xdotool", *args)

    def click(self, window, pos, size=(0, 0)):
        x, y = window.client(pos, size)
        self.xdo("mousemove", "--sync", str(x), str(y), "click", "1")

    def key(self, *keys):
        self.xdo("key", "--delay", "40", *keys)

    def type(self, text):
        self.xdo("type", "--delay", "40", "--", text)

    def screenshot(self, path, window=None):
        """Saves the screen, or one window's contents, as a PNG; returns the picture."""
        picture = grab(self.display, window.id if window else None)
        picture.save_png(path)
        return picture

    def stop_app(self):
        self.stop(self.app)
        self.procs.remove(self.app)
        self.app = None
        self._a11y = None

    # -- accessibility

    @property
    def a11y(self):
        if self._a11y is None:
            self._a11y = A11y(self)
        return self._a11y


class A11y:
    """The program as a screen reader sees it, through AT-SPI."""

    def __init__(self, desktop):
        try:
            os.environ["DISPLAY"] = desktop.display
            os.environ["DBUS_SESSION_BUS_ADDRESS"] = desktop.bus
            os.environ.pop("AT_SPI_BUS_ADDRESS", None)
            import pyatspi  # connects with the environment above
        except ImportError:
            raise Skipped("python3-pyatspi is not installed for %s" % sys.executable)
        self.pyatspi = pyatspi
        self.desktop = desktop
        self.app = wait_until(self._find_app, 20, "the program in the AT-SPI registry", interval=0.1)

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

    def _find_app(self):
        registry = self.pyatspi.Registry.getDesktop(0)
        for i in range(registry.childCount):
            app = registry.getChildAtIndex(i)
            if app is not None and app.get_process_id() == self.desktop.app.pid:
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

    def text(self, acc):
        return acc.queryText().getText(0, -1)

    def set_text(self, acc, text):
        check(acc.queryEditableText().setTextContents(text), "setTextContents refused")

    def press(self, acc):
        action = acc.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        check("Press" in names or "press" in names, "%r offers no press action: %s" % (acc.name, names))
        check(action.doAction(names.index("Press" if "Press" in names else "press")), "press refused")

    def extents(self, acc):
        e = acc.queryComponent().getExtents(self.pyatspi.DESKTOP_COORDS)
        return e.x, e.y, e.width, e.height

    def labelled_by(self, acc):
        """Names of the accessibles that label this one (the LABELLED_BY relation)."""
        names = []
        for relation in acc.getRelationSet():
            if relation.getRelationType() == self.pyatspi.RELATION_LABELLED_BY:
                names += [relation.getTarget(i).name for i in range(relation.getNTargets())]
        return names

    def descendants(self, acc):
        for kid in self.children(acc):
            yield kid
            yield from self.descendants(kid)

    def focused(self, acc):
        return acc.getState().contains(self.pyatspi.STATE_FOCUSED)

    def showing(self, acc):
        return acc.getState().contains(self.pyatspi.STATE_SHOWING)


def main(cases):
    """Runs one case, cases[argv[1]](binary), with the program given as argv[2].
    Exit code 0 passed, 1 failed, 77 skipped."""
    if len(sys.argv) != 3 or sys.argv[1] not in cases:
        print("usage: %s {%s} path/to/kousuan" % (sys.argv[0], "|".join(cases)), file=sys.stderr)
        return 2
    try:
        cases[sys.argv[1]](sys.argv[2])
    except Skipped as why:
        log("SKIP:", why)
        return SKIP
    except Exception as failure:
        log("FAIL:", failure)
        traceback.print_exc()
        return 1
    log("PASS")
    return 0

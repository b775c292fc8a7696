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
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import xsession  # noqa: E402  (tests/xsession.py: what these tests share with tests/e2e)
from xsession import (BUTTON_SIZE, DEAL_BUTTON, GAME_BUTTON, GAME_TITLE, GRADE_BUTTON, SKIP,  # noqa: E402,F401
                      WORKSHEET_TITLE, Failure, Picture, Skipped, Window, check, log, wait_until)

WORKSHEET_SIZE = (824, 671)
GAME_SIZE = (984, 557)


def need(condition, why):
    if not condition:
        raise Skipped(why)


def need_tools(*names):
    missing = [n for n in names if shutil.which(n) is None]
    need(not missing, "missing tools: " + ", ".join(missing))


def answer_of(problem):
    """The answer of a problem text such as "7+12=" or "3-15="."""
    match = re.fullmatch(r"(\d+)([+-])(\d+)=", problem)
    check(match, "not a problem text: %r" % problem)
    a, op, b = int(match.group(1)), match.group(2), int(match.group(3))
    return str(a + b if op == "+" else a - b)


def display_taken(number):
    return os.path.exists("/tmp/.X%d-lock" % number) or os.path.exists("/tmp/.X11-unix/X%d" % number)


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
    x11 = xsession.xlib()
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(_XWindowAttributes)]
    x11.XGetImage.restype = ctypes.POINTER(_XImage)
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                              ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x11.XFree.argtypes = [ctypes.c_void_p]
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


class Desktop(xsession.XSession):
    """A private desktop. Use as a context manager; start what the test needs."""

    INPUT_DELAY = "40"

    def __init__(self, name):
        self.name = name
        super().__init__("kousuan-desktop-")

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
        return self._spawn(argv, env=env or self.env(), cwd=self.tmp, **kw)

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

        def discard(proc):
            self.stop(proc)
            self.procs.remove(proc)

        self.display, _ = xsession.start_xvfb(
            "KOUSUAN_DESKTOP_DISPLAYS", "150-199", display_taken,
            lambda argv, number, fd: self.spawn(argv, log_name="xvfb.log", pass_fds=(fd,)), discard, args)
        log("Xvfb on", self.display, " ".join(args))

    # -- session bus

    def start_bus(self):
        need_tools("dbus-daemon")
        self.bus = xsession.start_bus(lambda argv, fd: self.spawn(argv, log_name="dbus.log", pass_fds=(fd,)))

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

    def click(self, window, pos, size=(0, 0)):
        x, y = window.client(pos, size)
        self.xdo("mousemove", "--sync", str(x), str(y), "click", "1")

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


class A11y(xsession.A11y):
    """The program as a screen reader sees it, through AT-SPI."""

    @property
    def desktop(self):
        return self.session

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

    def text(self, acc):
        return acc.queryText().getText(0, -1)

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


Desktop.A11Y = A11y


def main(cases):
    """Runs one case, cases[argv[1]](binary), with the program given as argv[2].
    Exit code 0 passed, 1 failed, 77 skipped."""
    if len(sys.argv) != 3 or sys.argv[1] not in cases:
        print("usage: %s {%s} path/to/kousuan" % (sys.argv[0], "|".join(cases)), file=sys.stderr)
        return 2
    return xsession.report(lambda: cases[sys.argv[1]](sys.argv[2]))

#!/usr/bin/python3
"""The program under a real X11 window manager, started on the test's own
Xvfb before the program (and, as further setups, with none at all, and with
a root that claims a window manager that never answers a frame request).

Checked, with expected and actual figures in the log:
- the worksheet, the game window (first start and later ones), the
  end-of-game box and the error report stand where centring by their outer
  size puts them: the client area plus the frame the window manager draws
  (_NET_FRAME_EXTENTS);
- a problem answered right in the first game lies at the game window's
  outer height, frame included;
- the game window is transient for the worksheet and marked skip-taskbar and
  skip-pager, so a panel lists one entry;
- clicking the worksheet leaves the game in front of it, and digits typed
  with the worksheet focused reach the game's typed answer;
- minimising the worksheet hides the game too, where the window manager
  offers minimising it;
- the window manager's close hides the game, and the next start shows it
  centred anew; its close on the worksheet during a game ends the program
  within 2 s;
- (the "-late" setups) a window manager stopped while the error report asks
  for its frame, so the program gives up waiting and shows the box by its
  client size; once it runs again it answers the old question, then places
  the box by its own rule: the box still ends centred.
"""

import ctypes
import os
import re
import select
import signal
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "desktop"))
from desktop import (BUTTON_SIZE, GAME_BUTTON, GAME_SIZE, GAME_TITLE, WORKSHEET_SIZE, WORKSHEET_TITLE,  # noqa: E402
                     Desktop, Window, answer_of, check, log, main, need_tools, wait_until)
import xsession  # noqa: E402  (tests/xsession.py, on the path once desktop is imported)

SCREEN = (1024, 768)
# The program's deadline for a frame answer, and what its own wait may differ
# from it by: the two hundredths the log rounds each figure to, and the few
# instructions between waking past the deadline and reading the clock at the
# end (1 ms leaves room for the rare preemption between those two reads).
PATIENCE_MS = 50
ROUNDING_MS = 0.02
AFTER_WAKING_MS = 1.0
# Wall time of the whole question, connection included: a loose outer bound.
# Up to 101.6 ms was measured on a two-core machine at a load average of 20
# beside two busy loops.
WALL_BOUND_MS = 250
BOX_TITLE = "kousuan"  # boxes carry the program file's name
SPEED_FIELD = (507, 523)
COUNT_FIELD = (507, 550)
TIME_FIELD = (507, 577)
APP_ENV = dict(QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1",
               QT_LOGGING_RULES="kousuan.x11.debug=true;kousuan.show.debug=true")
# What the program logs of each show: from its show() call to its map
# request, how long its thread ran and how long it was ready to run without
# a processor in that time.
_SHOWN = re.compile(r"window (0x[0-9a-f]+): map requested (\d+) ms after show\(\), (\d+) ms of them running, "
                    r"(\d+) ms ready to run")
# The most a show may take the program up to its map request, on any window
# manager or none. Measured over 90 shows (three runs of every setup, load
# average 13-18 on two cores): the game window's first show 26-249 ms (its
# polish and first layout), the boxes 4-164 ms, the worksheet 1-28 ms, later
# game shows 0-22 ms; KWin's run at most 79 ms. Held against the time the
# program's thread ran: the rest is waiting, for a processor or on X round
# trips, and a starved X server answers late (the end-of-game box under
# mutter at load 13: 751 ms, 79 ms of them ready to run). Its one wait for
# the window manager is held to its 50 ms by the silent setup.
SHOW_TO_MAP_MS = 500
# A show that takes longer than this hangs, however busy the machine.
SHOW_HANGS_MS = 5000

# How each window manager is started on a display of its own.
WINDOW_MANAGERS = {
    "openbox": ["openbox", "--sm-disable"],
    "xfwm4": ["xfwm4", "--compositor=off", "--sm-client-disable"],
    "mutter": ["mutter", "--x11", "--replace", "--sm-disable"],
    # KWin, and its forks ukui-kwin and deepin-kwin on the UKUI and DDE
    # desktops, answers no frame request: its frame is known only after
    # the map.
    "kwin": ["kwin_x11", "--replace"],
}


_HEX = re.compile(r"0x[0-9a-f]+")
_GEOMETRY = {"x": r"Absolute upper-left X:\s+(-?\d+)", "y": r"Absolute upper-left Y:\s+(-?\d+)",
             "w": r"Width:\s+(\d+)", "h": r"Height:\s+(\d+)"}


def centred(size):
    return (SCREEN[0] - size[0]) // 2, (SCREEN[1] - size[1]) // 2


class Placed:
    """A client window as the window manager keeps it: its client rectangle
    and map state (read in one query) and its frame extents."""

    def __init__(self, window, extents):
        self.window = window
        self.extents = extents  # left, right, top, bottom

    @property
    def outer(self):
        left, right, top, bottom = self.extents
        w = self.window
        return w.x - left, w.y - top, w.w + left + right, w.h + top + bottom

    def __repr__(self):
        return "%r frame %s outer %dx%d+%d+%d" % (self.window, self.extents, self.outer[2], self.outer[3],
                                                   self.outer[0], self.outer[1])


class _XMapEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong), ("window", ctypes.c_ulong),
                ("override_redirect", ctypes.c_int)]


class _AnyEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xmap", _XMapEvent), ("pad", ctypes.c_long * 24)]


class MapWatch:
    """When each top-level window (a frame, or a client where nothing
    frames it) was mapped, heard from the X server on a connection of the
    test's own, to the millisecond."""

    MAP_NOTIFY, SUBSTRUCTURE_NOTIFY = 19, 1 << 19

    def __init__(self, display):
        self.x11 = xsession.xlib()
        x11 = self.x11
        x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_AnyEvent)]
        x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p),
                                   ctypes.POINTER(ctypes.c_uint)]
        self.maps = []  # (monotonic time, window)
        self.lock = threading.Lock()
        self.events = x11.XOpenDisplay(display.encode())
        self.queries = x11.XOpenDisplay(display.encode())
        check(self.events and self.queries, "cannot open display " + display)
        self.root = x11.XDefaultRootWindow(self.events)
        x11.XSelectInput(self.events, self.root, self.SUBSTRUCTURE_NOTIFY)
        x11.XFlush(self.events)
        x11.XPending.argtypes = [ctypes.c_void_p]
        x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self._listen, daemon=True)
        self.thread.start()

    def _listen(self):
        event = _AnyEvent()
        fd = self.x11.XConnectionNumber(self.events)
        while not self.stopping.is_set():
            if not self.x11.XPending(self.events):
                select.select([fd], [], [], 0.05)
                continue
            self.x11.XNextEvent(self.events, ctypes.byref(event))
            if event.type == self.MAP_NOTIFY:
                with self.lock:
                    self.maps.append((time.monotonic(), event.xmap.window))

    def close(self):
        """Before the X server goes: Xlib ends the process when a
        connection it holds is broken."""
        self.stopping.set()
        self.thread.join()
        self.x11.XCloseDisplay(self.events)
        self.x11.XCloseDisplay(self.queries)

    def top_level(self, window):
        """The root's child that holds `window` (its frame, if it has one)."""
        root, parent, children, count = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p(), ctypes.c_uint()
        while True:
            if not self.x11.XQueryTree(self.queries, window, ctypes.byref(root), ctypes.byref(parent),
                                       ctypes.byref(children), ctypes.byref(count)):
                return window
            if children:
                self.x11.XFree(children)
            if parent.value in (0, root.value):
                return window
            window = parent.value

    def mapped_after(self, window, since):
        """Seconds from `since` to the first map of the window's top level
        after it, or None."""
        top = self.top_level(window)
        with self.lock:
            times = [t for t, w in self.maps if w == top and t >= since]
        return times[0] - since if times else None


class WmDesktop(Desktop):
    """A desktop that may run a window manager; windows are found as the
    window manager's clients (_NET_CLIENT_LIST), not as the root's children."""

    wm = None
    maps = None
    shows_seen = None

    def watch_maps(self):
        self.maps = MapWatch(self.display)

    def __exit__(self, *exc):
        if self.maps:
            self.maps.close()
            self.maps = None
        return super().__exit__(*exc)

    def log_map(self, placed, what, since, event):
        """Logs the time from the event that opened a window to its map."""
        took = self.maps.mapped_after(placed.window.id, since)
        if took is None:
            log("%s: already shown before the %s" % (what, event))
        else:
            log("%s: mapped %.0f ms after the %s" % (what, took * 1000, event))
            self.show_time(placed, what)
        return took

    def show_time(self, placed, what):
        """The program's own time from its show() call to its map request,
        for the window's latest map, as the program logs it: the part of the
        time to the map that the window manager has no share in."""
        wid = placed.window.id
        self.shows_seen = self.shows_seen or {}
        seen = self.shows_seen.get(wid, 0)

        def shown():
            found = [(int(ms), int(running), int(queued)) for window, ms, running, queued
                     in _SHOWN.findall(self.app_output()) if int(window, 16) == wid]
            return found[seen:] or None
        found = wait_until(shown, 5, "the program's show time for the " + what)
        self.shows_seen[wid] = seen + len(found)
        took, running, queued = found[-1]
        log("%s: map requested %d ms after the program's show(); it ran %d ms and waited %d ms for a processor"
            % (what, took, running, queued))
        check(running <= SHOW_TO_MAP_MS, "the %s took the program %d ms of processor time from its show() to its "
              "map request, more than %d" % (what, running, SHOW_TO_MAP_MS))
        check(took <= SHOW_HANGS_MS, "the %s took %d ms from its show() to its map request" % (what, took))
        return took

    def start_wm(self, name):
        need_tools(WINDOW_MANAGERS[name][0], "xprop", "wmctrl")
        self.wm = name
        self.wm_process = self.spawn(WINDOW_MANAGERS[name], log_name=name + ".log", env=self.env(XDG_CURRENT_DESKTOP=None))
        started = time.monotonic()
        wm = wait_until(self.wm_name, 20, name + " to manage the display")
        log("window manager %r ready after %.2f s" % (wm, time.monotonic() - started))
        if "_NET_REQUEST_FRAME_EXTENTS" not in self.run("xprop", "-root", "_NET_SUPPORTED", check_rc=False):
            log("%s does not list _NET_REQUEST_FRAME_EXTENTS" % name)
            return
        # Up and running as on a desktop where it has run for a while: its
        # first frame estimate (themes loaded and all) is behind it.
        log("%s answers a frame request for an unmapped window with %s after %.0f ms"
            % ((name,) + self.frame_request()))

    def fake_silent_wm(self):
        """Makes the root say a window manager runs that answers frame
        requests, with none running: every request goes unanswered."""
        x11 = xsession.xlib()
        x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong,
                                        ctypes.c_int, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
        dpy = x11.XOpenDisplay(self.display.encode())
        check(dpy, "cannot open display " + self.display)
        try:
            root = x11.XDefaultRootWindow(dpy)
            xa_atom, xa_window, replace = 4, 33, 0
            # The root itself is the check window: it names itself.
            check_window = (ctypes.c_ulong * 1)(root)
            x11.XChangeProperty(dpy, root, x11.XInternAtom(dpy, b"_NET_SUPPORTING_WM_CHECK", 0), xa_window, 32,
                                replace, check_window, 1)
            supported = (ctypes.c_ulong * 1)(x11.XInternAtom(dpy, b"_NET_REQUEST_FRAME_EXTENTS", 0))
            x11.XChangeProperty(dpy, root, x11.XInternAtom(dpy, b"_NET_SUPPORTED", 0), xa_atom, 32, replace,
                                supported, 1)
            x11.XFlush(dpy)
        finally:
            x11.XCloseDisplay(dpy)

    def frame_request(self):
        """Asks the window manager for the frame of a fresh unmapped window,
        as the program does; returns the extents and the time they took."""
        x11 = xsession.xlib()
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XCreateSimpleWindow.restype = ctypes.c_ulong
        x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 + [ctypes.c_uint] * 3 \
            + [ctypes.c_ulong] * 2
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        dpy = x11.XOpenDisplay(self.display.encode())
        check(dpy, "cannot open display " + self.display)
        try:
            root = x11.XDefaultRootWindow(dpy)
            window = x11.XCreateSimpleWindow(dpy, root, 0, 0, 200, 100, 0, 0, 0)
            event = xsession.XEvent()
            event.xclient.type = 33  # ClientMessage
            event.xclient.window = window
            event.xclient.message_type = x11.XInternAtom(dpy, b"_NET_REQUEST_FRAME_EXTENTS", 0)
            event.xclient.format = 32
            asked = time.monotonic()
            sent = []

            def answer():
                # A window manager that has just named itself may not yet
                # take requests on the root window; one sent then is lost.
                if not sent or time.monotonic() - sent[-1] > 0.25:
                    x11.XSendEvent(dpy, root, 0, 0x180000, ctypes.byref(event))  # SubstructureRedirect|Notify
                    x11.XFlush(dpy)
                    sent.append(time.monotonic())
                return self.extents(window)
            extents = wait_until(answer, 10, "the frame estimate for an unmapped window", interval=0.005)
            took = (time.monotonic() - asked) * 1000
            if len(sent) > 1:
                log("the window manager answered the request sent %.0f ms after the first (%d sent)"
                    % ((sent[-1] - asked) * 1000, len(sent)))
            x11.XDestroyWindow(dpy, window)
        finally:
            x11.XCloseDisplay(dpy)
        return extents, took

    def wm_name(self):
        """The name the running window manager gives itself, or None."""
        check_window = self.ids(self.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check_rc=False))
        if not check_window:
            return None
        out = self.run("xprop", "-id", hex(check_window[0]), "_NET_SUPPORTING_WM_CHECK", "_NET_WM_NAME",
                       check_rc=False)
        if self.ids(out.split("\n")[0]) != check_window:
            return None
        name = re.search(r'_NET_WM_NAME\(\w+\) = "(.*)"', out)
        return name.group(1) if name else "?"

    @staticmethod
    def ids(text):
        return [int(h, 16) for h in _HEX.findall(text)]

    def root_ids(self, prop):
        return self.ids(self.run("xprop", "-root", prop, check_rc=False).partition("#")[2])

    def info(self, wid):
        """The client window's place, size, name and map state in one query."""
        out = self.run("xwininfo", "-id", hex(wid), check_rc=False)
        if "Absolute upper-left X" not in out:
            return None
        name = re.search(r'xwininfo: Window id: 0x[0-9a-f]+ "(.*)"$', out, re.M)
        g = {k: int(re.search(v, out).group(1)) for k, v in _GEOMETRY.items()}
        return Window(wid, name.group(1) if name else None, g["x"], g["y"], g["w"], g["h"], "IsViewable" in out)

    def clients(self):
        if self.wm:
            found = [self.info(wid) for wid in self.root_ids("_NET_CLIENT_LIST")]
            return [w for w in found if w]
        return self.windows()

    def client(self, title, mapped=True):
        found = [w for w in self.clients() if w.name == title and (mapped is None or w.mapped == mapped)]
        return found[0] if len(found) == 1 else None

    def extents(self, wid):
        out = self.run("xprop", "-id", hex(wid), "_NET_FRAME_EXTENTS", check_rc=False)
        values = re.search(r"= (\d+), (\d+), (\d+), (\d+)", out)
        return tuple(int(v) for v in values.groups()) if values else None

    def placed(self, title, what, timeout=10):
        """The mapped client titled `title`, once the window manager has framed it."""
        def probe():
            w = self.client(title)
            if w is None:
                return None
            if not self.wm:
                return Placed(w, (0, 0, 0, 0))
            e = self.extents(w.id)
            return Placed(self.info(w.id), e) if e is not None else None
        return wait_until(probe, timeout, what)

    def props(self, wid, *names):
        return self.run("xprop", "-id", hex(wid), *names, check_rc=False)

    def hidden(self, wid):
        """How the window manager hides a window, or None while it shows:
        unmapped, or (a compositing one) kept mapped and marked hidden."""
        w = self.info(wid)
        if w is None or not w.mapped:
            return "unmapped"
        states = self.props(wid, "_NET_WM_STATE", "WM_STATE")
        if "_NET_WM_STATE_HIDDEN" in states and "Iconic" in states:
            return "mapped, hidden and iconic: " + " | ".join(states.split())
        return None

    def wm_close(self, window):
        """The window manager's close, as its close button does (_NET_CLOSE_WINDOW)."""
        self.run("wmctrl", "-i", "-c", hex(window.id))


def check_centred(d, placed, what, settle=3):
    """The window's outer rectangle stands centred. A window shown before
    its frame was known may be moved once more when the frame arrives (by a
    pixel, where the window manager rounded the half frame the other way):
    it is given `settle` seconds for that."""
    first = placed

    def probe():
        nonlocal placed
        w, e = d.info(placed.window.id), d.extents(placed.window.id)
        if w is not None and e is not None:
            placed = Placed(w, e)
        return placed.outer[:2] == centred(placed.outer[2:])
    try:
        wait_until(probe, settle, what + " centred")
    except xsession.Failure:
        pass
    x, y, w, h = placed.outer
    expected = centred((w, h))
    if first.outer[:2] != (x, y):
        log("%s: first framed with its outer top-left at %d,%d" % (what, first.outer[0], first.outer[1]))
    log("%s: frame (left, right, top, bottom) %s, client %dx%d at %d,%d, outer %dx%d; outer expected at %d,%d, "
        "actual %d,%d" % (what, placed.extents, placed.window.w, placed.window.h, placed.window.x, placed.window.y,
                          w, h, expected[0], expected[1], x, y))
    check((x, y) == expected, "%s: outer top-left at (%d,%d), expected (%d,%d) for outer %dx%d"
          % (what, x, y, expected[0], expected[1], w, h))
    return placed


def set_field(d, ws, field, text):
    """Sets a worksheet setting through the accessibility interface: the
    field may lie under the game window."""
    sheet = wait_until(lambda: d.a11y.window(WORKSHEET_TITLE), 10, "the worksheet in the accessibility tree")
    at = d.a11y.by_place(sheet)
    check(field in at, "no accessible at client %s" % (field,))
    d.a11y.set_text(at[field], text)


def start_game(d, ws, what):
    """Starts a game with the worksheet's button; returns the game window
    and the time of the press."""
    pressed = time.monotonic()
    if d.client(GAME_TITLE) is None:
        # Near the button's bottom edge: the game window, when it shows,
        # covers the rest of the button under some window managers.
        d.wait_on_screen(ws, GAME_BUTTON, BUTTON_SIZE)
        pressed = time.monotonic()
        d.click(ws, (GAME_BUTTON[0] + BUTTON_SIZE[0] // 2, GAME_BUTTON[1] + BUTTON_SIZE[1] - 4))
    else:
        # The game window shows and covers the button; the invisible resize
        # border a window manager keeps around it (KWin's Breeze) may catch
        # a click on the strip left uncovered.
        sheet = wait_until(lambda: d.a11y.window(WORKSHEET_TITLE), 10, "the worksheet in the accessibility tree")
        button = d.a11y.by_place(sheet)[GAME_BUTTON]
        pressed = time.monotonic()
        d.a11y.press(button)
    game = d.placed(GAME_TITLE, "the game window (%s)" % what)
    d.log_map(game, "game window, " + what, pressed, "press of the game button")
    check((game.window.w, game.window.h) == GAME_SIZE, "game client %dx%d" % (game.window.w, game.window.h))
    game = check_centred(d, game, "game window, " + what)
    # Each map of the game window needs the states anew (the window manager's
    # close even has Qt make a new X window).
    props = d.props(game.window.id, "_NET_WM_STATE", "WM_TRANSIENT_FOR")
    log("game window:", " | ".join(props.strip().splitlines()))
    for state in ("_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"):
        check(state in props, "the game window lacks %s: %s" % (state, props.strip()))
    transient = d.ids(props.partition("WM_TRANSIENT_FOR")[2])
    check(transient == [ws.id], "the game window is transient for %s, expected the worksheet 0x%x"
          % ([hex(t) for t in transient], ws.id))
    return game, pressed


def frame_waits(d):
    """What the program logged about asking the window manager for frames."""
    lines = [line for line in d.app_output().splitlines() if "kousuan.x11" in line and " waited " in line]
    for line in lines:
        log("program:", line.strip())
    return lines


def close_box(d, box):
    if d.wm:
        d.wm_close(box.window)
    else:
        d.xdo("windowfocus", "--sync", hex(box.window.id))
        d.key("Return")
    wait_until(lambda: d.client(BOX_TITLE) is None, 5, "the box to close")


def run(binary, wm, silent=False, late=False):
    with WmDesktop("wm-" + (wm or ("silent" if silent else "none"))) as d:
        d.start_xvfb()
        d.start_bus()
        if wm:
            d.start_wm(wm)
        if silent:
            d.fake_silent_wm()
        d.watch_maps()
        started = time.monotonic()
        d.start_app(binary, wait_title=None, **APP_ENV)
        ws = d.placed(WORKSHEET_TITLE, "the worksheet")
        log("worksheet framed %.2f s after the program started" % (time.monotonic() - started))
        d.log_map(ws, "worksheet", started, "program's start")
        check((ws.window.w, ws.window.h) == WORKSHEET_SIZE, "worksheet client %dx%d" % (ws.window.w, ws.window.h))
        ws = check_centred(d, ws, "worksheet")
        ws = ws.window
        states = d.props(ws.id, "_NET_WM_STATE")
        check("SKIP_TASKBAR" not in states, "the worksheet is kept off the taskbar: %s" % states.strip())
        a = d.a11y
        set_field(d, ws, SPEED_FIELD, "100000")

        # First game: placement, relations, stacking, keys, minimising.
        game, _ = start_game(d, ws, "first start")
        window = wait_until(lambda: a.window(GAME_TITLE), 10, "the game window in the accessibility tree")
        typed = next(k for k in a.children(window) if k.description == "输入的答案")

        if wm:
            # A click on a part of the worksheet the game does not cover.
            spot = (20, WORKSHEET_SIZE[1] - 10)
            sx, sy = ws.client(spot)
            gx, gy, gw, gh = game.outer
            check(not (gx <= sx < gx + gw and gy <= sy < gy + gh), "the spot %s lies under the game" % ((sx, sy),))
            d.click(ws, spot)
            # (xfwm4 writes a second, empty value after the window.)
            wait_until(lambda: d.root_ids("_NET_ACTIVE_WINDOW")[:1] == [ws.id], 5, "the worksheet to be active")
            stacking = d.root_ids("_NET_CLIENT_LIST_STACKING")
            log("stacking, bottom first:", [hex(i) for i in stacking], "worksheet 0x%x game 0x%x"
                % (ws.id, game.window.id))
            check(stacking.index(game.window.id) > stacking.index(ws.id),
                  "the game window went behind the worksheet after a click on the worksheet")
        else:
            d.xdo("windowfocus", "--sync", hex(ws.id))
        before = typed.name
        d.type("12")
        wait_until(lambda: typed.name == before + "12", 5, "the digits typed on the worksheet in the game's answer")
        log("typed answer reads %r" % typed.name)

        # A problem answered right is moved down to the game window's outer
        # height: the real one, frame included, already in the first game.
        # Nothing falls at this speed, so the problem stays there.
        label1 = a.children(window)[0]
        d.key("Return")  # scores nothing and empties the typed answer
        d.type(answer_of(label1.name))
        d.key("Return")
        outer_height = game.outer[3]
        top = wait_until(lambda: a.extents(label1)[1] - game.window.y >= 0 and a.extents(label1)[1] - game.window.y,
                         5, "%r to be knocked out" % label1.name)
        log("knocked-out problem %r at client top %d; outer height expected %d" % (label1.name, top, outer_height))
        check(top == outer_height, "a knocked-out problem lies at top %d, expected the outer height %d"
              % (top, outer_height))

        if wm:
            # The worksheet has no minimise button; a window manager that
            # ignores that still offers minimising it.
            if "_NET_WM_ACTION_MINIMIZE" in d.props(ws.id, "_NET_WM_ALLOWED_ACTIONS"):
                d.xdo("windowminimize", "--sync", hex(ws.id))
                wait_until(lambda: d.hidden(game.window.id), 5, "the game window to hide with the minimised worksheet")
                log("worksheet minimised; game window:", d.hidden(game.window.id))
                d.run("wmctrl", "-i", "-a", hex(ws.id))
                wait_until(lambda: d.client(GAME_TITLE), 5, "the game window to come back with the worksheet")
            else:
                log("%s offers no minimising of the worksheet" % wm)

            d.wm_close(game.window)
            wait_until(lambda: d.client(GAME_TITLE) is None, 5, "the game window to hide on the window manager's close")
            check(d.alive(), "closing the game window ended the program")

        # A short game: a later start, and its end-of-game box.
        set_field(d, ws, TIME_FIELD, "2")
        _, pressed = start_game(d, ws, "later start")
        box = d.placed(BOX_TITLE, "the end-of-game box", timeout=10)
        d.log_map(box, "end-of-game box", pressed, "press that started its 2 s game")
        box = check_centred(d, box, "end-of-game box")
        close_box(d, box)

        # A game start that fails on its count setting: the error report
        # stands in the middle of the screen too.
        set_field(d, ws, TIME_FIELD, "60")
        set_field(d, ws, COUNT_FIELD, "abc")
        if late:
            # Stopped, it answers no frame request in time; the program
            # shows the box by its client size, and the window manager,
            # running again, handles the old question and the map after it.
            maps_before = d.app_output().count("map requested")
            os.kill(d.wm_process.pid, signal.SIGSTOP)
            try:
                _, pressed = start_game(d, ws, "third start")
                # The box asks for its frame (unless the program gave up
                # asking earlier) before it requests its map.
                wait_until(lambda: d.app_output().count("map requested") > maps_before, 10,
                           "the program to map the error report with the window manager stopped")
            finally:
                os.kill(d.wm_process.pid, signal.SIGCONT)
            check("frame not given" in d.app_output(), "the program never gave up waiting for a frame")
        else:
            _, pressed = start_game(d, ws, "third start")
        box = d.placed(BOX_TITLE, "the error report", timeout=10)
        d.log_map(box, "error report box", pressed, "press of the game button")
        box = check_centred(d, box, "error report box")
        close_box(d, box)

        # The window manager's close on the worksheet during a game.
        if wm:
            d.wm_close(ws)
            d.expect_exit(2, "the worksheet was closed")
        waits = frame_waits(d)
        if silent:
            # One wait, at the first window, then none: four windows were
            # shown, the worksheet, the game and two boxes.
            given_up = [line for line in waits if "not given" in line]
            check(len(given_up) == 1 and len(waits) == 1, "the program asked more than once: %s" % waits)
            # The program gives up at its 50 ms deadline: its own share of
            # the wait, less the time the system took to let it run again
            # after the deadline, is 50 ms to the clock's rounding and the
            # few instructions after waking. The wall time, that share
            # included, is held only to a loose bound: a loaded machine
            # adds whole scheduling periods, yet stays far from the half
            # second a window waited before.
            figures = re.search(r"waited ([\d.]+) ms, woken ([\d.]+) ms past the deadline; ([\d.]+) ms in all",
                                given_up[0])
            check(figures, "no wait figures in %r" % given_up[0])
            waited, late, whole = (float(v) for v in figures.groups())
            own = waited - late
            log("the program's own wait %.2f ms (%.2f ms waited, woken %.2f ms late), %.2f ms in all"
                % (own, waited, late, whole))
            check(PATIENCE_MS - ROUNDING_MS <= own <= PATIENCE_MS + AFTER_WAKING_MS,
                  "the program's own wait was %.2f ms, its deadline is %d ms" % (own, PATIENCE_MS))
            check(whole <= WALL_BOUND_MS, "asking the window manager took %.2f ms in all" % whole)


def case(wm, late=False):
    return lambda binary: run(binary, wm, late=late)


if __name__ == "__main__":
    sys.exit(main({"openbox": case("openbox"), "xfwm4": case("xfwm4"), "mutter": case("mutter"),
                   "kwin": case("kwin"), "none": case(None),
                   "openbox-late": case("openbox", late=True), "xfwm4-late": case("xfwm4", late=True), "silent": lambda binary: run(binary, None, True)}))

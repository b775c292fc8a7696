#!/usr/bin/python3
"""A falling game costs no X round trip of the program's own: every request
the program sends to the X server while problems fall and keys arrive is
recorded by xtrace, which stands between the program and the test's Xvfb.
None of them may be one the program's frame code would make (property,
geometry or tree queries, atoms); the only replies the program waits for
are Qt's own: the keyboard map it reloads when the test's xdotool changes
the keyboard mapping, and the like. (Qt's shared-memory painting is off
here, since xtrace cannot pass the file descriptors it needs.)

Cases: `kwin` (the frame given by KWin, kept from property changes) and
`none` (no window manager, no frame).
"""

import os
import socket
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wm_test import APP_ENV, GAME_TITLE, WmDesktop, set_field, SPEED_FIELD  # noqa: E402
from desktop import GAME_BUTTON, WORKSHEET_TITLE, answer_of, check, log, main, need_tools, wait_until  # noqa: E402

# Requests with a reply that the program's frame and placement code uses.
OWN_QUERIES = {"GetProperty", "InternAtom", "GetGeometry", "TranslateCoordinates", "QueryTree",
               "GetWindowAttributes", "ListProperties"}
REQUEST = re.compile(r"^\d+:<:[0-9a-f]+:\s*\d+: (?:[\w-]*Request)\(([\d,]+)\): (\w+)(.*)$")
REPLY = re.compile(r"^\d+:>:([0-9a-f]+):\s*\d+: Reply to ")


def free_display():
    for number in range(90, 200):
        path = "/tmp/.X11-unix/X%d" % number
        if os.path.exists("/tmp/.X%d-lock" % number):
            continue
        if os.path.exists(path):
            # A socket nobody listens on is left over (an xtrace that was
            # killed leaves its own): X servers take such a number too.
            probe = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                probe.connect(path)
                continue
            except OSError:
                try:
                    os.unlink(path)
                except OSError:
                    continue
            finally:
                probe.close()
        return ":%d" % number
    raise AssertionError("no free display number for xtrace")


def requests(text):
    """The requests in an xtrace log, each as (name, detail, answered)."""
    found, answered = [], set()
    by_sequence = {}
    for line in text.splitlines():
        m = REQUEST.match(line)
        if m:
            sequence = line.split(":")[2]
            by_sequence[sequence] = len(found)
            found.append([m.group(2), m.group(3).strip(), False])
            continue
        m = REPLY.match(line)
        if m and m.group(1) in by_sequence:
            answered.add(by_sequence[m.group(1)])
    for i in answered:
        found[i][2] = True
    return [tuple(r) for r in found]


def run(binary, wm):
    need_tools("xtrace")
    with WmDesktop("roundtrip-" + (wm or "none")) as d:
        d.start_xvfb()
        d.start_bus()
        if wm:
            d.start_wm(wm)
        fake = free_display()
        trace = os.path.join(d.tmp, "xtrace.log")
        d.spawn(["xtrace", "-n", "-k", "-d", d.display, "-D", fake, "-o", trace], log_name="xtrace.err")
        wait_until(lambda: os.path.exists("/tmp/.X11-unix/X" + fake[1:]), 10, "xtrace to listen on " + fake)
        # xtrace passes no file descriptors, which Qt's shared-memory images
        # need from the X server; the program paints by plain PutImage here.
        d.start_app(binary, wait_title=None, DISPLAY=fake, QT_XCB_NO_MITSHM="1", **APP_ENV)
        ws = wait_until(lambda: d.placed(WORKSHEET_TITLE, "the worksheet"), 20, "the worksheet")
        set_field(d, ws.window, SPEED_FIELD, "100")
        sheet = wait_until(lambda: d.a11y.window(WORKSHEET_TITLE), 10, "the worksheet in the accessibility tree")
        d.a11y.press(d.a11y.by_place(sheet)[GAME_BUTTON])
        game = d.placed(GAME_TITLE, "the game window")
        window = wait_until(lambda: d.a11y.window(GAME_TITLE), 10, "the game window in the accessibility tree")
        labels = [k for k in d.a11y.children(window) if re.fullmatch(r"\d+[+-]\d+=", k.name or "")]
        check(labels, "no problems in the game window")
        d.xdo("windowfocus", "--sync", hex(game.window.id))
        start = os.path.getsize(trace)

        # Problems fall (speed 100: a tick every 100 ms) while keys arrive:
        # digits, a miss, a hit.
        d.type("12")
        d.key("Return")
        d.type(answer_of(labels[0].name))
        d.key("Return")
        d.key("BackSpace")
        wait_until(lambda: d.a11y.extents(labels[-1])[1] - game.window.y > 60, 10, "a problem to fall")
        with open(trace, errors="replace") as f:
            f.seek(start)
            text = f.read()
        seen = requests(text)
        check(seen, "xtrace recorded nothing of the game")
        counts = {}
        for name, _, answered in seen:
            key = (name, answered)
            counts[key] = counts.get(key, 0) + 1
        log("requests while the game ran (name, waited for a reply): %s"
            % ", ".join("%s%s x%d" % (n, "*" if a else "", c) for (n, a), c in sorted(counts.items())))
        own = [(n, detail[:120]) for n, detail, _ in seen if n in OWN_QUERIES]
        check(not own, "the program queried the X server during the game: %s" % own[:5])
        painted = sum(c for (n, _), c in counts.items() if n == "PutImage")
        log("%d images put" % painted)
        check(painted > 0, "nothing was painted while the game ran")


def case(wm):
    return lambda binary: run(binary, wm)


if __name__ == "__main__":
    sys.exit(main({"kwin": case("kwin"), "none": case(None)}))

#!/usr/bin/python3
"""Key-to-pixel latency of the game, kousuan beside TuxMath.

    bench/latency.py BUILD_DIR [--keys N] [--wm none,kwin] [--load idle,busy]
                     [--programs kousuan,tuxmath] [--check] [--report]

For every window manager setup (none: bare Xvfb; kwin: `kwin_x11 --replace`
with the Breeze decoration, on the session's own bus) and every load (idle;
busy: one endless shell loop per core at the program's nice level, running
while samples are taken), a fresh X session runs kousuan and then TuxMath, and
bench/latency_probe times keys from the XTEST press to the pixels on the
screen:

- kousuan, digit: a digit or minus key of an answer to its character
  painted in the game's typed answer ("输入的答案：");
- kousuan, Enter with a hit: Enter after the right answer to the problem
  gone from its place and the burst painted there;
- TuxMath, digit: a digit key to the digit painted in its answer display
  (the red LED counter under the sky), in the "Number Typing" lesson.

kousuan runs with the accessibility bridge on: before each answer the
labels' texts and places are read through AT-SPI, and only a problem that
stands alone, below where knocked-out problems come back and above the
bottom lines, whose answer no other slot holds and that has moved since its
text came (a fall step stores a label's answer before it moves the label)
is answered. Keys come at random moments, so the timers' phases are sampled
evenly. N (200) is the least number of samples of each kind.

Prints one table (median and 99th percentile, ms) and keeps every sample in
BUILD_DIR/bench-results/latency-*.txt (the samples lost in *.lost); --report
prints the table from those without measuring. --check: exit status 3 when
a target is missed (kousuan's 99th percentile over 16.7 ms, or its median
over a tenth of TuxMath's median, in any setup).
"""

import argparse
import os
import random
import re
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "wm"))
from wm_test import APP_ENV, WmDesktop  # noqa: E402
from xsession import (COUNT_FIELD, GAME_BUTTON, BUTTON_SIZE, GAME_TITLE, SPEED_FIELD, TIME_FIELD,  # noqa: E402
                      WORKSHEET_TITLE, answer_of, check, grab, log, need_tools, wait_until)

FRAME_MS = 1000 / 60
TUX = os.environ.get("TUXMATH", "/usr/games/tuxmath")
TUX_TITLE = "Tux, of Math Command"
# TuxMath's answer display in its 640x480 window: three red LED digits.
TUX_LED = (277, 377, 86, 33)

# kousuan's game: the settings of a fresh start (300 ms, three problems),
# with time enough for every sample.
SPEED, COUNT, SECONDS = "300", "3", "3600"
LABEL_SIZE = (150, 25)
BURST_SIZE = (137, 65)
BOTTOM_LINES = 480  # client top of the seconds line; the typed answer lies below
FALL_MAX = 19       # pixels a problem moves in one fall step
REENTRY_BAND = LABEL_SIZE[1] + 6 * FALL_MAX  # a problem back at the top, six fall steps on
TYPED_WIDTH = 80    # of the typed answer's 155: three characters at 24 px and room
KEYSYMS = {str(d): 0x30 + d for d in range(10)}
KEYSYMS["-"] = 0x2d
RETURN, BACKSPACE = 0xff0d, 0xff08


class Probe:
    """bench/latency_probe, one command a line."""

    def __init__(self, path, env):
        self.proc = subprocess.Popen([path], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def ask(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        answer = self.proc.stdout.readline().strip()
        check(answer and not answer.startswith("error"), "latency_probe: %r for %r" % (answer, line))
        return None if answer == "timeout" else (float(answer) if answer != "ok" else 0.0)

    def key(self, keysym, rect):
        return self.ask("key 0x%x %d %d %d %d" % ((keysym,) + tuple(rect)))

    def hit(self, label, burst):
        return self.ask("hit 0x%x %d %d %d %d %d %d %d %d" % ((RETURN,) + tuple(label) + tuple(burst)))

    def tap(self, keysym):
        self.ask("tap 0x%x" % keysym)

    def close(self):
        self.proc.stdin.write("quit\n")
        self.proc.stdin.close()
        self.proc.wait(5)


def pause(low_ms, high_ms):
    """A random pause, so keys do not keep step with the programs' timers."""
    time.sleep(random.uniform(low_ms, high_ms) / 1000)


def overlaps(a, b):
    return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]


def grown(rect, dy):
    """The rectangle stretched by dy pixels up and down: where a problem may be one fall step later."""
    return (rect[0], rect[1] - dy, rect[2], rect[3] + 2 * dy)


class Samples:
    def __init__(self):
        self.values = {}
        self.timeouts = {}

    def add(self, kind, value):
        if value is None:
            self.timeouts[kind] = self.timeouts.get(kind, 0) + 1
        else:
            self.values.setdefault(kind, []).append(value)
            if self.count(kind) % 50 == 0:
                log("%s: %d samples" % (kind, self.count(kind)))

    def count(self, kind):
        return len(self.values.get(kind, []))


# ---------------------------------------------------------------- kousuan


def start_kousuan(d, binary):
    d.start_app(binary, wait_title=None, **APP_ENV)
    ws = d.placed(WORKSHEET_TITLE, "the worksheet", timeout=20).window
    a = d.a11y
    sheet = wait_until(lambda: a.window(WORKSHEET_TITLE), 10, "the worksheet in the accessibility tree")
    fields = a.by_place(sheet)
    for place, text in ((SPEED_FIELD, SPEED), (COUNT_FIELD, COUNT), (TIME_FIELD, SECONDS)):
        a.set_text(fields[place], text)
    d.click(ws, (GAME_BUTTON[0] + BUTTON_SIZE[0] // 2, GAME_BUTTON[1] + BUTTON_SIZE[1] - 4))
    game = d.placed(GAME_TITLE, "the game window", timeout=10).window
    if not d.wm:
        d.xdo("windowfocus", "--sync", hex(game.id))
    window = wait_until(lambda: a.window(GAME_TITLE), 10, "the game window in the accessibility tree")
    kids = a.children(window)
    typed = next(k for k in kids if k.description == "输入的答案")
    labels = kids[:int(COUNT)]
    return game, typed, labels


def kousuan_block(d, binary, probe, keys, samples, load):
    game, typed_acc, labels = start_kousuan(d, binary)
    a = d.a11y
    # The typed answer's left part: an answer is at most three characters
    # ("-19"), and a narrower box is crossed less often by falling problems.
    typed = a.extents(typed_acc)[:2] + (TYPED_WIDTH, a.extents(typed_acc)[3])
    client = (game.x, game.y, game.w, BOTTOM_LINES)
    # Per label: its text, where it stood when that text came, the text
    # before, and whether it has moved since. A fall step stores a label's
    # answer before it moves the label, so a label that has moved with its
    # text has that text's answer in its slot; until then the slot may
    # hold the answer of the problem before (a step that re-enters one
    # label skips the labels after it).
    seen = {}
    last_burst, last_hit, last_answer = None, 0.0, None
    load.start()
    deadline = time.monotonic() + 60 + keys * 6
    while samples.count("kousuan digit") < keys or samples.count("kousuan hit") < keys:
        check(time.monotonic() < deadline, "kousuan: too few samples in time")
        check(d.alive(), "kousuan ended")
        now = time.monotonic()
        read = []
        for i, acc in enumerate(labels):
            # Two reads of the text around the place: a fall step between
            # them may have brought the label back at the top with a new problem.
            text, place = acc.name, a.extents(acc)
            if acc.name != text:
                break
            old = seen.get(i)
            if old is None or old["text"] != text:
                seen[i] = {"text": text, "y": place[1], "before": old["text"] if old else None, "moved": False}
            elif place[1] != old["y"]:
                old["moved"] = True
            read.append((i, text, (place[0], place[1], LABEL_SIZE[0], LABEL_SIZE[1])))
        if len(read) < len(labels):
            continue
        held = [answer_of(t) for i, text, _ in read
                for t in (text, None if seen[i]["moved"] else seen[i]["before"])
                if t and re.fullmatch(r"\d+[+-]\d+=", t)]
        shown = [r for r in read if overlaps(r[2], (game.x, game.y, game.w, game.h))]
        # The typed answer must not be crossed by a falling problem meanwhile.
        if any(overlaps(grown(r[2], 2 * FALL_MAX), typed) for r in shown):
            time.sleep(0.05)
            continue
        target = None
        for i, text, rect in shown:
            burst = (rect[0], rect[1], BURST_SIZE[0], BURST_SIZE[1])
            # Problems knocked out come back at the top at any fall step:
            # the answered one must stand below where they may be meanwhile.
            inside = (rect[1] >= client[1] + REENTRY_BAND and burst[1] + burst[3] + FALL_MAX <= client[1] + client[3]
                      and rect[0] >= client[0] and rect[0] + rect[2] <= client[0] + client[2])
            alone = not any(overlaps(grown(rect, 2 * FALL_MAX), grown(o[2], 2 * FALL_MAX)) for o in shown if o[0] != i)
            settled = seen[i]["moved"] and re.fullmatch(r"\d+[+-]\d+=", text)
            # An answer two slots share knocks out both, and the burst shows at only one.
            unique = settled and held.count(answer_of(text)) == 1
            # The typed answer still shows the last one until the next key:
            # a first key that leaves it as it was would change no pixel.
            fresh = answer_of(text)[0] != last_answer if settled else False
            clear = last_burst is None or now - last_hit > 0.8 or not overlaps(grown(burst, FALL_MAX), last_burst)
            if inside and alone and settled and unique and fresh and clear:
                target = (text, rect, burst)
                break
        if not target:
            time.sleep(0.05)
            continue
        text, rect, burst = target
        pause(30, 130)
        for ch in answer_of(text):
            samples.add("kousuan digit", probe.key(KEYSYMS[ch], typed))
            pause(40, 120)
        value = probe.hit(rect, burst)
        samples.add("kousuan hit", value)
        if value is None or value > 100:
            after = [(acc.name, a.extents(acc)[:2]) for acc in labels]
            log("hit of %r at %s: %s ms; labels before %s, after %s" % (text, rect, value, read, after))
        last_burst, last_hit, last_answer = burst, time.monotonic(), answer_of(text)
        pause(30, 130)
    load.stop()
    d.stop_app()


# ---------------------------------------------------------------- TuxMath


def led_lit(d, rect):
    """The LED display shows: many strong red pixels."""
    picture = grab(d.display, None, rect)
    red = sum(1 for i in range(0, len(picture.rgb), 3)
              if picture.rgb[i] > 150 and picture.rgb[i + 1] < 80 and picture.rgb[i + 2] < 80)
    return red > 200


def start_tuxmath(d):
    """TuxMath in its first lesson: Return through the title, "Play Alone",
    "Math Command Training Academy" and "Number Typing" until the LED
    display shows. Returns the process and the display's screen rectangle."""
    need_tools(TUX)
    proc = d.spawn([TUX, "--windowed", "--nosound"], log_name="tuxmath.log", env=d.env(SDL_AUDIODRIVER="dummy"))
    window = wait_until(lambda: d.client(TUX_TITLE) if d.wm else d.find_window(TUX_TITLE, mapped=True), 20,
                        "the TuxMath window")
    if not d.wm:
        d.xdo("windowfocus", "--sync", hex(window.id))
    led = (window.x + TUX_LED[0], window.y + TUX_LED[1], TUX_LED[2], TUX_LED[3])
    for _ in range(20):
        if led_lit(d, led):
            break
        d.key("Return")
        time.sleep(1.5)
    check(led_lit(d, led), "TuxMath's game did not start")
    time.sleep(1)
    return proc, led


def tuxmath_block(d, probe, keys, samples, load):
    proc, led = start_tuxmath(d)
    load.start()
    misses = 0
    while samples.count("tuxmath digit") < keys:
        pause(30, 130)
        value = probe.key(KEYSYMS[str(random.randint(1, 9))], led)
        samples.add("tuxmath digit", value)
        # A lesson ends some day: start it again.
        misses = misses + 1 if value is None else 0
        if misses == 3:
            log("TuxMath's display went away: starting it again")
            d.stop(proc)
            d.procs.remove(proc)
            load.stop()
            proc, led = start_tuxmath(d)
            load.start()
            misses = 0
            continue
        pause(40, 120)
        probe.tap(BACKSPACE)
    load.stop()
    d.stop(proc)
    d.procs.remove(proc)


# ---------------------------------------------------------------- the runs


class Load:
    """Busy: one endless loop per core, at the nice level the programs have.
    It runs only while samples are taken: the accessibility registry and a
    program's start-up are left alone (on two busy cores the registry did
    not list kousuan within 20 s)."""

    def __init__(self, d, busy):
        self.d, self.busy, self.loops = d, busy, []

    def start(self):
        if self.busy:
            self.loops = [self.d.spawn(["sh", "-c", "while :; do :; done"], log_name="busy.log")
                          for _ in range(os.cpu_count() or 1)]

    def stop(self):
        for loop in self.loops:
            self.d.stop(loop)
            self.d.procs.remove(loop)
        self.loops = []


def run_setup(build, wm, load, programs, keys, out):
    samples = Samples()
    with WmDesktop("latency-%s-%s" % (wm, load)) as d:
        d.start_xvfb()
        d.start_bus()
        if wm != "none":
            d.start_wm(wm)
        probe = Probe(os.path.join(build, "bench", "latency_probe"), d.env())
        busy = Load(d, load == "busy")
        try:
            if "kousuan" in programs:
                kousuan_block(d, os.path.join(build, "kousuan"), probe, keys, samples, busy)
            if "tuxmath" in programs:
                tuxmath_block(d, probe, keys, samples, busy)
        finally:
            probe.close()
            save(samples, out, wm, load)


def save(samples, out, wm, load):
    """Keeps the samples of a setup, also those of one that failed half-way."""
    for kind in KINDS:
        with open(result_file(out, wm, load, kind), "w") as f:
            f.write("".join("%.3f\n" % v for v in samples.values.get(kind, [])))
        with open(result_file(out, wm, load, kind, "lost"), "w") as f:
            f.write("%d\n" % samples.timeouts.get(kind, 0))


KINDS = ("kousuan digit", "kousuan hit", "tuxmath digit")


def result_file(out, wm, load, kind, what="txt"):
    return os.path.join(out, "latency-%s-%s-%s.%s" % (wm, load, kind.replace(" ", "-"), what))


def read_setup(out, wm, load):
    """The samples kept for one setup: {kind: (values, lost)}; kinds not measured are left out."""
    found = {}
    for kind in KINDS:
        try:
            with open(result_file(out, wm, load, kind)) as f:
                values = [float(line) for line in f if line.strip()]
            with open(result_file(out, wm, load, kind, "lost")) as f:
                lost = int(f.read())
        except OSError:
            continue
        if values:
            found[kind] = (values, lost)
    return found


def percentile(values, p):
    """The nearest-rank percentile: the smallest value with at least p % of the values at or below it."""
    ordered = sorted(values)
    rank = max(1, -(-len(ordered) * p // 100))
    return ordered[int(rank) - 1]


def median(values):
    ordered = sorted(values)
    n = len(ordered)
    return ordered[n // 2] if n % 2 else (ordered[n // 2 - 1] + ordered[n // 2]) / 2


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build")
    parser.add_argument("--keys", type=int, default=int(os.environ.get("LATENCY_KEYS", 200)))
    parser.add_argument("--wm", default="none,kwin")
    parser.add_argument("--load", default="idle,busy")
    parser.add_argument("--programs", default="kousuan,tuxmath")
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--report", action="store_true", help="only the table, from the samples kept")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    for f in ("kousuan", "bench/latency_probe"):
        if not os.access(os.path.join(build, f), os.X_OK):
            print("latency.py: %s is missing: build with the bench directory first" % os.path.join(build, f),
                  file=sys.stderr)
            return 2
    out = os.path.join(build, "bench-results")
    os.makedirs(out, exist_ok=True)
    setups = [(wm, load) for wm in args.wm.split(",") for load in args.load.split(",")]
    started = time.monotonic()
    if not args.report:
        for wm, load in setups:
            log("setup: window manager %s, %s machine" % (wm, load))
            for name in os.listdir(out):
                if name.startswith("latency-%s-%s-" % (wm, load)):
                    os.remove(os.path.join(out, name))
            run_setup(build, wm, load, args.programs.split(","), args.keys, out)
    rows, missed = [], False
    for wm, load in setups:
        found = read_setup(out, wm, load)
        tux = found.get("tuxmath digit", ([], 0))[0]
        for kind in KINDS:
            if kind not in found:
                continue
            values, lost = found[kind]
            med, p99 = median(values), percentile(values, 99)
            verdict, ratio = "info", "—"
            if kind.startswith("kousuan"):
                ok = p99 <= FRAME_MS and (not tux or med <= median(tux) / 10)
                missed = missed or not ok
                verdict = "yes" if ok else "NO"
                if tux:
                    ratio = "%.3f" % (med / median(tux))
            rows.append("| %s | %s | %s | %d (%d lost) | %.2f | %.2f | %.2f | %s | %s |" % (
                wm, load, kind, len(values), lost, med, p99, max(values), ratio, verdict))
    print("| window manager | load | key | samples (lost) | median ms | p99 ms | max ms | median / TuxMath's | met? |")
    print("|---|---|---|---|---|---|---|---|---|")
    print("\n".join(rows))
    log("%d cores, load %s, %.0f s" % (os.cpu_count(), open("/proc/loadavg").read().split()[:3],
                                       time.monotonic() - started))
    return 3 if args.check and missed else 0


if __name__ == "__main__":
    sys.exit(main())

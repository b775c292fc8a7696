#!/usr/bin/python3
"""What a Windows screen reader gets from the Windows program, through UI
Automation (UIA) as a client of our own (uia_client.cpp) hears it under
Wine 10 (Debian 13), with real clicks and keys; each case on its own Xvfb
and in a fresh Wine prefix.

    uia_test.py worksheet  program-folder uia_client.exe
        The worksheet's tree names its buttons, the thirty fields by their
        problems and the three settings; Tab reaches each by that name, in
        the window's tab order; each indicator is named 未阅卷 until graded,
        then 正确 or 错误. Where UIA delivers notification events (Windows,
        not Wine), the deal's phrase must come as one.
    uia_test.py game  program-folder uia_client.exe
        The game's spoken words (the start, a hit and a miss with the next
        problem, F3, F2) reach the client as focus events of the speech
        channel, in order and in the words the rules give; the end box and
        the error box bring their text into the tree as they open; in a walk
        of the game window during the game and of each box, every element
        answers within WALK_LIMIT_MS.
    uia_test.py pace  program-folder uia_client.exe
        The Orca pace test's player by ear, hearing the game through the
        client's focus events instead of Orca, against a player by eye
        that looks at the game window through UIA (each element with its
        place): a default game and five problems at speed 100; by ear
        must score at least pace_test.MIN_RATIO of by eye in both.

    uia_test.py roster  program-folder uia_client.exe kousuan-server
        A room computer with a school server of the test's own (PostgreSQL
        on loopback, set up by kousuan-server with two classes): the 学生
        dialog's lists are named, its pupil list holds the roster's first
        class, the classes are heard as the class list is opened and moved
        in, the second class's pupils replace the first's, and the pupil
        moved to by keys is the one the graded sheet arrives under. The
        menu's first line, heard as Shift+F10 opens the menu, says the
        records are sent; with the server stopped and two sheets graded,
        离线：2 条记录待上传; with the server back, sent again, each of
        the two on the server once.

The closing lines give what the client heard. Wine's UIA delivers focus and
automation events but no notification events, so the worksheet's spoken
phrases (raised as notifications on Windows) are not heard here."""

import os
import re
import subprocess
import sys
import threading
import time

from wine import (BOX_TITLE, BUTTON_SIZE, COUNT_FIELD, DEAL_BUTTON, EDIT_LEFTS, EDIT_SIZE, FIELD_TOPS, GAME_BUTTON,
                  GAME_SIZE, GAME_TITLE, GRADE_BUTTON, SETTING_SIZE, SPEED_FIELD, TIME_FIELD, WINE, WORKSHEET_SIZE,
                  WORKSHEET_TITLE, Failure, Window, WineSession, answer_of, check, log, report, row_cell,
                  wait_until)

# UIA's control type ids (UIAutomationClient.h).
BUTTON, EDIT, TEXT, PANE, GROUP = 50000, 50004, 50020, 50033, 50026
GRADES = ("未阅卷", "正确", "错误")
PROBLEM = re.compile(r"^\d{1,2}[+-]\d{1,2}=$")
# A screen reader that waits longer than this for one element's answers is
# heard as stuck.
WALK_LIMIT_MS = 1000
# Wine's client takes each event in turn on one thread and reads the
# element's name then, each read a round trip to the program: beside a build
# (load 11 on two cores) a focus change reached it up to 7 s after the
# program made it.
HEARD_WITHIN = 30
# Long enough for the game's steps at that pace, with time to spare.
GAME_SECONDS = 90
# A walk that gets no answer for this long is stuck. A whole walk has no
# bound of its own: beside a build one element took up to a second and the
# worksheet's hundred took 40 to 115 s.
STALL = 20


class Heard:
    def __init__(self, ms, kind, rest):
        self.ms, self.kind = ms, kind
        parts = rest.split(" ", 1)
        if kind in ("focus", "tree"):
            # tree lines carry the depth first
            if kind == "tree":
                self.depth, rest = int(parts[0]), parts[1] if len(parts) > 1 else ""
                parts = rest.split(" ", 1)
            self.type, self.name = int(parts[0]), parts[1] if len(parts) > 1 else ""
        elif kind == "place":
            parts = rest.split(" ", 5) + [""] * 6
            self.place = tuple(int(v) for v in parts[:4])  # left, top, right, bottom on the screen
            self.type, self.name = int(parts[4]), parts[5]
        elif kind == "event":
            self.event = parts[0]
            more = parts[1].split(" ", 1) if len(parts) > 1 else ["0"]
            self.type, self.name = int(more[0]), more[1] if len(more) > 1 else ""
        else:
            self.text = rest

    def __repr__(self):
        return "%d %s %s" % (self.ms, self.kind, getattr(self, "name", getattr(self, "text", "")))


class UiaClient:
    """uia_client.exe under Wine, listening from its start."""

    def __init__(self, s, exe):
        os.makedirs(s.artifacts, exist_ok=True)
        # Kept among the artifacts: what the client heard is the first thing to read on a failure.
        self.path = os.path.join(s.artifacts, "uia-client.log")
        self.proc = s.spawn([WINE, exe], stdin=subprocess.PIPE, stdout=open(self.path, "w"),
                            stderr=open(os.path.join(s.artifacts, "uia-client.err"), "w"))
        wait_until(lambda: any(h.kind == "ready" for h in self.heard()), 60, "the UIA client to listen")
        notes = [h.text for h in self.heard() if h.kind == "note"]
        for note in notes:
            log("UIA client:", note)
        self.notifications = not any("notification" in note for note in notes)

    def heard(self, since=0):
        with open(self.path, encoding="utf-8", errors="replace") as f:
            lines = f.read().split("\n")[:-1]  # the last one may be half written
        out = []
        for line in lines[since:]:
            ms, kind, rest = (line.split(" ", 2) + ["", ""])[:3]
            out.append(Heard(int(ms), kind, rest))
        return out

    def mark(self):
        return len(self.heard())

    def walk(self, title):
        """The elements of the window with that title, depth first, and the
        longest the client waited for one element's answers (its clock)."""
        at = self.mark()
        self.proc.stdin.write(("walk %s\n" % title).encode())
        self.proc.stdin.flush()
        end = self.answer(at, ("walked", "nowindow"), "the walk of %s" % title)
        check(end.kind == "walked", "the client found no window %s" % title)
        longest = int(end.text.split(" ")[2])
        return [h for h in self.heard(at) if h.kind == "tree"], longest

    def look(self, title):
        """The window's own element, a screen reader's first question, which
        also wakes Qt's accessibility."""
        at = self.mark()
        self.proc.stdin.write(("look %s\n" % title).encode())
        self.proc.stdin.flush()
        end = self.answer(at, ("looked", "nowindow"), "a look at %s" % title)
        check(end.kind == "looked", "the client found no window %s" % title)

    def places(self, title):
        """Every element below the window with that title, with its place;
        how long the client took for them all (its clock); and whether it
        read them in one round trip ("cached") or one by one ("current")."""
        at = self.mark()
        self.proc.stdin.write(("places %s\n" % title).encode())
        self.proc.stdin.flush()
        end = self.answer(at, ("placed", "nowindow"), "the places in %s" % title)
        if end.kind != "placed":
            return None, 0, ""
        _, ms, how = end.text.split(" ", 3)[:3]
        return [h for h in self.heard(at) if h.kind == "place"], int(ms), how

    def answer(self, at, kinds, what):
        """The first line of those kinds since `at`, waiting as long as the
        client keeps answering."""
        seen, stalled = at, time.monotonic() + STALL
        while True:
            heard = self.heard(at)
            ends = [h for h in heard if h.kind in kinds]
            if ends:
                return ends[0]
            if at + len(heard) > seen:
                seen, stalled = at + len(heard), time.monotonic() + STALL
            check(time.monotonic() < stalled, "%s stalled: no answer for %d s" % (what, STALL))
            time.sleep(0.05)

    def focus_after(self, at, count=1, what="a focus event"):
        return wait_until(lambda: (lambda f: f if len(f) >= count else None)(
            [h for h in self.heard(at) if h.kind == "focus"]), HEARD_WITHIN, what)

    def quit(self):
        try:
            self.proc.stdin.write(b"quit\n")
            self.proc.stdin.close()
            self.proc.wait(10)
        except (OSError, subprocess.TimeoutExpired):
            pass


def mapped(s, title):
    found = [w for w in s.find_windows(title, mapped=True) if w.w > 50 and w.h > 50]
    return found[0] if len(found) == 1 else None


def client_of(window, size):
    """The client area of a window Wine framed itself (Managed=N)."""
    side = (window.w - size[0]) // 2
    top = window.h - size[1] - side
    return Window(window.id, window.name, window.x + side, window.y + top, size[0], size[1], window.mapped)


def start(s, folder, client_exe):
    s.start_xvfb()
    s.start_wine()
    client = UiaClient(s, client_exe)
    s.app = s.spawn([WINE, os.path.join(folder, "kousuan.exe")], log_name="kousuan.log")
    s.app_log = os.path.join(s.tmp, "kousuan.log")
    outer = wait_until(lambda: mapped(s, WORKSHEET_TITLE), 60, "the worksheet window")
    return client, client_of(outer, WORKSHEET_SIZE)


def rows(tree):
    """The thirty rows as the tree gives them, each (problem, field, indicator):
    a row is its label, its field and its indicator, in that order."""
    found = []
    for i, h in enumerate(tree[:-2]):
        field, indicator = tree[i + 1], tree[i + 2]
        if h.type == TEXT and field.type == EDIT and indicator.name in GRADES:
            found.append((h.name, field.name, indicator.name))
    check(len(found) == 30, "%d rows of label, field and indicator in the tree" % len(found))
    return found


def test_worksheet(folder, client_exe):
    with WineSession("windows-uia-worksheet") as s:
        client, ws = start(s, folder, client_exe)
        tree, took = client.walk(WORKSHEET_TITLE)
        log("worksheet tree: %d elements, the longest answer %d ms" % (len(tree), took))
        check(tree[0].name == WORKSHEET_TITLE, "the window is named %r" % tree[0].name)
        # (Wine may add its own frame's buttons.)
        buttons = [h.name for h in tree if h.type == BUTTON]
        check({"出题", "阅卷", "轻松一课"} <= set(buttons), "buttons: %s" % buttons)
        before = rows(tree)
        check(all(r == ("题目", "题目", "未阅卷") for r in before), "rows before a deal: %s" % before[:3])
        settings = [h.name for h in tree if h.type == EDIT][30:]
        check(len(settings) == 3 and all(settings), "the settings are named %s" % settings)

        at = client.mark()
        s.click(ws, DEAL_BUTTON, BUTTON_SIZE)
        if client.notifications:
            # Windows itself: the phrase a screen reader speaks after the deal.
            wait_until(lambda: any(h.kind == "notification" and h.text.endswith(": 已出30道新题")
                                   for h in client.heard(at)), HEARD_WITHIN, "the deal's notification")
        dealt = wait_until(lambda: (lambda r: r if all(PROBLEM.match(p) for p, _, _ in r) else None)(
            rows(client.walk(WORKSHEET_TITLE)[0])), HEARD_WITHIN, "the dealt problems in the tree")
        check(all(field == problem and grade == "未阅卷" for problem, field, grade in dealt),
              "rows after the deal: %s" % dealt[:3])
        problems = [p for p, _, _ in dealt]
        log("dealt", " ".join(problems))

        # Tab from 出题, which the click left focused, round the window.
        at = client.mark()
        expected = ["阅卷", *problems, "轻松一课", *settings, "出题"]
        for n in range(1, len(expected) + 1):
            s.key("Tab")
            client.focus_after(at, n, "focus after Tab %d" % n)
        focus = [h for h in client.heard(at) if h.kind == "focus"]
        log("Tab heard: %s" % " | ".join("%d %s" % (h.type, h.name) for h in focus))
        check([h.name for h in focus] == expected, "Tab reached %s" % [h.name for h in focus])
        check(all(h.type == EDIT for h in focus[1:31]), "a row's field is not an edit when focused")

        # Row 1 right, row 2 wrong, the rest empty.
        s.set_field(ws, row_cell(1, EDIT_LEFTS, FIELD_TOPS), EDIT_SIZE, answer_of(problems[0]))
        s.set_field(ws, row_cell(2, EDIT_LEFTS, FIELD_TOPS), EDIT_SIZE, str(int(answer_of(problems[1])) + 1))
        s.click(ws, GRADE_BUTTON, BUTTON_SIZE)
        graded = wait_until(lambda: (lambda r: r if r[0][2] != "未阅卷" else None)(
            rows(client.walk(WORKSHEET_TITLE)[0])), HEARD_WITHIN, "the grades in the tree")
        grades = [g for _, _, g in graded]
        log("indicators after grading:", " ".join(grades))
        check(grades == ["正确"] + ["错误"] * 29, "indicators after grading: %s" % grades)
        # A new deal: the grades are of answers no longer there.
        s.click(ws, DEAL_BUTTON, BUTTON_SIZE)
        wait_until(lambda: all(g == "未阅卷" for _, _, g in rows(client.walk(WORKSHEET_TITLE)[0])), HEARD_WITHIN,
                   "every indicator 未阅卷 after a new deal")
        client.quit()


def channel_words(client, at):
    """What the game's speech channel said by taking the focus since `at`."""
    return [h for h in client.heard(at) if h.kind == "focus" and h.type in (PANE, GROUP) and h.name]


def test_game(folder, client_exe):
    with WineSession("windows-uia-game") as s:
        client, ws = start(s, folder, client_exe)
        client.look(WORKSHEET_TITLE)
        # No fall in the whole game: the first game deals 0+17=, 4+13=, 6+7=,
        # and they stay where they are while Wine's client catches up.
        s.set_field(ws, SPEED_FIELD, SETTING_SIZE, "60000")
        s.set_field(ws, TIME_FIELD, SETTING_SIZE, str(GAME_SECONDS))
        at = client.mark()
        s.click(ws, GAME_BUTTON, BUTTON_SIZE)
        started = time.monotonic()
        wait_until(lambda: mapped(s, GAME_TITLE), 10, "the game window")
        # Each key, then the words that must come of it (news and the seconds
        # may ride along at the end). No two steps' words are alike, so an
        # event Wine's client hears twice cannot stand in for a later one.
        steps = [((), r"开始，0加17，4加13，6加7。%d秒" % GAME_SECONDS),
                 (("F3",), r"0加17(?:$|。)"),
                 (("9", "9", "Return"), r"0加17，错(?:$|。)"),
                 (("1", "7", "Return"), r"6加7(?:$|。)"),  # a hit on two: the next problem, no word
                 (("F2",), r"6加7(?:，[^。]*)?。得分2，还剩\d+秒")]
        for keys, words in steps:
            said = len(channel_words(client, at))
            if keys:
                s.key(*keys)
            try:
                wait_until(lambda: any(re.match(words, h.name) for h in channel_words(client, at)[said:]),
                           HEARD_WITHIN, "the game to say %s" % words)
            except Failure:
                log("the game said since the last step:", [h.name for h in channel_words(client, at)[said:]])
                raise
        # A screen reader looking round the window during the game.
        tree, took = client.walk(GAME_TITLE)
        walks = [took]
        log("game tree:", " | ".join("%d %s" % (h.type, h.name) for h in tree))
        heard = channel_words(client, at)
        log("the game said:\n  " + "\n  ".join("%6d ms %d %s" % (h.ms, h.type, h.name) for h in heard))
        last = -1
        for _, words in steps:
            found = [i for i, h in enumerate(heard) if i > last and re.match(words, h.name)]
            check(found, "%s did not come after what came before it" % words)
            last = found[0]
        check(all(h.type == PANE for h in heard), "the speech channel is not a pane: %s" % heard)

        # The end box: its text is in the tree as it opens; a walk answers.
        box = wait_until(lambda: mapped(s, BOX_TITLE), max(0, started + GAME_SECONDS - time.monotonic()) + 10,
                         "the end box")
        log("end box", box)
        box_tree, took = client.walk(BOX_TITLE)
        walks.append(took)
        names = [h.name for h in box_tree]
        log("end box tree:", " | ".join("%d %s" % (h.type, h.name) for h in box_tree))
        check(any("答对问题2" in n for n in names), "the end box's tree: %s" % names)
        s.key("Return")
        wait_until(lambda: mapped(s, BOX_TITLE) is None, 5, "the end box to close")
        # The game window covers the settings: Alt+F4 closes it.
        s.click(client_of(mapped(s, GAME_TITLE), GAME_SIZE), (5, 5))
        s.key("alt+F4")
        wait_until(lambda: mapped(s, GAME_TITLE) is None, 5, "the game window to close")

        # The error box of a count that is not a number.
        s.set_field(ws, COUNT_FIELD, SETTING_SIZE, "abc")
        s.click(ws, GAME_BUTTON, BUTTON_SIZE)
        wait_until(lambda: mapped(s, BOX_TITLE), 10, "the error box")
        box_tree, took = client.walk(BOX_TITLE)
        walks.append(took)
        log("error box tree:", " | ".join("%d %s" % (h.type, h.name) for h in box_tree))
        check("'abc' is not a valid integer value." in [h.name for h in box_tree], "the error box's tree")
        log("the longest wait for one element's answers in each walk: %s ms" % walks)
        check(max(walks) < WALK_LIMIT_MS, "a walk waited %d ms for one element" % max(walks))
        s.key("Return")
        client.quit()


# The pace test's players (tests/orca/pace_test.py): its player by ear as it
# is, fed with what the UIA client hears instead of Orca's speech, and a
# player by eye that looks at the window through UIA.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "orca"))
import pace_test  # noqa: E402
import room_test  # noqa: E402
from install_test import label_pixels  # noqa: E402
from records_test import focus_on  # noqa: E402

PROBLEM_HEIGHT = 25
# An answer's keys and its Enter, KEY_DELAY_MS apart: at most two digits.
TYPING_S = 3 * pace_test.KEY_DELAY_MS / 1000


class Utterance:
    key_echo = False  # no screen reader here echoes the player's keys

    def __init__(self, at, text):
        self.at, self.text = at, text


class HeardSpeech:
    """The game's speech channel as the UIA client hears it, in the shape the
    pace test's player by ear listens to (its `d`): each focus event of the
    channel is an utterance that starts when the client heard it, on the
    pace test's clock; the player cuts it at the next one or at a key, as a
    screen reader cuts its speech. Keys go to the Wine session."""

    def __init__(self, s, client):
        self.s, self.client = s, client
        # The client stamps a look's answer between the question and the
        # moment it is read here.
        asked = pace_test.now()
        at = client.mark()
        client.look(WORKSHEET_TITLE)
        seen = pace_test.now()
        stamp = next(h for h in client.heard(at) if h.kind == "looked").ms / 1000
        self.offset = (asked + seen) / 2 - stamp
        self.since = client.mark()
        self.waited = ""

    def spoken(self):
        return [Utterance(self.offset + h.ms / 1000, h.name) for h in channel_words(self.client, self.since)]

    def xdo(self, *args):
        return self.s.xdo(*args)

    def key(self, *keys):
        self.s.key(*keys)

    def wait_spoken(self, pattern, timeout, what, after=0):
        """The end box's text, as a screen reader reads the box that opens."""
        wait_until(lambda: mapped(self.s, BOX_TITLE), timeout, what)
        tree, _ = self.client.walk(BOX_TITLE)
        said = next((h.name for h in tree if re.search(pattern, h.name)), None)
        check(said is not None, "%s: %s" % (what, [h.name for h in tree]))
        return Utterance(pace_test.now(), said)


class Eye:
    """The player by eye: keeps looking at the game window (every element
    and its place, through UIA) and answers the lowest problem of its latest
    look. Under Wine a look takes about two seconds (measured: 16 elements,
    nearly all of it inside FindAll, cache request or not), longer than a
    sighted pupil's glance, so the eye looks all the time, as a pupil's eyes
    stay on the screen, rather than only once it has thought, and moves
    what it saw on by the speed of the fall measured between its last two
    looks, to where a pupil would see it now."""

    def __init__(self, s, client):
        self.s, self.client = s, client
        self.looks = []       # how long each look took, s
        self.latest = None    # (when the look began, its middle, [(top, left, problem)])
        self.fall = 0.0       # px/s, from the last two looks
        self.bottom = 0       # the game's bottom edge on the screen
        self.how = ""
        self.answers = []     # (problem, left, when) of each answer
        self.lock = threading.Lock()
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.watch, daemon=True)
        self.thread.start()

    def watch(self):
        while not self.done.is_set():
            window = mapped(self.s, GAME_TITLE)
            if window is None:
                time.sleep(0.02)
                continue
            game = client_of(window, GAME_SIZE)
            self.bottom = game.y + GAME_SIZE[1]
            begun = pace_test.now()
            places, _, how = self.client.places(GAME_TITLE)
            seen = [(h.place[1], h.place[0], h.name) for h in places or []
                    if h.type == TEXT and PROBLEM.match(h.name)
                    and -PROBLEM_HEIGHT < h.place[1] - game.y < GAME_SIZE[1]]
            ended = pace_test.now()
            middle = (begun + ended) / 2
            with self.lock:
                if self.latest is not None:
                    before = {(left, problem): top for top, left, problem in self.latest[2]}
                    falls = sorted((top - before[(left, problem)]) / (middle - self.latest[1])
                                   for top, left, problem in seen
                                   if before.get((left, problem), top) < top)
                    if falls:
                        self.fall = falls[len(falls) // 2]
                self.looks.append(ended - begun)
                self.latest, self.how = (begun, middle, seen), how

    def stop(self):
        self.done.set()
        self.thread.join()

    def lowest_in_view(self, typing_s):
        """The lowest problem of the latest look that will still be in view
        once its answer is typed, leaving out those answered after the look
        began (the same text in the same column)."""
        with self.lock:
            if self.latest is None:
                return None
            begun, middle, seen = self.latest
            fall = self.fall
        moved = fall * (pace_test.now() + typing_s - middle)
        fresh = [(top + moved, left, problem) for top, left, problem in seen
                 if top + moved < self.bottom
                 and not any(p == problem and l == left and when > begun for p, l, when in self.answers)]
        return max(fresh) if fresh else None

    def answered(self, problem, left):
        self.answers.append((problem, left, pace_test.now()))


def play_by_eye_uia(s, client):
    def play(d, start, started_at):
        eye = Eye(s, client)
        last_enter = started_at
        answers = 0
        try:
            while pace_test.now() < started_at + pace_test.LAST_KEY_S:
                at = pace_test.now()
                if at < last_enter + pace_test.PAUSE_S:
                    time.sleep(min(0.02, last_enter + pace_test.PAUSE_S - at))
                    continue
                lowest = eye.lowest_in_view(TYPING_S)
                if lowest is None:
                    time.sleep(0.02)
                    continue
                _, left, problem = lowest
                pace_test.type_answer(d, answer_of(problem), [])
                eye.answered(problem, left)
                last_enter = pace_test.now()
                answers += 1
        finally:
            eye.stop()
        looks = sorted(eye.looks)
        d.waited = ("%d looks at the window (%s): median %.2f s, longest %.2f s"
                    % (len(looks), eye.how, looks[len(looks) // 2], looks[-1])) if looks else "no look"
        pace_test.log("by eye: %d answers; %s" % (answers, d.waited))
        return pace_test.final_score(d, start)
    return play


def uia_game(s, client, ws, player, speed, count):
    """One game on the running program, its settings typed in, started by a
    click on 轻松一课; the score the end box gives."""
    s.set_field(ws, SPEED_FIELD, SETTING_SIZE, speed)
    s.set_field(ws, COUNT_FIELD, SETTING_SIZE, count)
    s.set_field(ws, TIME_FIELD, SETTING_SIZE, str(pace_test.GAME_S))
    d = HeardSpeech(s, client)
    s.click(ws, GAME_BUTTON, BUTTON_SIZE)
    started_at = pace_test.now()
    wait_until(lambda: mapped(s, GAME_TITLE), 10, "the game window")
    score = player(d, 0, started_at)
    s.key("Return")
    wait_until(lambda: mapped(s, BOX_TITLE) is None, 5, "the end box to close")
    s.click(client_of(mapped(s, GAME_TITLE), GAME_SIZE), (5, 5))
    s.key("alt+F4")
    wait_until(lambda: mapped(s, GAME_TITLE) is None, 5, "the game window to close")
    return score, d.waited


def heard_twice(client, at):
    """How often the client heard the channel's focus event right after one
    with the same words since `at`: under Wine 10 it happens around a change
    of the focused window (the button's own focus comes twice there too)."""
    heard = [h.name for h in channel_words(client, at)]
    again = sum(1 for a, b in zip(heard, heard[1:]) if a == b)
    return "the client heard %d of the channel's focus events, %d of them right after the same words" % (
        len(heard), again)


def test_pace(folder, client_exe):
    """The pace test under Wine: a default game and five problems at speed
    100, each played by eye and by ear; by ear must score at least
    pace_test.MIN_RATIO of by eye in both."""
    with WineSession("windows-uia-pace") as s:
        client, ws = start(s, folder, client_exe)
        client.look(WORKSHEET_TITLE)
        ratios, notes = {}, []
        for speed, count in (("300", "3"), ("100", "5")):
            eye, eye_looks = uia_game(s, client, ws, play_by_eye_uia(s, client), speed, count)
            ear, ear_waits = uia_game(s, client, ws, pace_test.play_by_ear, speed, count)
            check(eye > 0, "the player by eye scored nothing at speed %s" % speed)
            ratios[speed] = ear / eye
            notes.append("%s problems at speed %s for %d s: by ear %d, by eye %d, ratio %.2f; by ear, %s; by eye, %s"
                         % (count, speed, pace_test.GAME_S, ear, eye, ear / eye, ear_waits, eye_looks))
            log(notes[-1])
        for note in notes:
            log("pace:", note)
        log("pace:", heard_twice(client, 0))
        client.quit()
        for speed, ratio in ratios.items():
            check(ratio >= pace_test.MIN_RATIO, "by ear scored %.2f of by eye at speed %s, below %.2f"
                  % (ratio, speed, pace_test.MIN_RATIO))


# The roster the server sends: two classes, the pupil picked neither the
# first nor the last of its class in either order the dialog may sort by.
ROSTER = {"一年级1班": ["陈静"], "一年级2班": ["张伟", "李华", "王小明", "赵敏"]}
ROSTER_PICKED = "王小明"
LIST_ITEM, MENU_ITEM = 50007, 50011
SENT_LINE = "学校服务器：记录都已上传"


def set_up_roster(cluster, server):
    """kousuan-server's setup, the classes of ROSTER and the room file; each
    pupil's id on the server."""
    cluster.as_server(server, "setup", "--name", "127.0.0.1")
    for name, pupils in ROSTER.items():
        path = os.path.join(cluster.root, "roster-%d.csv" % len(pupils))
        with open(path, "w", encoding="utf-8") as f:
            f.write("姓名\n" + "".join(p + "\n" for p in pupils))
        cluster.own(path)
        cluster.as_server(server, "class", name, "--roster", path)
    room = cluster.as_server(server, "room-file", "--name", "127.0.0.1")
    ids = dict(line.split("|") for line in cluster.sql("SELECT name, id FROM kousuan.pupils").splitlines())
    check(sorted(ids) == sorted(p for pupils in ROSTER.values() for p in pupils), "pupils on the server: %s" % ids)
    return room, ids


def menu_says(s, client, line, ws):
    """Opens the worksheet's menu by keys (Shift+F10, on its first command,
    the room's line) until its first item is heard as `line`. Keys do not
    reach a Qt menu under Wine here (Escape leaves it open), so it is
    closed by a click on the worksheet's empty top, and is closed once the
    screen has no window the worksheet had not."""
    def shown():
        return {w.id for w in s.windows() if w.mapped}

    def heard():
        before = shown()
        at = client.mark()
        focus_on(s, WORKSHEET_TITLE)
        s.key("shift+F10")
        item = wait_until(lambda: next((h for h in client.heard(at) if h.kind == "focus" and h.type == MENU_ITEM),
                                       None), HEARD_WITHIN, "the menu's first command")
        s.click(ws, (400, 5))
        wait_until(lambda: shown() <= before, 10, "the menu to close")
        return item.name
    said = []
    wait_until(lambda: said.append(heard()) or said[-1] == line, 2 * room_test.SERVER_WAIT,
               "the menu to say %s" % line, interval=1)
    log("the menu's first line: %s" % " → ".join(dict.fromkeys(said)))


def test_roster(folder, client_exe, server):
    """The room computer's 学生… dialog as a screen reader reads it: the
    classes and the pupils the server's roster gave; the pupil picked there
    is the one the graded sheet arrives under. Then the menu's line on the
    records while the server is stopped and once it is back."""
    with room_test.Cluster() as cluster, WineSession("windows-uia-roster") as s:
        cluster.start()
        room, ids = set_up_roster(cluster, server)
        s.start_xvfb()
        s.start_wine()
        config = s.drive_c("ProgramData", "kousuan")
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "room.conf"), "w") as f:
            f.write(room)
        client = UiaClient(s, client_exe)
        s.app = s.spawn([WINE, os.path.join(folder, "kousuan.exe")], log_name="kousuan.log")
        s.app_log = os.path.join(s.tmp, "kousuan.log")
        ws = client_of(wait_until(lambda: mapped(s, WORKSHEET_TITLE), 60, "the worksheet window"), WORKSHEET_SIZE)
        wait_until(lambda: "FROM kousuan.classes c LEFT JOIN kousuan.pupils" in cluster.log(),
                   room_test.SERVER_WAIT, "the room to ask for the roster")

        # The roster may reach the window after the query: the dialog is
        # opened again until it lists a pupil of it.
        everyone = {p for pupils in ROSTER.values() for p in pupils}

        def listed():
            focus_on(s, WORKSHEET_TITLE)
            s.key("F5")
            wait_until(lambda: mapped(s, room_test.ROSTER_TITLE), 10, "the 学生 dialog")
            tree, _ = client.walk(room_test.ROSTER_TITLE)
            if any(h.type == LIST_ITEM and h.name in everyone for h in tree):
                return tree
            focus_on(s, room_test.ROSTER_TITLE)
            s.key("Escape")
            wait_until(lambda: not mapped(s, room_test.ROSTER_TITLE), 10, "the 学生 dialog to close")
            return None
        tree = wait_until(listed, room_test.SERVER_WAIT, "the roster in the 学生 dialog", interval=1)
        log("学生 dialog: %s" % " | ".join("%d %d %s" % (h.depth, h.type, h.name) for h in tree))
        names = [h.name for h in tree]
        check("班级" in names and "学生名单" in names, "the dialog's lists are not named 班级 and 学生名单: %s" % names)
        items = [h.name for h in tree if h.type == LIST_ITEM]
        check(items == ROSTER["一年级1班"], "the first class's pupils are listed as %s" % items)

        # The classes as a screen reader's user hears them: the class list
        # opened, each class focused in turn; the second one picked.
        at = client.mark()
        focus_on(s, room_test.ROSTER_TITLE)
        s.key("alt+c", "alt+Down")
        client.focus_after(at, 1, "focus in the class list")
        s.key("Down")
        heard = wait_until(lambda: (lambda f: f if f and f[-1].name == "一年级2班" else None)(
            [h for h in client.heard(at) if h.kind == "focus"]), HEARD_WITHIN, "focus on 一年级2班")
        log("classes heard: %s" % " | ".join("%d %s" % (h.type, h.name) for h in heard))
        # (Wine 10 may repeat a focus event where the focused window changes.)
        said = [h.name for h in heard]
        classes = [n for i, n in enumerate(said) if n in ROSTER and (i == 0 or n != said[i - 1])]
        check(classes == list(ROSTER), "the classes heard are %s, not %s" % ([h.name for h in heard], list(ROSTER)))
        s.key("Return")
        tree = wait_until(lambda: (lambda tr: tr if any(h.type == LIST_ITEM and h.name in ROSTER["一年级2班"]
                                                        for h in tr) else None)(
            client.walk(room_test.ROSTER_TITLE)[0]), HEARD_WITHIN, "一年级2班's pupils in the dialog")
        # The dialog sorts by QCollator's Chinese order: pinyin on Windows,
        # code points under Wine, whose collation has no Chinese tailoring.
        items = [h.name for h in tree if h.type == LIST_ITEM]
        check(sorted(items) == sorted(ROSTER["一年级2班"]), "一年级2班's pupils are listed as %s" % items)

        # Alt+L puts the first name current; Down moves to the next, as a
        # screen reader's user hears it.
        at = client.mark()
        focus_on(s, room_test.ROSTER_TITLE)
        s.key("alt+l")
        client.focus_after(at, 1, "the pupil list's focus")
        s.key(*["Down"] * items.index(ROSTER_PICKED))
        heard = wait_until(lambda: (lambda f: f if f and f[-1].name == ROSTER_PICKED else None)(
            [h for h in client.heard(at) if h.kind == "focus"]), HEARD_WITHIN, "focus on %s" % ROSTER_PICKED)
        log("heard: %s" % " | ".join("%d %s" % (h.type, h.name) for h in heard))
        s.key("Return")
        wait_until(lambda: not mapped(s, room_test.ROSTER_TITLE), 10, "the 学生 dialog to close")
        wait_until(lambda: room_test.pulled(cluster, ids[ROSTER_PICKED]), room_test.SERVER_WAIT,
                   "the room to ask for %s's history" % ROSTER_PICKED)

        room_test.grade_empty_sheet(s, ws)
        arrived = wait_until(lambda: cluster.sql("SELECT pupil FROM kousuan.sessions"), room_test.SERVER_WAIT,
                             "the graded sheet on the server")
        check(arrived == ids[ROSTER_PICKED], "the sheet arrived under pupil %s, not %s's %s"
              % (arrived, ROSTER_PICKED, ids[ROSTER_PICKED]))
        log("the sheet arrived under %s (%s)" % (ROSTER_PICKED, arrived))
        menu_says(s, client, SENT_LINE, ws)

        # The server stopped: the menu's first line says how many records
        # wait; back, it says they are all sent, each arrived once.
        cluster.stop()
        room_test.grade_empty_sheet(s, ws)
        room_test.grade_empty_sheet(s, ws)
        waiting = room_test.unsent_now(s)
        check(len(waiting) == 2, "%d records wait on this computer, not the two graded" % len(waiting))
        menu_says(s, client, "离线：2 条记录待上传", ws)
        cluster.start()
        menu_says(s, client, SENT_LINE, ws)
        check(room_test.on_server(cluster, waiting) == [1, 1], "the waiting sheets are on the server %s times"
              % room_test.on_server(cluster, waiting))
        total = cluster.sql("SELECT count(*) FROM kousuan.sessions")
        check(total == "3", "the server has %s sessions, not the three graded" % total)
        client.quit()


if __name__ == "__main__":
    cases = {"worksheet": test_worksheet, "game": test_game, "pace": test_pace, "roster": test_roster}
    if len(sys.argv) != (5 if sys.argv[1:2] == ["roster"] else 4) or sys.argv[1] not in cases:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(report(lambda: cases[sys.argv[1]](*map(os.path.abspath, sys.argv[2:]))))

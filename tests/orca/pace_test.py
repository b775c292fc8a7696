#!/usr/bin/python3
"""Can a pupil who only hears the game keep up with one who sees it? Two
players play the same game under Orca, each on a fresh program and Orca, at
the same pace: after each Enter they think for PAUSE_S before the first key
of their next answer, and type its keys KEY_DELAY_MS apart.

- The player by eye reads the problems off the screen (their names and
  places through AT-SPI) and answers the lowest one in view.
- The player by ear acts only on Orca's SPEECH OUTPUT lines. A word counts
  as heard once espeak-ng (Mandarin at its default rate, the voice and rate
  Orca uses here) has had time to say the line up to its end; whatever was
  not yet said when Orca started its next line or the player pressed a key
  is lost. It answers the problem Orca last named as the next one, else the
  one it heard last, and when it knows none it may press F3, which the
  README documents.

At default settings, and with five problems falling at speed 100, the player
by ear must score at least MIN_RATIO of the player by eye. The closing note
gives both scores and the ratio of each, and how long the player by ear
waited after each Enter for the next problem's last syllable."""

import datetime
import re
import struct
import subprocess
import sys
import time

from screenreader import ScreenReaderDesktop, check, log, wait_until
from desktop import answer_of, main  # found through screenreader's path
from orca_test import SAID_PROBLEM, focus_on, push_button, said_answer, set_field

# About what a pupil of this age takes to work out a sum; with it the player
# by eye scores about 30 in a minute at default settings, as a sighted pupil
# playing by the screen did when this was first measured. The shorter pause
# is the harder case for the player by ear, who waits after each Enter to
# hear the next problem before it can start thinking.
PAUSE_S = 1.5
KEY_DELAY_MS = 100
MIN_RATIO = 0.8
GAME_S = 60       # the default playing time
# Neither player types once the end box may be up: keys would go to it.
LAST_KEY_S = GAME_S - 0.5
ASK_AFTER_S = 2.0  # the player by ear asks with F3 when it knows nothing this long after its pause
SHOWN_PROBLEM = re.compile(r"^\d{1,2}[+-]\d{1,2}=$")
PROBLEM_HEIGHT = 25
CLIENT_HEIGHT = 557
END = re.compile(r"答对问题(\d+)")
# The first problem of an answer's feedback, of F3's reply and of F2's list
# is the lowest in play: the one to answer next.
NAMES_NEXT = re.compile("^%s" % SAID_PROBLEM)


def now():
    """Seconds of the day, on the clock of Orca's log."""
    t = datetime.datetime.now()
    return t.hour * 3600 + t.minute * 60 + t.second + t.microsecond / 1e6


_lengths = {}


def spoken_s(text):
    """How long espeak-ng takes to say text in Mandarin at its default rate,
    to the end of its last sound."""
    if text not in _lengths:
        wav = subprocess.run(["espeak-ng", "-v", "cmn", "--stdout", text], capture_output=True, check=True).stdout
        rate = struct.unpack_from("<I", wav, 24)[0]
        samples = struct.unpack("<%dh" % ((len(wav) - 44) // 2), wav[44:44 + (len(wav) - 44) // 2 * 2])
        loud = [i for i, v in enumerate(samples) if abs(v) > 300]
        _lengths[text] = (loud[-1] + 1) / rate if loud else 0.0
    return _lengths[text]


class Ear:
    """What the player by ear has heard of Orca since a moment."""

    def __init__(self, d, after):
        self.d, self.after = d, after
        self.keys = []     # when the player pressed a key
        self.heard = []    # problems heard, oldest first: (problem, when its words ended)
        self.named = None  # (problem, when heard) the last feedback named as next
        self.enters = []   # when the player pressed Enter
        self.lost = 0      # problem words cut short
        self._done = set()  # (utterance, word) already counted heard or lost

    def listen(self, at):
        said = self.d.spoken()
        for i in range(self.after, len(said)):
            u = said[i]
            if u.key_echo:
                continue
            cuts = [v.at for v in said[i + 1:i + 2]] + [k for k in self.keys if k >= u.at]
            cut = min(cuts) if cuts else None
            names_next = NAMES_NEXT.match(u.text)
            for n, word in enumerate(re.finditer(SAID_PROBLEM, u.text)):
                if (i, n) in self._done:
                    continue
                ends = u.at + spoken_s(u.text[:word.end()])
                if cut is not None and ends > cut:
                    self._done.add((i, n))
                    self.lost += 1
                elif ends <= at:
                    self._done.add((i, n))
                    self.heard.append((word.group(0), ends))
                    if names_next and n == 0:
                        self.named = (word.group(0), ends)

    def waits(self):
        """For each Enter answered by a line that names the next problem
        before the player's next key: seconds from the Enter to the end of
        that problem's last syllable, what the pupil waits before thinking
        about the next answer."""
        said = [u for u in self.d.spoken()[self.after:] if not u.key_echo]
        waits = []
        for enter in self.enters:
            later = [k for k in self.keys if k > enter]
            reply = next((u for u in said if u.at >= enter), None)
            if reply is None or (later and reply.at >= min(later)):
                continue
            named = NAMES_NEXT.match(reply.text)
            if named:
                waits.append(reply.at + spoken_s(reply.text[:named.end()]) - enter)
        return waits

    def choose(self, answered):
        """The problem to answer next, of those heard since the player last
        answered that problem text (the same text may come back)."""
        fresh = lambda problem, heard_at: heard_at > answered.get(problem, 0)  # noqa: E731
        if self.named and fresh(*self.named):
            return self.named[0]
        for problem, heard_at in reversed(self.heard):
            if fresh(problem, heard_at):
                return problem
        return None


def type_answer(d, answer, keys, enters=None):
    keys.append(now())
    d.xdo("type", "--delay", str(KEY_DELAY_MS), "--", answer)
    keys.append(now())
    d.xdo("key", "Return")
    if enters is not None:
        enters.append(keys[-1])


def final_score(d, start):
    """The score Orca reads from the end box."""
    said = d.wait_spoken(END.pattern, 60, "the end box", after=start)
    return int(END.search(said.text).group(1))


def play_by_ear(d, start, started_at):
    ear = Ear(d, start)
    answered = {}  # problem: when the player last answered it
    last_enter = started_at
    asked = False
    answers = 0
    while now() < started_at + LAST_KEY_S:
        at = now()
        ear.listen(at)
        earliest = last_enter + PAUSE_S
        if at < earliest:
            time.sleep(min(0.02, earliest - at))
            continue
        problem = ear.choose(answered)
        if problem is None:
            if not asked and at > earliest + ASK_AFTER_S:
                ear.keys.append(now())
                d.key("F3")
                asked = True
            time.sleep(0.02)
            continue
        answered[problem] = now()
        type_answer(d, said_answer(problem), ear.keys, ear.enters)
        last_enter = now()
        asked = False
        answers += 1
    log("by ear: %d answers, %d problem words lost to cuts" % (answers, ear.lost))
    score = final_score(d, start)
    waits = sorted(ear.waits())
    d.waited = ("Enter to the next problem's last syllable, %d answers: median %.2f s, longest %.2f s"
                % (len(waits), waits[len(waits) // 2], waits[-1])) if waits else "no Enter answered by a problem"
    log("by ear:", d.waited)
    return score


def lowest_in_view(d):
    a = d.a11y
    window = a.window("Form2")
    if window is None:
        return None
    _, top, _, _ = a.extents(window)
    seen = []
    for label in a.children(window):
        name = label.name
        if not SHOWN_PROBLEM.match(name or ""):
            continue
        y = a.extents(label)[1] - top
        if -PROBLEM_HEIGHT < y < CLIENT_HEIGHT:
            seen.append((y, name))
    return max(seen)[1] if seen else None


def play_by_eye(d, start, started_at):
    last_enter = started_at
    answers = 0
    while now() < started_at + LAST_KEY_S:
        at = now()
        if at < last_enter + PAUSE_S:
            time.sleep(min(0.02, last_enter + PAUSE_S - at))
            continue
        problem = lowest_in_view(d)
        if problem is None:
            time.sleep(0.02)
            continue
        type_answer(d, answer_of(problem), [])
        last_enter = now()
        answers += 1
    log("by eye: %d answers" % answers)
    return final_score(d, start)


def one_game(d, binary, player, speed, count):
    """A fresh program, settings typed in, the game started with Space on
    轻松一课; returns the score the end box gives.

    The program quits at the end and Orca starts afresh. Orca 48 keeps the
    objects it found gone by the address of their wrapper, for up to a
    minute, so an object of a program started after another had quit may
    land on a gone one's address, and Orca then drops its events: the
    focus on a button of the next worksheet went unsaid."""
    d.start_app(binary)
    at = d.mark()
    d.xdo("windowfocus", "--sync", str(d.worksheet.id))
    focus_on(d, "出题", push_button(d), at)
    if (speed, count) != ("300", "3"):
        at = d.mark()
        d.key("shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab")
        focus_on(d, "轻松一课", push_button(d), at)
        set_field(d, "速度设定:", speed, "300")
        set_field(d, "题目数量（<10）:", count, "3")
        at = d.mark()
        d.key("shift+Tab", "shift+Tab")
    else:
        at = d.mark()
        d.key("shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab")
    focus_on(d, "轻松一课", push_button(d), at)
    start = d.mark()
    d.key("space")
    started_at = now()
    score = player(d, start, started_at)
    d.key("Return")
    wait_until(lambda: not d.find_windows("kousuan", mapped=True), 10, "the end box to close")
    d.stop_app()
    d.restart_screen_reader()
    return score


def pace(binary):
    with ScreenReaderDesktop("orca-pace") as d:
        d.start_xvfb()
        d.start_bus()
        d.start_screen_reader()
        notes, ratios = [], {}
        for speed, count in (("300", "3"), ("100", "5")):
            eye = one_game(d, binary, play_by_eye, speed, count)
            ear = one_game(d, binary, play_by_ear, speed, count)
            check(eye > 0, "the player by eye scored nothing at speed %s" % speed)
            ratios[speed] = ear / eye
            notes.append("%s problems at speed %s for %d s: by ear %d, by eye %d, ratio %.2f; %s"
                         % (count, speed, GAME_S, ear, eye, ear / eye, d.waited))
            log(notes[-1])
        for note in notes:
            log("pace:", note)
        for speed, ratio in ratios.items():
            check(ratio >= MIN_RATIO, "by ear scored %.2f of by eye at speed %s, below %.2f"
                  % (ratio, speed, MIN_RATIO))


if __name__ == "__main__":
    sys.exit(main({"pace": pace}))

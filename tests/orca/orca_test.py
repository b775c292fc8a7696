#!/usr/bin/python3
"""A pupil who cannot see works the program with Orca, by keys alone: deals,
answers two problems right and one wrong, grades and hears the grades; then
plays a short game, hears the problems, knocks one out and hears the next,
asks for it again and for the whole list, hears the seconds and the end box;
then a flood of ten fast problems, whose announcements must keep to the
ceiling. Everything asserted is what Orca spoke, read from its debug log,
except which control has the focus, which is read through AT-SPI."""

import re
import sys
import time

from screenreader import ScreenReaderDesktop, check, log, wait_until
from desktop import WORKSHEET_TITLE, answer_of, main  # found through screenreader's path

PROBLEM = r"\d{1,2}[+-]\d{1,2}="
SAID_PROBLEM = r"\d{1,2}[加减]\d{1,2}"  # a problem the short way it is said
FIELD = re.compile(r"^(%s) text\.$" % PROBLEM)
CEILING_S = 1.0  # one announcement a second at most
# Long enough for F2's answer to come before the end when the answers come
# late under load; a problem dealt at the start needs 631 px to fall through
# the window, 34 steps at the least and 66 on the mean (10 s and 20 s at the
# default speed), so the problems left after the hit stay in play.
SHORT_GAME_S = 15
# The short game's fall: a step every 300 ms (the default speed), which a
# coarse timer may fire up to 5 % early, moves a label 0..19 px down.
FALL_STEP_S = 0.3
TIMER_EARLY = 0.95
FALL_RANGE_PX = 19
CLIENT_HEIGHT = 557
# Each announcement as the program hands it out, on its own clock
# (platform/announcer.cpp, with the logging rule below).
HANDED_OUT = re.compile(r"kousuan\.speech: said at (\d+) ms: (.*)$")
SPEECH_LOG = "kousuan.speech.debug=true"


def said_problem(said):
    """A problem said the short way, such as "17减7", as it is shown: "17-7="."""
    return said.replace("加", "+").replace("减", "-") + "="


def said_answer(problem):
    """The answer of a problem said the short way, such as "17减7"."""
    return answer_of(said_problem(problem))


def focus_on(d, name, role, after):
    """Orca reads the control `name` as the focus lands on it, and AT-SPI
    says it is the focus and has the role `role` (a pyatspi constant)."""
    d.wait_spoken("^%s( |\\.|$)" % re.escape(name), 10, "the focus on " + name, after=after)
    a = d.a11y

    def focused():
        for window in a.windows():
            for acc in a.descendants(window):
                if acc.name == name and a.focused(acc):
                    return acc
        return None
    acc = wait_until(focused, 10, name + " focused in the accessibility tree")
    check(acc.getRole() == role, "%s has the role %s" % (name, acc.getRoleName()))


def push_button(d):
    return d.a11y.pyatspi.ROLE_PUSH_BUTTON


def check_ceiling(d, start, end, what):
    """The program handed out the last game's announcements at least the
    ceiling apart, by its own clock; returns those Orca noted from the
    utterance `start` to the utterance `end` (exclusive).

    Orca notes an announcement only when it gets round to its event, so under
    load the gaps it notes are no measure of the program's: at a load of 4.5
    it noted two a second apart 0.78 s apart."""
    said = d.spoken()
    shown = d.announcements(said[start].at - 0.5 if start < len(said) else 0, said[end].at)
    log(what, "announcements as Orca noted them:", shown,
        "gaps:", [round(b.at - a.at, 3) for a, b in zip(shown, shown[1:])])
    check(len(shown) >= 2, "%s: too few announcements heard: %s" % (what, shown))
    handed = [(int(m.group(1)), m.group(2)) for m in map(HANDED_OUT.search, d.app_output().splitlines()) if m]
    starts = [i for i, (_, text) in enumerate(handed) if text.startswith("开始，")]
    check(starts, "%s: the program's log has no game start: %s" % (what, handed))
    handed = handed[starts[-1]:]
    gaps = [b - a for (a, _), (b, _) in zip(handed, handed[1:])]
    log(what, "as the program handed them out:", handed, "gaps (ms):", gaps)
    check(len(handed) >= 2, "%s: too few announcements to measure: %s" % (what, handed))
    check(all(g >= CEILING_S * 1000 for g in gaps),
          "%s: announcements closer than the ceiling of %.1f s: %s ms" % (what, CEILING_S, gaps))
    return shown


def tab_to_field(d):
    """Tab once; returns the problem Orca reads for the answer field reached."""
    at = d.mark()
    d.key("Tab")
    return FIELD.match(d.wait_spoken(FIELD.pattern, 10, "a field's problem", after=at).text).group(1)


def worksheet_and_game(binary):
    with ScreenReaderDesktop("orca") as d:
        d.start_xvfb()
        d.start_bus()
        d.start_screen_reader()
        d.start_app(binary, QT_LOGGING_RULES=SPEECH_LOG)
        at = d.mark()
        d.xdo("windowfocus", "--sync", str(d.worksheet.id))  # what a window manager does for a new window
        d.wait_spoken("^%s frame" % WORKSHEET_TITLE, 20, "the worksheet's title", after=at)
        focus_on(d, "出题", push_button(d), at)

        # Deal with Space on 出题.
        at = d.mark()
        d.key("space")
        d.wait_spoken("已出30道新题", 10, "the deal", after=at)

        # Tab to 阅卷, then to the first three fields: two right, one wrong.
        # Not graded since the deal, each says so.
        d.key("Tab")
        problems, typed = [], []
        for row in range(3):
            at = d.mark()
            problem = tab_to_field(d)
            d.wait_spoken("^未阅卷\\.$", 10, "the field not graded since the deal", after=at)
            answer = answer_of(problem)
            if row == 2:
                answer = str(int(answer) + 1)
            problems.append(problem)
            typed.append(answer)
            d.type(answer)
        log("answered", list(zip(problems, typed)))

        # Back to 阅卷 (three fields and the button before them) and grade.
        at = d.mark()
        d.key("shift+Tab", "shift+Tab", "shift+Tab")
        focus_on(d, "阅卷", push_button(d), at)
        at = d.mark()
        d.key("space")
        d.wait_spoken("阅卷：对2道，错28道", 10, "the grading in one phrase", after=at)
        # The fields were read on the way to 阅卷, and newer Orcas keep what
        # they made of a description for a while: a field reached at once
        # would still say 未阅卷.
        d.wait_descriptions_fresh()

        # Tab through the three fields: each reads its problem, its whole
        # value and its grade.
        for problem, answer, grade in zip(problems, typed, ("正确", "正确", "错误")):
            at = d.mark()
            check(tab_to_field(d) == problem, "the fields came in another order")
            d.wait_spoken("^%s selected\\.$" % re.escape(answer), 10, "the whole value %s" % answer, after=at)
            d.wait_spoken("^%s\\.$" % grade, 10, "the grade %s of %s" % (grade, problem), after=at)
        # "Where am I" (keypad Enter in Orca's desktop layout) says it too.
        at = d.mark()
        d.key("KP_Enter")
        d.wait_spoken("^错误", 10, "where am I to say the grade", after=at)

        play_short_game(d)
        play_flood(d)
        check(d.alive(), "the program died")


def set_field(d, caption, value, previous):
    """Tab into a setting field, hear its caption and whole value, type over it."""
    at = d.mark()
    d.key("Tab")
    d.wait_spoken("^%s text" % re.escape(caption), 10, "the field " + caption, after=at)
    d.wait_spoken("^%s selected\\.$" % re.escape(previous), 10, "its whole value " + previous, after=at)
    d.type(value)


def start_game(d):
    at = d.mark()
    d.key("shift+Tab", "shift+Tab", "shift+Tab")
    focus_on(d, "轻松一课", push_button(d), at)
    at = d.mark()
    d.key("space")
    return at


def close_box(d):
    d.key("Return")
    wait_until(lambda: not d.find_windows("kousuan", mapped=True), 10, "the end box to close")


def in_play(d):
    """The problems on the game's labels that the pupil can still answer,
    each with the height of its lowest label in the window: every
    problem-shaped label not below the window (a knocked-out one waits there
    to come back)."""
    a = d.a11y
    window = a.window("Form2")
    _, top, _, _ = a.extents(window)
    labels = {}
    for label in a.children(window):
        if re.match("^%s$" % PROBLEM, label.name or ""):
            y = a.extents(label)[1] - top
            if y < CLIENT_HEIGHT:
                labels[label.name] = max(y, labels.get(label.name, y))
    return labels


def check_next_alone(d):
    """F3 says the next problem alone: the lowest in play when F3 was
    answered. The game falls on meanwhile, and the knocked-out label comes
    back at the top with a new problem at a fall step of its own, so the
    words are judged against the labels read right before F3 and right after
    its words: the problem named is in play after them, and none in play
    both times is lower than it by more than the steps since F3 was pressed
    can have moved them apart."""
    before = in_play(d)
    at = d.mark()
    pressed = time.monotonic()
    d.key("F3")
    said = d.wait_spoken("^(%s)(。|\\.|$)" % SAID_PROBLEM, 10, "F3 to say the next problem", after=at)
    after = in_play(d)
    elapsed = time.monotonic() - pressed
    steps = int(elapsed / (FALL_STEP_S * TIMER_EARLY)) + 1
    named = said_problem(re.match(SAID_PROBLEM, said.text).group(0))
    log("F3 named %s; in play before F3 %s, %.1f s after it %s" % (named, before, elapsed, after))
    check(named in after, "F3 said %r, not one of the problems in play %s" % (said.text, sorted(after)))
    lower = {p: y for p, y in after.items() if p in before and y - after[named] > FALL_RANGE_PX * steps}
    check(not lower, "F3 said %r, but %s were lower by more than %d fall steps can make up"
          % (said.text, lower, steps))


def play_short_game(d):
    # From the third field: back past 出题 to the last setting, the seconds.
    at = d.mark()
    d.key("shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab")
    focus_on(d, "出题", push_button(d), at)
    at = d.mark()
    d.key("shift+Tab")
    d.wait_spoken("^60 selected\\.$", 10, "the seconds setting's whole value", after=at)
    d.type(str(SHORT_GAME_S))
    start = start_game(d)
    # Bare, with no role word: the problems first, then the seconds.
    said = d.wait_spoken("^开始，.*。%d秒" % SHORT_GAME_S, 10, "the game's start", after=start)
    problems = re.findall(SAID_PROBLEM, said.text)
    check(len(problems) == 3, "the start names %s" % problems)

    # Knock the first one out with main-row digits and Return (and any other
    # with the same answer): Orca says the next problem, one of those left,
    # with no word after it, since it was a hit. Nothing has come back at the
    # top before this Enter: a label takes longer than the game to fall
    # through the window, and only a knocked-out one comes back sooner.
    answer = said_answer(problems[0])
    knocked = [p for p in problems if said_answer(p) == answer]
    left = [p for p in problems if p not in knocked]
    at = d.mark()
    d.type(answer)
    d.key("Return")
    if left:
        said = d.wait_spoken("^%s(。|\\.|$)" % SAID_PROBLEM, 10, "the next problem after the hit", after=at)
        named = re.match(SAID_PROBLEM, said.text).group(0)
        check(named in left, "the hit named %r, not one of %s" % (said.text, left))
        check_next_alone(d)
    else:
        d.wait_spoken("^对(\\.|$)", 10, "the hit with nothing left", after=at)

    # The seconds from 5 on, said once nothing else is being said.
    d.wait_spoken("还剩[1-5]秒", SHORT_GAME_S + 5, "the seconds left", after=start)
    # F2 reads every problem in play, the score and the seconds as they are
    # when it is spoken.
    at = d.mark()
    d.key("F2")
    said = d.wait_spoken("。得分%d，还剩[1-5]秒" % len(knocked), 10, "F2 to read the problems in play", after=at)
    # Those left are still in play, unless one fell through the window
    # against the odds: the labels read right after the words say.
    shown = in_play(d)
    still = [p for p in left if said_problem(p) in shown]
    log("F2 read %r; of %s still in play: %s" % (said.text, left, still))
    check(all(p in said.text for p in still), "F2 read %r, not the problems %s" % (said.text, still))

    box = d.wait_spoken("答对问题%d" % len(knocked), 15, "the end box", after=start)
    check_ceiling(d, start, box.index, "short game")
    close_box(d)


def play_flood(d):
    """Ten problems at a 10 ms fall step for twelve seconds."""
    at = d.mark()
    d.xdo("windowfocus", "--sync", str(d.worksheet.id))  # what Alt+Tab does with a window manager
    focus_on(d, "轻松一课", push_button(d), at)
    set_field(d, "速度设定:", "10", "300")
    set_field(d, "题目数量（<10）:", "10", "3")
    set_field(d, "时间设定（秒）:", "12", str(SHORT_GAME_S))
    start = start_game(d)
    said = d.wait_spoken("^开始，.*。12秒", 10, "the flood's start", after=start)
    check(len(re.findall(SAID_PROBLEM, said.text)) == 10, "the start names %r" % said.text)
    box = d.wait_spoken("答对问题0", 25, "the flood's end box", after=start)
    shown = check_ceiling(d, start, box.index, "flood")
    check(any("新题" in u.text for u in shown), "no new problem was announced in the flood: %s" % shown)
    close_box(d)


if __name__ == "__main__":
    sys.exit(main({"worksheet-and-game": worksheet_and_game}))

#!/usr/bin/python3
"""A teacher who cannot see opens 班级记录 with Orca, by keys alone, on a room
computer of a school server of the test's own (PostgreSQL on loopback, set
up by kousuan-server with TLS, a class of two and a teacher's login; the
room file in the test's home).

A pupil first picks a name from the roster (F5), grades a worksheet with
one answer wrong and the rest blank, and the session reaches the server.
Then F9: the login dialog's two fields by ear, a wrong password's refusal
said, the login, the class table
(the pupil who practised, and the one who did not, said as 未练习), the
page of the facts most missed, and the addition or subtraction table on the
wrong problem's cell, said as "7加8：1人". Each step logs what Orca said;
what is asserted is the words Orca spoke, read from its debug log.

    KOUSUAN_SERVER_COMMAND=kousuan-server class_test.py class-records kousuan"""

import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "windows"))
from screenreader import ScreenReaderDesktop, check, log, wait_until  # noqa: E402
from desktop import main  # noqa: E402  (found through screenreader's path)
from menus_test import SAY_S, deal_and_grade, hear, said_since, step, type_into, words  # noqa: E402
from orca_test import focus_on, push_button  # noqa: E402
from room_test import Cluster  # noqa: E402

CLASS = "一年级1班"
PRACTISED = "王小明"
ABSENT = "李小红"  # by pinyin before 王小明: the table's first row
TEACHER = "wang"
SERVER_WAIT = 60


def set_up_school(cluster, server):
    """kousuan-server's setup, a class of two, a teacher and the room file."""
    cluster.as_server(server, "setup", "--name", "127.0.0.1")
    roster = os.path.join(cluster.root, "roster.csv")
    with open(roster, "w", encoding="utf-8") as f:
        f.write("姓名\n%s\n%s\n" % (PRACTISED, ABSENT))
    cluster.own(roster)
    cluster.as_server(server, "class", CLASS, "--roster", roster)
    password = os.urandom(9).hex()
    kw = dict(user=cluster.user.pw_uid, group=cluster.user.pw_gid, extra_groups=[]) if cluster.user else {}
    made = subprocess.run([server, "teacher", TEACHER], input=(password + "\n").encode(), env=cluster.env(),
                          cwd=cluster.root, capture_output=True, timeout=120, **kw)
    check(made.returncode == 0, "no teacher login: %s" % made.stderr.decode(errors="replace"))
    return cluster.as_server(server, "room-file", "--name", "127.0.0.1"), password


def pick_pupil(d):
    """F5 on a room computer, once the roster has come from the server: the
    class, then its names; the pupil who practises is picked by keys."""
    data = os.path.join(d.tmp, ".local", "share")
    wait_until(lambda: any("roster.json" in files for _, _, files in os.walk(data)), SERVER_WAIT,
               "the roster from the server")
    step(d, "F5", ["F5"], "(^| )学生 dialog")
    # Names by pinyin: 李小红, then 王小明.
    step(d, "Alt+L to the names", ["alt+l"], "学生名单.*" + words(ABSENT))
    step(d, "Down", ["Down"], words(PRACTISED))
    d.key("Return")
    wait_until(lambda: not d.find_windows("学生", mapped=True), SAY_S, "the roster dialog to close")
    at = d.mark()
    d.xdo("windowfocus", "--sync", str(d.worksheet.id))
    focus_on(d, "出题", push_button(d), at)


def field_focused(d, name):
    a = d.a11y
    for window in a.windows():
        for acc in a.descendants(window):
            if acc.name == name and a.focused(acc):
                return True
    return False


def log_in(d, password):
    step(d, "F9", ["F9"], "老师登录.* 登录名")
    type_into(d, "登录名", TEACHER)
    # A wrong password first: the server's sentence is said, the focus
    # stays in the password field for the next try.
    d.key("alt+p")
    wait_until(lambda: field_focused(d, "密码"), SAY_S, "the password field's focus")
    d.type("not-" + password)
    step(d, "Return with a wrong password", ["Return"], "学校服务器 127\\.0\\.0\\.1", SERVER_WAIT)
    # Orca 43 moves its focus to a field silently when the field's caret
    # event comes before its focus event, as Qt sends them for a field
    # tabbed into from another: "where am I" says where it is.
    d.key("alt+p")
    wait_until(lambda: field_focused(d, "密码"), SAY_S, "the password field's focus")
    step(d, "where am I", ["KP_Enter"], "密码.* password")
    d.type(password)
    # The class window takes the focus on the class table, on its first row
    # (Orca 43 says the table's name before it, Orca 48 the window's line).
    step(d, "Return", ["Return"], "(^| )%s，未练习" % ABSENT, SERVER_WAIT)


def class_table(d):
    # Across the first row, each cell with its column's header; the last
    # says the pupil did not practise.
    step(d, "Right", ["Right"], "练习天数.* 0\\b")
    for header in ("练习卷数", "平均答对", "最好答对", "每分钟答对", "目标10题", "最好游戏得分", "错题数"):
        step(d, "Right", ["Right"], words(header))
    step(d, "Right to the last column", ["Right"], "最近练习.* 未练习")
    step(d, "Down to the pupil who practised", ["Down"], "\\d+月\\d+日")
    step(d, "Home", ["Home"], words(PRACTISED))


def fact_table(d, wrong):
    a, sign, b = re.match(r"^(\d+)([+-])(\d+)=$", wrong).groups()
    a, b = int(a), int(b)
    op = "加" if sign == "+" else "减"
    step(d, "Shift+Tab to the pages", ["shift+Tab"], words("学生"))
    step(d, "Right", ["Right"], words("最常错的题"))
    step(d, "Tab into the most missed", ["Tab"], "最常错的十道题.*\\d+[加减]\\d+：1人")
    step(d, "Shift+Tab to the pages", ["shift+Tab"], words("最常错的题"))
    step(d, "Right", ["Right"], words("加法错题"))
    page = "加法错题"
    if sign == "-":
        step(d, "Right", ["Right"], words("减法错题"))
        page = "减法错题"
    step(d, "Tab into the %s table" % page, ["Tab"], "%s，行是第一个数.* 0%s0：\\d人" % (page, op))
    last = d.mark()
    for n in range(1, a + 1):
        last = d.mark()
        step(d, "Down", ["Down"], "\\b%d%s0：" % (n, op))
    for n in range(1, b + 1):
        last = d.mark()
        step(d, "Right", ["Right"], "\\b%d%s%d：" % (a, op, n))
    hear(d, "\\b%d%s%d：1人" % (a, op, b), "the wrong problem's cell to count one pupil", last)


def class_records(binary):
    server = os.environ.get("KOUSUAN_SERVER_COMMAND", "")
    check(os.access(server, os.X_OK), "no kousuan-server in KOUSUAN_SERVER_COMMAND")
    with Cluster() as cluster, ScreenReaderDesktop("orca-class") as d:
        cluster.start()
        room, password = set_up_school(cluster, server)
        config = os.path.join(d.tmp, ".config", "kousuan")
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "room.conf"), "w", encoding="utf-8") as f:
            f.write(room)
        d.start_xvfb()
        d.start_bus()
        d.start_screen_reader()
        d.start_app(binary, USER="lin")
        at = d.mark()
        d.xdo("windowfocus", "--sync", str(d.worksheet.id))
        focus_on(d, "出题", push_button(d), at)

        pick_pupil(d)
        _, wrong = deal_and_grade(d)
        wait_until(lambda: cluster.sql("SELECT count(*) FROM kousuan.sessions") == "1", SERVER_WAIT,
                   "the worksheet on the server")
        log_in(d, password)
        class_table(d)
        fact_table(d, wrong)
        check(d.alive(), "the program died")
        log("heard all:", said_since(d, 0)[-5:])


if __name__ == "__main__":
    sys.exit(main({"class-records": class_records}))

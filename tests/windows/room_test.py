#!/usr/bin/python3
"""A Windows computer of a computer room and the school's server, under Wine.

    room_test.py setup.exe kousuan-server

The server is a PostgreSQL of the test's own on loopback (initdb and pg_ctl
in a folder under /tmp, run as the postgres user when the test runs as
root), set up by the native kousuan-server as a school's is (setup --name
127.0.0.1, a class with one pupil, room-file). Then, in a fresh prefix on
its own Xvfb:
1. The installer, silent, is given the room file with /ROOMFILE=; it is
   then %PROGRAMDATA%\\kousuan\\room.conf, byte for byte.
2. The program, started from its Start-menu entry, logs in to the server
   over TLS (verify-full against the school's CA) as the room's login.
3. 学生… (F5) lists the roster the server sent; the pupil is picked with
   keys, and the program asks the server for the pupil's history.
4. A worksheet is dealt, one answer typed, graded: its session and its
   thirty answers arrive on the server, from this computer, for that pupil.
5. The server is stopped and two worksheets are graded: both wait in the
   program's records file, unsent, the program warns that the server is
   away (no box); the server started again, each arrives exactly once (its
   session id counted on the server) and is marked sent.
6. The room file's CA is swapped for another test CA's: the program says in
   a box that the certificate is wrong, a sheet graded then stays on the
   computer, nothing reaches the server, whose log (log_connections) shows
   the attempt and no login of the room's role.
7. The silent uninstaller leaves the room file where it was.
One server and one Wine prefix serve every step."""

import base64
import os
import pwd
import re
import shutil
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time

from install_test import client_of, install, label_pixels, mapped, start_from_entry  # noqa: E402
from records_test import RECORDS_FILE, focus_on  # noqa: E402
from wine import (BOX_TITLE, BUTTON_SIZE, DEAL_BUTTON, GRADE_BUTTON, WORKSHEET_SIZE, WORKSHEET_TITLE,  # noqa: E402
                  WineSession, check, log, report, wait_until)

PG_LIB = "/usr/lib/postgresql"
CLASS = "一年级2班"
PUPIL = "王小明"
ROOM_LOGIN = "kousuan_room_1"
TYPED = "99"  # no problem makes more than 38: row 1 is wrong
ROSTER_TITLE = "学生"
SERVER_WAIT = 60  # the first TLS login under a fresh Wine prefix is slow
AWAY = "kousuan.room: 127.0.0.1 "  # the program's warning when the server's link changes
REFUSED = "证书不对"  # what the program says of a server whose certificate its CA did not sign


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Cluster:
    """A PostgreSQL of the test's own: the newest of /usr/lib/postgresql,
    on 127.0.0.1 and a socket in its folder, stopped and removed on exit."""

    def __init__(self):
        versions = sorted((d for d in os.listdir(PG_LIB) if os.path.exists(os.path.join(PG_LIB, d, "bin", "initdb"))),
                          key=lambda v: [int(p) for p in v.split(".")])
        check(versions, "no PostgreSQL server under %s (Debian's postgresql)" % PG_LIB)
        self.bin = os.path.join(PG_LIB, versions[-1], "bin")
        # initdb refuses root: the server runs as postgres (else nobody).
        self.user = None
        if os.geteuid() == 0:
            for name in ("postgres", "nobody"):
                try:
                    self.user = pwd.getpwnam(name)
                    break
                except KeyError:
                    pass
        self.root = tempfile.mkdtemp(prefix="kousuan-pg-", dir="/tmp")
        os.chmod(self.root, 0o755)
        self.data = os.path.join(self.root, "data")
        self.log_path = os.path.join(self.root, "server.log")
        self.passfile = os.path.join(self.root, "pgpass")
        self.port = None
        self.started = False
        password = os.urandom(18).hex()
        pwfile = os.path.join(self.root, "pw")
        for path, text in ((pwfile, password + "\n"), (self.passfile, "*:*:*:postgres:%s\n" % password)):
            fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
            with os.fdopen(fd, "w") as f:
                f.write(text)
        self.own(self.root)
        self.own(pwfile)
        self.own(self.passfile)
        self.as_server(os.path.join(self.bin, "initdb"), "-D", self.data, "-U", "postgres",
                       "--auth=scram-sha-256", "--pwfile=" + pwfile, "--encoding=UTF8", "--locale=C.UTF-8",
                       "--no-sync", "--no-instructions")
        os.remove(pwfile)

    def own(self, path):
        if self.user:
            os.chown(path, self.user.pw_uid, self.user.pw_gid)

    def env(self):
        env = dict(os.environ, PGHOST=self.root, PGUSER="postgres", PGPASSFILE=self.passfile, LC_ALL="C.UTF-8")
        if self.port:
            env["PGPORT"] = str(self.port)
        if self.user:
            env["HOME"] = self.user.pw_dir
        return env

    def as_server(self, *argv, timeout=120):
        """Runs argv as the server's user, with the superuser's connection
        variables; its output, which must end in success."""
        kw = dict(user=self.user.pw_uid, group=self.user.pw_gid, extra_groups=[]) if self.user else {}
        done = subprocess.run(argv, env=self.env(), cwd=self.root, capture_output=True, timeout=timeout, **kw)
        check(done.returncode == 0, "%s failed (%d): %s%s" % (" ".join(argv[:2]), done.returncode,
                                                                done.stdout.decode(errors="replace"),
                                                                done.stderr.decode(errors="replace")))
        return done.stdout.decode()

    def start(self):
        """Starts the server; again on the same port after a stop, where the
        room file sends the computers."""
        self.port = self.port or free_port()
        # Every statement in the log, with its parameters, and every
        # connection with its login: the test reads what the room computer
        # asked and who logged in.
        options = ("-p %d -k %s -c listen_addresses=127.0.0.1 -c fsync=off -c log_statement=all"
                   " -c log_connections=on" % (self.port, self.root))
        self.as_server(os.path.join(self.bin, "pg_ctl"), "start", "-D", self.data, "-o", options,
                       "-l", self.log_path, "-w", "-t", "60")
        self.started = True

    def stop(self):
        self.as_server(os.path.join(self.bin, "pg_ctl"), "stop", "-D", self.data, "-m", "fast", "-w")
        self.started = False

    def sql(self, statement):
        """One value from the kousuan database, as its superuser."""
        return self.as_server(os.path.join(self.bin, "psql"), "-X", "-A", "-t", "-v", "ON_ERROR_STOP=1",
                              "-d", "kousuan", "-c", statement).strip()

    def log(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()

    def close(self):
        if self.started:
            self.as_server(os.path.join(self.bin, "pg_ctl"), "stop", "-D", self.data, "-m", "immediate", "-w")
            self.started = False
        shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def set_up_school(cluster, server):
    """kousuan-server's setup, a class of one pupil and the room file."""
    cluster.as_server(server, "setup", "--name", "127.0.0.1")
    roster = os.path.join(cluster.root, "roster.csv")
    with open(roster, "w", encoding="utf-8") as f:
        f.write("姓名\n%s\n" % PUPIL)
    cluster.own(roster)
    cluster.as_server(server, "class", CLASS, "--roster", roster)
    room = cluster.as_server(server, "room-file", "--name", "127.0.0.1")
    check("port=%d" % cluster.port in room and "user=%s" % ROOM_LOGIN in room,
          "the room file names no port %d or login %s:\n%s" % (cluster.port, ROOM_LOGIN, room))
    pupil = cluster.sql("SELECT id FROM kousuan.pupils WHERE name = '%s'" % PUPIL)
    check(pupil.isdigit(), "the pupil %s is not on the server: %r" % (PUPIL, pupil))
    return room, pupil


def pulled(cluster, pupil):
    """Whether the server's log has the room's query for this pupil's history."""
    text = cluster.log()
    return "FROM kousuan.sessions WHERE pupil = $1" in text and "$1 = '%s'" % pupil in text


def pick_pupil(s, cluster, pupil):
    """学生… (F5), the list (Alt+L, its first name current), Enter. The
    roster may reach the program after its window: until the server is
    asked for the pupil's history, the dialog is tried again."""
    for attempt in range(1, 4):
        focus_on(s, WORKSHEET_TITLE)
        s.key("F5")
        focus_on(s, ROSTER_TITLE)
        s.key("alt+l", "Return")
        wait_until(lambda: not s.find_windows(ROSTER_TITLE, mapped=True), 10, "the roster dialog to close")
        try:
            wait_until(lambda: pulled(cluster, pupil), 10, "the room to ask for %s's history" % PUPIL)
            log("%s picked (try %d)" % (PUPIL, attempt))
            return
        except AssertionError:
            if attempt == 3:
                raise


def local_sessions(s):
    """The sessions in the program's own records file, uid to whether it is
    marked sent; None while the file cannot be read. The program has it
    open, and Wine's file locks are not the host's: the test reads a copy,
    the write-ahead log copied first, so a checkpoint between the two copies
    loses nothing."""
    records = s.user_dir(*RECORDS_FILE)
    copy = os.path.join(s.tmp, "records-copy")
    shutil.rmtree(copy, ignore_errors=True)
    os.mkdir(copy)
    try:
        if os.path.exists(records + "-wal"):
            shutil.copyfile(records + "-wal", os.path.join(copy, "r.sqlite-wal"))
        shutil.copyfile(records, os.path.join(copy, "r.sqlite"))
        with sqlite3.connect(os.path.join(copy, "r.sqlite")) as db:
            return dict(db.execute("SELECT uid, sent FROM sessions"))
    except (OSError, sqlite3.DatabaseError):
        return None


def unsent(s):
    found = local_sessions(s)
    return None if found is None else sorted(uid for uid, sent in found.items() if not sent)


def unsent_now(s):
    """The unsent sessions' uids, once the records file can be read."""
    return wait_until(lambda: (lambda u: None if u is None else [u])(unsent(s)), 10, "the records file to be read")[0]


def grade_empty_sheet(s, ws):
    """Deals and grades a worksheet with row 1 typed and the rest left blank
    (a sheet with nothing typed is not recorded), by clicks and keys; it is
    graded once the program's records file has one session more."""
    count = len(wait_until(lambda: (lambda f: None if f is None else [f])(local_sessions(s)), 10,
                           "the records file to be read")[0])
    focus_on(s, WORKSHEET_TITLE)
    before = label_pixels(s, ws, 1)
    s.click(ws, DEAL_BUTTON, BUTTON_SIZE)
    wait_until(lambda: label_pixels(s, ws, 1) != before, 10, "row 1 to show a dealt problem")
    s.key("Tab", "Tab")
    s.type(TYPED)
    s.click(ws, GRADE_BUTTON, BUTTON_SIZE)
    wait_until(lambda: len(local_sessions(s) or {}) == count + 1, 20, "the graded sheet in the records file")


def on_server(cluster, uids):
    """How many rows the server has for each of these session ids."""
    check(all(re.fullmatch(r"[0-9a-f-]{36}", uid) for uid in uids), "session ids that are no UUIDs: %s" % uids)
    listed = ",".join("'%s'" % uid for uid in uids)
    rows = cluster.sql("SELECT id, count(*) FROM kousuan.sessions WHERE id IN (%s) GROUP BY id" % listed)
    counted = dict(line.split("|") for line in rows.splitlines() if line)
    return [int(counted.get(uid, 0)) for uid in uids]


def other_ca(room, folder):
    """The room file with the CA swapped for one the school's server was not
    signed by (a second test CA, made now)."""
    key, pem = os.path.join(folder, "other-ca.key"), os.path.join(folder, "other-ca.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-keyout", key, "-out", pem, "-days", "2", "-subj", "/CN=another school's CA"],
                   check=True, capture_output=True, timeout=30)
    der = subprocess.run(["openssl", "x509", "-in", pem, "-outform", "DER"], check=True, capture_output=True,
                         timeout=30).stdout
    check(re.search(r"^ca=\S+$", room, re.M), "the room file has no ca= line:\n%s" % room)
    return re.sub(r"^ca=\S+$", lambda _: "ca=" + base64.b64encode(der).decode(), room, flags=re.M)


def room_logins(text):
    return len(re.findall(r"connection authorized: user=%s\b" % ROOM_LOGIN, text))


def app_log(s):
    with open(s.app_log, errors="replace") as f:
        return f.read()


def test(setup, server):
    with Cluster() as cluster, WineSession("windows-room") as s:
        cluster.start()
        room, pupil = set_up_school(cluster, server)
        room_file = os.path.join(s.tmp, "room.conf")
        with open(room_file, "w") as f:
            f.write(room)

        log("1. silent install with /ROOMFILE=")
        s.start_xvfb()
        s.start_wine()
        started = time.monotonic()
        s.wine(setup, "/S", "/ROOMFILE=Z:" + room_file.replace("/", "\\"), timeout=120)
        log("silent install took %.1f s" % (time.monotonic() - started))
        installed = s.drive_c("ProgramData", "kousuan", "room.conf")
        check(os.path.isfile(installed), "no room file at %s" % installed)
        with open(installed) as f:
            check(f.read() == room, "the installed room file is not the one given")
        folder, entry = install(s, setup)  # the same installer again, without a room file
        # The program's warnings on its standard error, which is the test's
        # log of it, not the debugger's channel.
        s.set_windows_env("QT_FORCE_STDERR_LOGGING", "1")

        log("2. the program logs in as the room")
        ws = client_of(start_from_entry(s, entry, folder), WORKSHEET_SIZE)
        wait_until(lambda: cluster.sql("SELECT count(*) FROM pg_stat_ssl JOIN pg_stat_activity USING (pid)"
                                       " WHERE ssl AND usename = '%s' AND application_name = 'kousuan'"
                                       % ROOM_LOGIN) == "1",
                   SERVER_WAIT, "the room's TLS login on the server")
        log("the room's login is on the server, over TLS")

        log("3. pick the pupil from the roster")
        wait_until(lambda: "FROM kousuan.classes c LEFT JOIN kousuan.pupils" in cluster.log(), SERVER_WAIT,
                   "the room to ask for the roster")
        pick_pupil(s, cluster, pupil)

        log("4. deal, answer row 1, grade")
        focus_on(s, WORKSHEET_TITLE)
        before = label_pixels(s, ws, 1)
        s.key("space")
        wait_until(lambda: label_pixels(s, ws, 1) != before, 10, "row 1 to show a dealt problem")
        s.key("Tab", "Tab")
        s.type(TYPED)
        s.key("shift+Tab", "space")
        sessions = "SELECT count(*) FROM kousuan.sessions WHERE pupil = %s" % pupil
        wait_until(lambda: cluster.sql(sessions) == "1", SERVER_WAIT, "the worksheet on the server")
        row = cluster.sql("SELECT game, \"right\", wrong, computer <> '' FROM kousuan.sessions WHERE pupil = %s"
                          % pupil)
        check(row == "f|0|30|t", "the session on the server is %r, not a worksheet with none right from a"
              " named computer" % row)
        typed = cluster.sql("SELECT string_agg(typed, ',' ORDER BY seq) FROM kousuan.answers a"
                            " JOIN kousuan.sessions s ON s.id = a.session WHERE s.pupil = %s" % pupil)
        check(typed == TYPED + "," * 29, "the answers on the server are %r, not row 1's %s and 29 empty"
              % (typed, TYPED))
        log("the worksheet is on the server: %s" % row)
        check(room_logins(cluster.log()) >= 1, "the server's log names no login of %s" % ROOM_LOGIN)

        log("5. the server stopped: two sheets wait on this computer, then arrive once")
        wait_until(lambda: unsent(s) == [], SERVER_WAIT, "the first sheet marked sent on this computer")
        said = len(app_log(s))
        cluster.stop()
        grade_empty_sheet(s, ws)
        grade_empty_sheet(s, ws)
        waiting = unsent_now(s)
        check(len(waiting) == 2, "%d records wait on this computer, not the two graded: %s"
              % (len(waiting), waiting))
        # Wine writes the warning in the code page of the host's C locale,
        # so its Chinese comes out as question marks: the line is known by
        # its category and the server's name. A server only away gets no box.
        wait_until(lambda: AWAY in app_log(s)[said:], SERVER_WAIT, "the program to say the server is away")
        log("the program says: %s" % app_log(s)[said:].strip())
        check(mapped(s, BOX_TITLE) is None, "a box for a server that is only away")
        check(unsent_now(s) == waiting, "the records waiting changed while the server was away")
        cluster.start()
        wait_until(lambda: on_server(cluster, waiting) == [1, 1], 2 * SERVER_WAIT,
                   "both waiting sheets on the server")
        wait_until(lambda: unsent(s) == [], SERVER_WAIT, "both marked sent on this computer")
        check(cluster.sql(sessions) == "3", "the pupil has %s sessions on the server, not the three graded"
              % cluster.sql(sessions))
        check(on_server(cluster, waiting) == [1, 1], "a waiting sheet arrived more than once")

        focus_on(s, WORKSHEET_TITLE)
        s.key("alt+F4")
        s.expect_exit(10, "Alt+F4 on the worksheet")
        s.app = None

        log("6. a room file with another CA: refused, said, nothing sent, no login")
        with open(installed, "w") as f:
            f.write(other_ca(room, s.tmp))
        mark = len(cluster.log())
        ws = client_of(start_from_entry(s, entry, folder), WORKSHEET_SIZE)
        box = wait_until(lambda: mapped(s, BOX_TITLE), SERVER_WAIT, "the box that says the server was refused")
        focus_on(s, BOX_TITLE)
        s.key("ctrl+c")
        told = wait_until(lambda: (lambda t: t if "127.0.0.1" in t else None)(s.clipboard()), 5,
                          "the refusal's text on the clipboard")
        log("the box %s says: %s" % (box, told))
        check(REFUSED in told, "the box does not say %s: %r" % (REFUSED, told))
        s.key("Return")
        wait_until(lambda: mapped(s, BOX_TITLE) is None, 10, "the refusal box to close on Return")
        grade_empty_sheet(s, ws)
        check(len(unsent_now(s)) == 1, "the sheet graded under the refusal does not wait on this computer")
        check(cluster.sql(sessions) == "3", "a sheet reached the server through a refused certificate")
        since = cluster.log()[mark:]
        check("connection received: host=127.0.0.1" in since, "the program did not try the server")
        check(room_logins(since) == 0, "%s logged in with a CA the server was not signed by" % ROOM_LOGIN)

        focus_on(s, WORKSHEET_TITLE)
        s.key("alt+F4")
        s.expect_exit(10, "Alt+F4 on the worksheet")
        s.app = None

        log("7. the uninstaller leaves the room file")
        s.wine(os.path.join(folder, "uninstall.exe"), "/S", timeout=60)
        wait_until(lambda: not os.path.exists(os.path.join(folder, "kousuan.exe")), 30, "the uninstall")
        check(os.path.isfile(installed), "the uninstaller removed %s" % installed)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(report(lambda: test(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]))))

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
5. The silent uninstaller leaves the room file where it was."""

import os
import pwd
import shutil
import socket
import subprocess
import sys
import tempfile
import time

from install_test import client_of, install, label_pixels, start_from_entry  # noqa: E402
from records_test import focus_on  # noqa: E402
from wine import WORKSHEET_SIZE, WORKSHEET_TITLE, WineSession, check, log, report, wait_until  # noqa: E402

PG_LIB = "/usr/lib/postgresql"
CLASS = "一年级2班"
PUPIL = "王小明"
ROOM_LOGIN = "kousuan_room_1"
TYPED = "99"  # no problem makes more than 38: row 1 is wrong
ROSTER_TITLE = "学生"
SERVER_WAIT = 60  # the first TLS login under a fresh Wine prefix is slow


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
        self.port = free_port()
        # Every statement in the log, with its parameters: the test reads
        # what the room computer asked.
        options = "-p %d -k %s -c listen_addresses=127.0.0.1 -c fsync=off -c log_statement=all" % (
            self.port, self.root)
        self.as_server(os.path.join(self.bin, "pg_ctl"), "start", "-D", self.data, "-o", options,
                       "-l", self.log_path, "-w", "-t", "60")
        self.started = True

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

        focus_on(s, WORKSHEET_TITLE)
        s.key("alt+F4")
        s.expect_exit(10, "Alt+F4 on the worksheet")
        s.app = None

        log("5. the uninstaller leaves the room file")
        s.wine(os.path.join(folder, "uninstall.exe"), "/S", timeout=60)
        wait_until(lambda: not os.path.exists(os.path.join(folder, "kousuan.exe")), 30, "the uninstall")
        check(os.path.isfile(installed), "the uninstaller removed %s" % installed)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(report(lambda: test(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]))))

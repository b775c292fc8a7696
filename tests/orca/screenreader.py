"""A private desktop with a real screen reader: Orca from Debian on the
test's own X server and session bus, with an accessibility bus of its own,
GSettings in a scratch home, and speech-dispatcher speaking through
espeak-ng into ALSA's null device. What Orca says is read back from its
debug log, where every utterance is a line "SPEECH OUTPUT: '...'".

Orca refuses to start while another process of the user is named orca, so
a developer who uses Orca could not run these tests. The test's Orca runs
in a process namespace of its own, where it sees no other Orca, and the
tests take turns through a lock file of their own: two at once would
disturb each other's timing. Where the system allows no namespace (some
containers), the test waits for other Orcas of the user to end instead.
"""

import errno
import fcntl
import os
import re
import subprocess
import sys
import tempfile
import threading
import tty

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "desktop"))
from desktop import Desktop, check, log, need, need_tools, wait_until  # noqa: E402,F401

AT_SPI_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"

# How the program hands Orca an announcement: a notification shown, a plain
# pane (a filler) taking the focus with the text as its name, or (Qt 6.8 and
# Orca 45 on) an announcement event with the text as its data.
_ANNOUNCED = re.compile(r"^(\d\d):(\d\d):(\d\d\.\d+) - EVENT MANAGER: "
                        r"(?:object:state-changed:(?:showing for \[notification|focused for \[filler) \| (.+)\] "
                        r"in \[application \| [^]]*\] \(1, "
                        r"|object:announcement for .* \(\d+, \d+, (.+)\)$)")
_SPOKEN = re.compile(r"^(\d\d):(\d\d):(\d\d\.\d+) - SPEECH OUTPUT: '(.*)'\s*(\{.*)?$")
_CLEARED = b"GENERATOR: Clearing cache."
# The first Orca known to keep descriptions that way (Orca 43 does not), and
# where its debug log says which Orca it is.
_CACHE_SINCE = 48
_VERSION = re.compile(rb"Orca version (\d+)")
# Orca's event queue as its debug log tells it: each event it queues, takes
# out again, or drops when too many wait ("flood").
_QUEUED = b"EVENT MANAGER: Queueing "
_DEQUEUED = b"EVENT MANAGER: Dequeued "
_PRUNED = re.compile(rb"EVENT MANAGER: (\d+) events pruned")

SPEECHD_CONF = """LogLevel 3
LogDir "{logdir}"
DefaultVolume 100
AudioOutputMethod "alsa"
AudioALSADevice "null"
AddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"
DefaultModule espeak-ng
DefaultLanguage "zh"
"""


# Alone in a new process namespace with its own /proc, as the same user: its
# check for other Orcas looks at that /proc only. The namespace ends with it.
ALONE = ["unshare", "--user", "--map-current-user", "--pid", "--fork", "--mount-proc", "--kill-child=SIGTERM"]
# The same for root where no user namespace may be made, as in a chroot
# (which also refuses unshare's own --mount-proc, since its / is no mount
# point): a mount namespace in which /proc, made private first so that
# nothing reaches the caller's, is mounted again.
ALONE_AS_ROOT = ["unshare", "--pid", "--fork", "--mount", "--propagation", "unchanged", "--kill-child=SIGTERM",
                 "sh", "-c", 'mount --make-private /proc && mount -t proc proc /proc && exec "$@"', "alone"]
# Longer than the longest Orca test: a turn is waited for while it lasts.
TURN_TIMEOUT_S = 900


def _lock_path():
    """The tests' lock file: in the user's runtime folder where there is one,
    else in the temporary folder, named for the user."""
    runtime = os.environ.get("XDG_RUNTIME_DIR")
    folder = runtime if runtime and os.path.isdir(runtime) else tempfile.gettempdir()
    return os.path.join(folder, "kousuan-orca-tests-%d.lock" % os.getuid())


def take_turn():
    """Waits for the tests' lock and returns its open file, which holds it
    until it is closed or the test dies. In a shared temporary folder the
    file is opened without following a link, and must be the user's own."""
    path = _lock_path()
    fd = os.open(path, os.O_RDWR | os.O_CREAT | os.O_NOFOLLOW | os.O_CLOEXEC, 0o600)
    lock = os.fdopen(fd, "r+")
    check(os.fstat(fd).st_uid == os.getuid(), "%s belongs to another user" % path)

    def locked():
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            return True
        except OSError as e:
            if e.errno not in (errno.EAGAIN, errno.EACCES):
                raise
            return False
    if not locked():
        lock.seek(0)
        log("waiting for the Orca test of process %s to end (%s)" % (lock.read().strip() or "?", path))
        wait_until(locked, TURN_TIMEOUT_S, "another Orca test to end", interval=0.5)
    lock.seek(0)
    lock.truncate()
    lock.write("%d\n" % os.getpid())
    lock.flush()
    return lock


def alone_prefix():
    """How this system lets the user start Orca in a namespace of its own:
    the command to put before it, or [] where it allows none. A namespace
    that does not hide the other processes does not count."""
    for prefix in [ALONE] + ([ALONE_AS_ROOT] if os.getuid() == 0 else []):
        try:
            seen = subprocess.run(prefix + ["ls", "/proc"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                  text=True, timeout=15)
        except (OSError, subprocess.TimeoutExpired):
            continue
        if seen.returncode == 0 and str(os.getpid()) not in seen.stdout.split():
            return prefix
    return []


def _copy(fd, path):
    with open(path, "ab", buffering=0) as out:
        while True:
            try:
                chunk = os.read(fd, 65536)
            except OSError:  # the terminal's other end closed: Orca is gone
                return
            if not chunk:
                return
            out.write(chunk)


class Utterance:
    """One line Orca spoke: its text, the time Orca logged it (seconds of the
    day) and whether it was the echo of a key."""

    def __init__(self, index, at, text, key_echo):
        self.index, self.at, self.text, self.key_echo = index, at, text, key_echo

    def __repr__(self):
        return "%.3f %r" % (self.at, self.text)


class ScreenReaderDesktop(Desktop):
    """A Desktop that also runs Orca. Every process gets the scratch home and
    the keyfile GSettings backend, so the settings Orca and the accessibility
    bus read are the test's own."""

    def env(self, **overrides):
        base = dict(GSETTINGS_BACKEND="keyfile", XDG_CONFIG_HOME=os.path.join(self.tmp, ".config"),
                    XDG_DATA_HOME=os.path.join(self.tmp, ".local", "share"))
        base.update(overrides)
        return super().env(**base)

    def __exit__(self, *exc):
        try:
            return super().__exit__(*exc)
        finally:
            if getattr(self, "_turn", None):
                self._turn.close()  # the next test's turn

    def start_screen_reader(self):
        need_tools("orca", "speech-dispatcher", "gsettings", "espeak-ng")
        self._turn = take_turn()
        need(os.path.exists(AT_SPI_LAUNCHER), "no " + AT_SPI_LAUNCHER)
        # Toolkits switch their accessibility on when this is set.
        self.run("gsettings", "set", "org.gnome.desktop.interface", "toolkit-accessibility", "true")
        check(self.run("gsettings", "get", "org.gnome.desktop.interface", "toolkit-accessibility").strip() == "true",
              "toolkit-accessibility did not stick")
        self.spawn([AT_SPI_LAUNCHER, "--launch-immediately"], log_name="at-spi-bus-launcher.log")

        # speech-dispatcher reads the user's configuration first; its log
        # directory must exist, or starting it hangs.
        conf = os.path.join(self.tmp, ".config", "speech-dispatcher")
        logdir = os.path.join(self.tmp, "speechd-log")
        os.makedirs(os.path.join(conf, "modules"), exist_ok=True)
        os.makedirs(logdir, exist_ok=True)
        with open(os.path.join(conf, "speechd.conf"), "w") as f:
            f.write(SPEECHD_CONF.format(logdir=logdir))
        open(os.path.join(conf, "modules", "espeak-ng.conf"), "w").close()
        self.spawn(["speech-dispatcher", "--run-single", "--timeout", "0", "--config-dir", conf],
                   log_name="speech-dispatcher.log")
        socket = os.path.join(self.tmp, "speech-dispatcher", "speechd.sock")
        wait_until(lambda: os.path.exists(socket), 15, "speech-dispatcher's socket")

        self._alone = alone_prefix()
        if not self._alone:
            log("no process namespace here: waiting for any other Orca of this user to end")
            wait_until(lambda: subprocess.run(["pgrep", "-u", str(os.getuid()), "-x", "orca"],
                                              stdout=subprocess.DEVNULL).returncode != 0,
                       60, "another Orca of this user to end")

        # Orca writes its debug file through a block buffer, so the last
        # lines of a quiet moment would sit in it for good; a file that is a
        # terminal gets a line buffer. A thread copies what comes out of the
        # terminal into the log file as it comes.
        self.orca_log = os.path.join(self.tmp, "orca-debug.log")
        master, slave = os.openpty()
        tty.setraw(slave)
        threading.Thread(target=_copy, args=(master, self.orca_log), daemon=True).start()
        # The test holds the terminal open as long as it lives: with no one
        # holding it, reading it ends.
        self._orca_terminal = slave
        self._start_orca()

    def _start_orca(self):
        at = self.mark()
        self.orca = self.spawn(self._alone + ["orca", "--debug-file=" + os.ttyname(self._orca_terminal)],
                               log_name="orca.log")
        self.wait_spoken(lambda text: text == "Screen reader on.", 40, "Orca to start speaking", after=at)
        log("Orca speaks")

    def restart_screen_reader(self):
        """Orca quits and a new one starts on the same desktop, writing on
        in the same log, as a pupil might restart it."""
        self.stop(self.orca)
        self.procs.remove(self.orca)
        self._start_orca()

    # -- what Orca said

    def spoken(self):
        """Every utterance so far, in order. The log grows by megabytes in a
        game, so only what was added since the last call is read."""
        if not hasattr(self, "_said"):
            self._said, self._read_to = [], 0
        try:
            with open(self.orca_log, "rb") as f:
                f.seek(self._read_to)
                chunk = f.read()
        except FileNotFoundError:
            return []
        whole = chunk[:chunk.rfind(b"\n") + 1]  # a line still being written waits
        self._read_to += len(whole)
        for line in whole.decode("utf-8", errors="replace").splitlines():
            match = _SPOKEN.match(line)
            if match:
                h, m, s, text, tail = match.groups()
                self._said.append(Utterance(len(self._said), int(h) * 3600 + int(m) * 60 + float(s), text,
                                            text.endswith(" ") and tail is not None))
        return list(self._said)

    def announcements(self, since, until):
        """Announcements the program handed to Orca between two moments
        (seconds of the day), timed when Orca received them: Orca speaks them
        later, after whatever it was busy with, so the time of speaking says
        less about when the program raised them."""
        with open(self.orca_log, encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
        shown = []
        for line in lines:
            match = _ANNOUNCED.match(line)
            if match:
                h, m, s, named, data = match.groups()
                text = named if named is not None else data
                at = int(h) * 3600 + int(m) * 60 + float(s)
                if since <= at <= until:
                    shown.append(Utterance(len(shown), at, text, False))
        return shown

    def wait_descriptions_fresh(self, timeout=10):
        """Orca 48 keeps what it made of each object's description and drops
        it all every two seconds, saying "GENERATOR: Clearing cache." in its
        debug log; a description changed meanwhile is read as it was. Waits
        for the next clearing, where the running Orca has that cache (Orca 43
        has none). Which Orca it is comes from its log: a clearing seen, or
        its version, since the first clearing comes only two seconds after
        Orca starts, and a test can grade before that."""
        with open(self.orca_log, "rb") as f:
            seen = f.read()
        version = _VERSION.search(seen)
        if _CLEARED not in seen and not (version and int(version.group(1)) >= _CACHE_SINCE):
            return
        size = len(seen)

        def cleared():
            with open(self.orca_log, "rb") as f:
                f.seek(size)
                return _CLEARED in f.read()
        wait_until(cleared, timeout, "Orca to let go of the descriptions it keeps")

    def wait_events_handled(self, timeout=20):
        """Waits until Orca has taken out of its queue every event it put
        there, as a pupil waits for the screen reader to finish before the
        next key. Orca drops what waits in a long queue: the thirty fields
        a deal clears, coming while Orca still works through a window's
        activation, made it drop the deal's announcement. A log that shows
        no queue (another Orca's wording) is taken as handled."""
        if not hasattr(self, "_queue"):
            self._queue, self._queue_read_to = [0, 0, 0], 0

        def handled():
            with open(self.orca_log, "rb") as f:
                f.seek(self._queue_read_to)
                chunk = f.read()
            whole = chunk[:chunk.rfind(b"\n") + 1]
            self._queue_read_to += len(whole)
            self._queue[0] += whole.count(_QUEUED)
            self._queue[1] += whole.count(_DEQUEUED)
            self._queue[2] += sum(int(n) for n in _PRUNED.findall(whole))
            queued, dequeued, pruned = self._queue
            return queued <= dequeued + pruned
        wait_until(handled, timeout, "Orca to handle the events it queued")

    def mark(self):
        """Where the speech log stands now; later waits look only after it."""
        return len(self.spoken())

    def wait_spoken(self, match, timeout, what, after=0):
        """Waits until Orca says a line, from index `after` on, that match(text)
        accepts (a regex string is searched for); returns that utterance."""
        if isinstance(match, str):
            pattern = re.compile(match)
            match = lambda text: pattern.search(text)  # noqa: E731

        def probe():
            for u in self.spoken()[after:]:
                if not u.key_echo and match(u.text):
                    return u
            return None
        try:
            found = wait_until(probe, timeout, what)
        except Exception:
            log("Orca said since then:", [u.text for u in self.spoken()[after:]])
            raise
        log("Orca:", repr(found.text))
        return found

    def keys_slowly(self, *keys):
        """One key at a time, each once Orca has echoed it, so nothing is
        typed ahead of what the screen reader has taken in."""
        for key in keys:
            before = self.mark()
            self.key(key)
            wait_until(lambda: any(u.key_echo for u in self.spoken()[before:]), 10, "Orca to echo " + key)

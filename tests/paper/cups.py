"""A private CUPS for the print tests: its own cupsd with its own config
folder, listening only on a socket in a scratch folder, with Debian's
cups-pdf as the default printer writing into that folder.

cups-pdf reads its settings (Out, the folder it writes to) from a path
built into it: /etc/cups/cups-pdf.conf, or /etc/cups/cups-pdf-NAME.conf for
a printer whose device is cups-pdf:/NAME. To leave /etc alone, the daemon
runs in a mount namespace of its own (unshare) where a file of ours is
bound over /etc/cups/cups-pdf.conf; the system's file stays as it is, and
nothing outside the namespace sees ours. cups-pdf refuses to run but as
root, and only root may make the namespace: elsewhere the tests skip.

A second queue, DIRECT, takes the job as PDF and writes it to a file
through CUPS' own file device, the way a driverless (IPP Everywhere) printer
takes PDF: no PostScript on the way, so the characters survive."""

import glob
import os
import shutil
import subprocess

from xsession import Failure, Skipped, check, need_tools, wait_until

PRINTER = "kousuan-pdf"
DIRECT = "kousuan-pdf-direct"
DIRECT_PPD = "/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd"
PPD = "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd"
BACKEND = "/usr/lib/cups/backend/cups-pdf"
SYSTEM_CONF = "/etc/cups/cups-pdf.conf"


class Cups:
    """Starts in session's scratch folder; `socket` is what CUPS_SERVER
    takes, `out` where the printed PDFs land."""

    def __init__(self, session):
        need_tools("cupsd", "lpadmin", "lpstat", "unshare")
        for path, package in ((BACKEND, "printer-driver-cups-pdf"), (PPD, "printer-driver-cups-pdf"),
                              (DIRECT_PPD, "cups-filters")):
            check(os.path.exists(path), "%s is missing: install %s (scripts/deps.sh test)" % (path, package))
        if os.geteuid() != 0:
            raise Skipped("cups-pdf prints only for a CUPS that runs as root")
        self.s = session
        self.root = os.path.join(session.tmp, "cups")
        self.out = os.path.join(self.root, "out")
        self.direct = os.path.join(self.root, "direct", "printed.pdf")
        self.socket = os.path.join(self.root, "cups.sock")
        for sub in ("", "spool", "spool/tmp", "spool/cups-pdf", "cache", "state", "log", "ppd", "out", "direct"):
            os.makedirs(os.path.join(self.root, sub), exist_ok=True)
        # The filters run as the user "lp" and read the spool and the PPDs.
        os.chmod(session.tmp, 0o755)
        os.chmod(self.root, 0o755)
        os.chmod(os.path.join(self.root, "spool"), 0o1777)
        os.chmod(os.path.join(self.root, "spool/tmp"), 0o1777)
        os.chmod(self.out, 0o1777)
        os.chmod(os.path.dirname(self.direct), 0o1777)
        self._write("cupsd.conf", """\
Listen %(socket)s
Browsing No
WebInterface No
LogLevel info
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order allow,deny
    Allow all
  </Limit>
</Policy>
""" % dict(socket=self.socket))
        self._write("cups-files.conf", """\
ServerRoot %(root)s
RequestRoot %(root)s/spool
TempDir %(root)s/spool/tmp
CacheDir %(root)s/cache
StateDir %(root)s/state
AccessLog %(root)s/log/access_log
ErrorLog %(root)s/log/error_log
PageLog %(root)s/log/page_log
Printcap %(root)s/printcap
ServerBin /usr/lib/cups
DataDir /usr/share/cups
FileDevice Yes
Sandboxing Relaxed
""" % dict(root=self.root))
        self._write("cups-pdf.conf", """\
Out %(out)s
AnonDirName %(out)s
Log %(root)s/log
Spool %(root)s/spool/cups-pdf
Grp root
DecodeHexStrings 1
""" % dict(out=self.out, root=self.root))
        # The daemon must not be ours to kill by name; it runs in the
        # foreground (-f) as a child of unshare, in the session's group.
        script = ("mount --bind %s %s && exec cupsd -f -c %s -s %s" % (
            os.path.join(self.root, "cups-pdf.conf"), SYSTEM_CONF,
            os.path.join(self.root, "cupsd.conf"), os.path.join(self.root, "cups-files.conf")))
        self.proc = session.spawn(["unshare", "--mount", "--propagation", "private", "sh", "-c", script],
                                  log_name="cupsd.log")
        wait_until(lambda: self.proc.poll() is not None or os.path.exists(self.socket), 20,
                   "cupsd to listen on its socket")
        if self.proc.poll() is not None:
            raise Failure("cupsd ended at once: %s" % self.error_log())
        # Debian's PPD takes PostScript. Ghostscript's way there (ps2write,
        # the usual renderer) turns every face into Type 3 glyphs that have
        # lost their characters, so the PDF that lands would hold no text to
        # read back; cairo's way keeps the faces and their characters.
        self.admin("lpadmin", "-p", PRINTER, "-E", "-v", "cups-pdf:/", "-P", PPD,
                   "-o", "pdftops-renderer-default=pdftocairo")
        self.admin("lpadmin", "-p", DIRECT, "-E", "-v", "file://" + self.direct, "-P", DIRECT_PPD)
        self.admin("lpadmin", "-d", PRINTER)
        default = self.admin("lpstat", "-d")
        check(PRINTER in default, "the PDF printer is not the default: %s" % default.strip())

    def _write(self, name, text):
        with open(os.path.join(self.root, name), "w") as f:
            f.write(text)

    def env(self):
        """What the program needs to print here and nowhere else."""
        return dict(CUPS_SERVER=self.socket)

    def admin(self, *argv):
        result = subprocess.run(argv, env=dict(os.environ, CUPS_SERVER=self.socket), capture_output=True,
                                timeout=30, text=True)
        if result.returncode != 0:
            raise Failure("%s failed: %s\n%s" % (" ".join(argv), result.stderr.strip(), self.error_log()))
        return result.stdout

    def error_log(self):
        try:
            with open(os.path.join(self.root, "log/error_log"), errors="replace") as f:
                return f.read()[-3000:]
        except OSError:
            return "(no error log)"

    def make_default(self, printer):
        self.admin("lpadmin", "-d", printer)

    def printed_direct(self, timeout):
        """Waits for the DIRECT queue's file to be written whole; its path."""
        def landed():
            done = not self.admin("lpstat", "-o").strip()
            return self.direct if done and os.path.exists(self.direct) and os.path.getsize(self.direct) else None
        try:
            return wait_until(landed, timeout, "a PDF from the direct queue")
        except AssertionError:
            raise Failure("nothing printed: %s" % self.error_log())

    def printed(self, timeout):
        """Waits for one PDF to land and for the queue to be empty; its path."""
        def landed():
            done = not self.admin("lpstat", "-o").strip()
            found = glob.glob(os.path.join(self.out, "**", "*.pdf"), recursive=True)
            return found[0] if done and found else None
        try:
            return wait_until(landed, timeout, "a PDF from the cups-pdf printer")
        except AssertionError:
            raise Failure("nothing printed: %s" % self.error_log())

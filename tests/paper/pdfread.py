"""What a printed sheet says, read back from its PDF with poppler's tools:
pdftotext -bbox gives every word with its place, so the problems are read
down each of the three columns, as they are laid out, and each answer of a
key is paired with the problem on its line."""

import html
import re
import subprocess

from xsession import Failure, check, need_tools

PROBLEM = re.compile(r"^(\d+)([+-])(\d+)=$")
NUMBER = re.compile(r"^-?\d+$")
GRID_TOP = 150  # points from the page's top: below the header (50 mm), above the first row (59 mm)
MARGIN = 15 * 72 / 25.4  # the page's margin and a column's width, in points
COLUMN = 60 * 72 / 25.4
_PAGE = re.compile(r"<page [^>]*>(.*?)</page>", re.S)
_WORD = re.compile(r"<word xMin=\"([\d.]+)\" yMin=\"([\d.]+)\" xMax=\"([\d.]+)\" yMax=\"([\d.]+)\">(.*?)</word>")


def answer(problem):
    a, op, b = PROBLEM.match(problem).groups()
    return str(int(a) + int(b) if op == "+" else int(a) - int(b))


class Page:
    def __init__(self, words):
        self.words = words  # (x, y, text), in the file's order
        self.text = "".join(w[2] for w in words)

    @staticmethod
    def column(x):
        return min(2, max(0, int((x - MARGIN) / COLUMN)))

    def problems(self):
        """The problems in their order on the sheet: down the first column, then the next."""
        found = [(self.column(x), y, t) for x, y, t in self.words if y > GRID_TOP and PROBLEM.match(t)]
        return [t for _, _, t in sorted(found)]

    def key(self):
        """(problem, answer written beside it) in the sheet's order; None where none is."""
        lines = {}
        for x, y, t in self.words:
            if y > GRID_TOP:
                lines.setdefault((self.column(x), round(y / 10)), []).append((x, t))
        pairs = []
        for place in sorted(lines):
            texts = [t for _, t in sorted(lines[place])]
            if texts and PROBLEM.match(texts[0]):
                pairs.append((texts[0], texts[1] if len(texts) > 1 and NUMBER.match(texts[1]) else None))
        return pairs


def pages(path):
    need_tools("pdftotext")
    result = subprocess.run(["pdftotext", "-bbox", path, "-"], capture_output=True, timeout=120)
    if result.returncode != 0:
        raise Failure("pdftotext %s: %s" % (path, result.stderr.decode(errors="replace")))
    found = []
    for body in _PAGE.findall(result.stdout.decode()):
        found.append(Page([(float(x0), float(y0), html.unescape(t)) for x0, y0, _, _, t in _WORD.findall(body)]))
    return found


def fonts(path):
    """pdffonts' rows: (name, type, embedded)."""
    need_tools("pdffonts")
    out = subprocess.run(["pdffonts", path], capture_output=True, text=True, timeout=60, check=True).stdout
    rows = []
    for line in out.splitlines()[2:]:
        parts = line.split()
        # name type... encoding emb sub uni object ID
        if len(parts) >= 7:
            rows.append((parts[0], " ".join(parts[1:-6]), parts[-5] == "yes"))
    return rows


def check_sheet_and_key(sheet, key, number, topic):
    """A sheet page and the key page after it: headed alike, the same
    problems in the same order, every answer right. Returns the problems."""
    problems = sheet.problems()
    check(len(problems) == 30, "sheet %d shows %d problems: %s" % (number, len(problems), problems))
    for page, what in ((sheet, "sheet"), (key, "key")):
        for needed in ("小学整数加减练习", "题型：" + topic, "第%d张" % number):
            check(needed in page.text, "the %s of sheet %d lacks %s: %s" % (what, number, needed, page.text[:120]))
    for needed in ("姓名", "日期", "用时"):
        check(needed in sheet.text, "sheet %d has no line for %s" % (number, needed))
    check("答案" in key.text and "答案" not in sheet.text, "sheet %d: the key is not the page after it" % number)
    pairs = key.key()
    check([p for p, _ in pairs] == problems, "the key of sheet %d lists other problems: %s" % (number, pairs))
    wrong = [(p, a) for p, a in pairs if a != answer(p)]
    check(not wrong, "the key of sheet %d answers wrongly: %s" % (number, wrong))
    check(not sheet.key() or all(a is None for _, a in sheet.key()), "sheet %d shows answers" % number)
    return problems

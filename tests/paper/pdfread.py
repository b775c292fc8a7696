"""What a printed sheet says, read back from its PDF with poppler's tools:
pdftotext -bbox gives every word with its place, so the problems are read
down each of the columns (three for thirty problems, four for fifty or a
hundred), as they are laid out, and each answer of a key is paired with the
problem on its line. Keys gathered at the end are read block by block, each
under its 第 N 张."""

import html
import re
import subprocess

from xsession import Failure, check, need_tools

PROBLEM = re.compile(r"^(\d+)([+-])(\d+)=$")
NUMBER = re.compile(r"^-?\d+$")
GRID_TOP = 150  # points from the page's top: below the header (50 mm), above the first row (59 mm)
MM = 72 / 25.4
MARGIN = 15 * MM  # the page's margin and the width within it, in points
WIDTH = 180 * MM
PAGE_SIZE = (210 * MM, 297 * MM)
KEY_COLUMN = 19 * MM  # a column of a block of keys at the end
PAIR = re.compile(r"^(\d+[+-]\d+=)(-?\d+)$")  # a problem and its answer read as one word
_PAGE = re.compile(r"<page [^>]*>(.*?)</page>", re.S)
_WORD = re.compile(r"<word xMin=\"([\d.]+)\" yMin=\"([\d.]+)\" xMax=\"([\d.]+)\" yMax=\"([\d.]+)\">(.*?)</word>")


def answer(problem):
    a, op, b = PROBLEM.match(problem).groups()
    return str(int(a) + int(b) if op == "+" else int(a) - int(b))


class Page:
    def __init__(self, boxes):
        self.boxes = boxes  # (x0, y0, x1, y1, text), in the file's order
        self.words = [(x0, y0, t) for x0, y0, _, _, t in boxes]
        self.text = "".join(w[2] for w in self.words)

    @staticmethod
    def column(x, columns=3):
        return min(columns - 1, max(0, int((x - MARGIN) / (WIDTH / columns))))

    def problems(self, columns=3):
        """The problems in their order on the sheet: down the first column, then the next."""
        found = [(self.column(x, columns), y, t) for x, y, t in self.words if y > GRID_TOP and PROBLEM.match(t)]
        return [t for _, _, t in sorted(found)]

    def key(self, columns=3):
        """(problem, answer written beside it) in the sheet's order; None where none is."""
        lines = {}
        for x, y, t in self.words:
            if y > GRID_TOP:
                lines.setdefault((self.column(x, columns), round(y / 10)), []).append((x, t))
        pairs = []
        for place in sorted(lines):
            texts = [t for _, t in sorted(lines[place])]
            if texts and PROBLEM.match(texts[0]):
                pairs.append((texts[0], texts[1] if len(texts) > 1 and NUMBER.match(texts[1]) else None))
        return pairs


    def labels(self):
        """(x, y, N) of every 第 N 张 on the page."""
        w = self.words
        return [(w[i][0], w[i][1], int(w[i + 1][2])) for i in range(len(w) - 2)
                if w[i][2] == "第" and NUMBER.match(w[i + 1][2]) and w[i + 2][2] == "张"]

    def key_blocks(self):
        """{N: [(problem, answer)]} of a page of keys at the end: each problem
        belongs to the nearest label above it in its column of blocks, and is
        read down the block's columns; its answer is the number just right of
        it on its line."""
        labels = self.labels()
        numbers = [(x0, y0, t) for x0, y0, _, _, t in self.boxes if NUMBER.match(t)]
        blocks = {}
        for x0, y0, x1, _, t in self.boxes:
            pair = PAIR.match(t)
            if not (PROBLEM.match(t) or pair):
                continue
            left = [lx for lx, ly, _ in labels if lx <= x0 + 1 and ly < y0]
            check(left, "a key's problem %s under no 第 N 张" % t)
            lx = max(left)
            ly, n = max((ly, n) for x, ly, n in labels if x == lx and ly < y0)
            if pair:
                problem, answer = pair.groups()
            else:
                beside = [(x - x1, a) for x, y, a in numbers if abs(y - y0) < 2 and 0 <= x - x1 < 8 * MM]
                problem, answer = t, min(beside)[1] if beside else None
            blocks.setdefault(n, []).append((int((x0 - lx) / KEY_COLUMN), y0, problem, answer))
        return {n: [(p, a) for _, _, p, a in sorted(found)] for n, found in blocks.items()}

    def outside(self):
        """Words that reach beyond the margins."""
        right, bottom = PAGE_SIZE[0] - MARGIN, PAGE_SIZE[1] - MARGIN
        return [b for b in self.boxes if b[0] < MARGIN - 1 or b[1] < MARGIN - 1 or b[2] > right + 1
                or b[3] > bottom + 1]


def pages(path):
    need_tools("pdftotext")
    result = subprocess.run(["pdftotext", "-bbox", path, "-"], capture_output=True, timeout=120)
    if result.returncode != 0:
        raise Failure("pdftotext %s: %s" % (path, result.stderr.decode(errors="replace")))
    found = []
    for body in _PAGE.findall(result.stdout.decode()):
        found.append(Page([(float(x0), float(y0), float(x1), float(y1), html.unescape(t))
                           for x0, y0, x1, y1, t in _WORD.findall(body)]))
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


def check_sheet(sheet, number, topic, count=30, columns=3):
    """A sheet page: its header, `count` problems and no answers. Returns the problems."""
    problems = sheet.problems(columns)
    check(len(problems) == count, "sheet %d shows %d problems: %s" % (number, len(problems), problems))
    for needed in ("小学整数加减练习", "题型：" + topic, "第%d张" % number):
        check(needed in sheet.text, "sheet %d lacks %s: %s" % (number, needed, sheet.text[:120]))
    for needed in ("班级", "姓名", "日期", "用时", "得分"):
        check(needed in sheet.text, "sheet %d has no place for %s" % (number, needed))
    check("答案" not in sheet.text, "sheet %d is a key" % number)
    check(not sheet.key(columns) or all(a is None for _, a in sheet.key(columns)), "sheet %d shows answers" % number)
    return problems


def check_key(problems, pairs, number):
    """A key's (problem, answer) pairs: the sheet's problems in order, every answer right."""
    check([p for p, _ in pairs] == problems, "the key of sheet %d lists other problems: %s" % (number, pairs))
    wrong = [(p, a) for p, a in pairs if a != answer(p)]
    check(not wrong, "the key of sheet %d answers wrongly: %s" % (number, wrong))


def check_sheet_and_key(sheet, key, number, topic, count=30, columns=3):
    """A sheet page and the key page after it: headed alike, the same
    problems in the same order, every answer right. Returns the problems."""
    problems = check_sheet(sheet, number, topic, count, columns)
    for needed in ("小学整数加减练习", "题型：" + topic, "第%d张" % number, "答案"):
        check(needed in key.text, "the key of sheet %d lacks %s: %s" % (number, needed, key.text[:120]))
    check_key(problems, key.key(columns), number)
    return problems


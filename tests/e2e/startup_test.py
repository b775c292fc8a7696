#!/usr/bin/python3
"""Start-up: the worksheet window's title, size and centred place, and what
it shows: thirty red indicators on a light window and Chinese text drawn
with real glyphs (not the empty boxes of a missing CJK font)."""

import sys

from harness import (LABEL_LEFTS, LABEL_SIZE, LABEL_TOPS, PANEL_LEFTS, PANEL_SIZE, FIELD_TOPS, RED,
                     WORKSHEET_TITLE, check, darkness, log, main, row_cell)


def glyphs(image, x, y, w, h):
    """The dark pixels of a one-line text box, cut into pieces at ink-free
    columns; each piece as a set of points relative to its own corner."""
    dark = {(px, py) for py in range(y, y + h) for px in range(x, x + w) if darkness(image.pixel(px, py)) > 110}
    check(len(dark) >= 40, "too little ink in the label at (%d,%d): %d dark pixels" % (x, y, len(dark)))
    columns = sorted({px for px, _ in dark})
    pieces, current = [], [columns[0]]
    for column in columns[1:]:
        if column != current[-1] + 1:
            pieces.append(current)
            current = []
        current.append(column)
    pieces.append(current)
    result = []
    for piece in pieces:
        points = {(px, py) for px, py in dark if piece[0] <= px <= piece[-1]}
        left, top = piece[0], min(py for _, py in points)
        result.append(frozenset((px - left, py - top) for px, py in points))
    return result


def hollow(piece):
    """Whether all ink lies within 2 px of the piece's bounding box: an empty box."""
    right, bottom = max(x for x, _ in piece), max(y for _, y in piece)
    return all(x <= 2 or y <= 2 or x >= right - 2 or y >= bottom - 2 for x, y in piece)


def test(s):
    ws = s.worksheet
    check((ws.w, ws.h) == (824, 671), "worksheet client size %dx%d, expected 824x671" % (ws.w, ws.h))
    # Centred on 1024x768 with no window manager: ((1024-824)/2, (768-671)/2) rounded down.
    check((ws.x, ws.y) == (100, 48), "worksheet at (%d,%d), expected the centred (100,48)" % (ws.x, ws.y))
    check(ws.mapped, "worksheet not mapped")
    check(s.find_windows("Form2", mapped=True) == [], "the game window shows at start-up")
    check(s.boxes() == [], "a box shows at start-up")

    shot = s.screenshot()
    s.save(shot, "worksheet-start.png")

    for row in range(1, 31):
        px, py = row_cell(row, PANEL_LEFTS, FIELD_TOPS)
        inside = shot.region(ws.x + px + 3, ws.y + py + 3, PANEL_SIZE[0] - 6, PANEL_SIZE[1] - 6)
        wrong = [c for c in inside if c != RED]
        check(not wrong, "indicator %d is not all red inside: %s" % (row, sorted(set(wrong))[:3]))

    # The window background: light, and the same grey in the corners and the middle.
    samples = {shot.pixel(ws.x + cx, ws.y + cy) for cx, cy in ((4, 4), (819, 4), (4, 666), (819, 666), (400, 300))}
    check(len(samples) == 1, "window background is not one colour: %s" % samples)
    background = samples.pop()
    check(min(background) >= 180, "window background is dark: %s" % (background,))

    # "题目" in every row label. With no CJK font each character is the same
    # empty box: pieces of ink that are all alike and all hollow.
    row1 = None
    for row in (1, 17, 30):
        lx, ly = row_cell(row, LABEL_LEFTS, LABEL_TOPS)
        pieces = glyphs(shot, ws.x + lx, ws.y + ly, *LABEL_SIZE)
        log("row %d label: ink pieces of %s pixels" % (row, [len(p) for p in pieces]))
        check(len(set(pieces)) > 1 and not all(hollow(p) for p in pieces),
              "row %d's label shows empty boxes, not Chinese characters (no CJK font?)" % row)
        if row1 is None:
            row1 = pieces
        check(pieces == row1, "row %d's label is drawn differently from row 1's" % row)


if __name__ == "__main__":
    sys.exit(main(test))

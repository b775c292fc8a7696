"""Pages of a PDF as grey pictures (poppler's pdftoppm), to compare a
printed sheet with the same sheet saved by the program where the printer's
way has left no text to read."""

import subprocess

from xsession import need_tools


def render(path, dpi):
    """[(width, height, bytes)] of grey values, one a page."""
    need_tools("pdftoppm")
    out = subprocess.run(["pdftoppm", "-gray", "-r", str(dpi), path], capture_output=True, check=True,
                         timeout=120).stdout
    pages, at = [], 0
    while at < len(out):
        fields = []
        while len(fields) < 4:  # P5, width, height, maximum; each ends with a blank
            end = at
            while out[end:end + 1] not in (b" ", b"\n"):
                end += 1
            if end > at:
                fields.append(out[at:end])
            at = end + 1
        width, height = int(fields[1]), int(fields[2])
        pages.append((width, height, out[at:at + width * height]))
        at += width * height
    return pages


def differing(a, b, box, dark=128, reach=1):
    """How many ink pixels (grey below dark) of box (x, y, w, h) on either of
    two same-sized pages have no ink of the other page within reach pixels.
    Two renderings of the same text differ in their edges only (a face
    turned into Type 3 glyphs is drawn a little bolder); another character
    brings whole strokes."""
    width, height, _ = a
    x0, y0, w, h = box

    def ink(page):
        pixels = page[2]
        return {(x, y) for y in range(y0, y0 + h) for x in range(x0, x0 + w) if pixels[y * width + x] < dark}

    ink_a, ink_b = ink(a), ink(b)

    def near(point, other):
        x, y = point
        return any((x + dx, y + dy) in other for dx in range(-reach, reach + 1) for dy in range(-reach, reach + 1))

    return sum(1 for p in ink_a if not near(p, ink_b)) + sum(1 for p in ink_b if not near(p, ink_a))

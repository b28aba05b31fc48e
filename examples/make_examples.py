#!/usr/bin/env python3
"""Makes the example pictures: dark closed outlines on a white ground, as
binary PPM (P6) files, and the pictures the README's runs use, as PNG files
(colour, and one gray scan of one band, as scanners and editors save them).
Run from any folder; the pictures land beside this script. Needs nothing
beyond Python itself."""
import math
import os
import random
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def write_ppm(name, width, height, inside):
    """inside(x, y) -> True where the outline is drawn (a dark ink colour)."""
    rows = bytearray()
    for y in range(height):
        for x in range(width):
            if inside(x + 0.5, y + 0.5):
                rows += bytes((20, 30, 90))      # dark blue ink
            else:
                rows += bytes((250, 248, 240))   # off-white paper
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height))
        f.write(rows)


def write_png(name, width, height, pixel, gray=False):
    """pixel(x, y) -> (r, g, b), or a gray level when `gray` (one band)."""
    raw = bytearray()
    for y in range(height):
        raw.append(0)  # no filter
        for x in range(width):
            value = pixel(x + 0.5, y + 0.5)
            if gray:
                raw.append(value)
            else:
                raw += bytes(value)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 0 if gray else 2, 0, 0, 0)
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
                + chunk(b"IEND", b""))


INK, PAPER = (20, 30, 90), (250, 248, 240)


def segment_distance(px, py, a, b):
    (ax, ay), (bx, by) = a, b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def arc_distance(px, py, c, r, skip_from=None, skip_to=None):
    """Distance from a circle about c of radius r, less the angles (degrees,
    y downward) strictly between skip_from and skip_to."""
    angle = math.degrees(math.atan2(py - c[1], px - c[0]))
    if skip_from is not None and skip_from < angle < skip_to:
        ends = [(c[0] + r * math.cos(math.radians(a)), c[1] + r * math.sin(math.radians(a)))
                for a in (skip_from, skip_to)]
        return min(math.hypot(px - x, py - y) for x, y in ends)
    return abs(math.hypot(px - c[0], py - c[1]) - r)


def polygon_distance(px, py, pts):
    best = float("inf")
    for i in range(len(pts)):
        ax, ay = pts[i]
        bx, by = pts[(i + 1) % len(pts)]
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
        best = min(best, math.hypot(px - ax - t * dx, py - ay - t * dy))
    return best


def ring():
    cx, cy, r, w = 80, 70, 50, 5
    write_ppm("ring.ppm", 161, 141, lambda x, y: abs(math.hypot(x - cx, y - cy) - r) <= w / 2)


def star():
    cx, cy = 100, 100
    pts = []
    for k in range(10):
        a = -math.pi / 2 + k * math.pi / 5
        rad = 85 if k % 2 == 0 else 38
        pts.append((cx + rad * math.cos(a), cy + rad * math.sin(a)))
    write_ppm("star.ppm", 201, 195, lambda x, y: polygon_distance(x, y, pts) <= 2.5)


def blob(name, width, height, scale, stroke):
    cx, cy = width / 2, height / 2

    def radius(a):
        return scale * (1 + 0.25 * math.sin(3 * a) + 0.12 * math.cos(5 * a + 0.7))

    def inside(x, y):
        a = math.atan2(y - cy, x - cx)
        return abs(math.hypot(x - cx, y - cy) - radius(a)) <= stroke / 2

    write_ppm(name, width, height, inside)


def shield():
    # Straight sides and round corners: a mix of lines and arcs.
    def inside(x, y):
        pts = [(40, 30), (200, 30), (200, 120), (120, 190), (40, 120)]
        return polygon_distance(x, y, pts) <= 3
    write_ppm("shield.ppm", 241, 221, inside)


def two_rings():
    # Two loops side by side: two outlines of one stroke drawing.
    def inside(x, y):
        return min(abs(math.hypot(x - 60, y - 60) - 40), abs(math.hypot(x - 160, y - 60) - 35)) <= 2.5
    write_png("two-rings.png", 221, 121, lambda x, y: INK if inside(x, y) else PAPER)


def plate():
    # A filled plate with round corners, two round holes and a slot.
    def inside(x, y):
        qx, qy = max(abs(x - 120) - 85, 0), max(abs(y - 75) - 45, 0)
        if math.hypot(qx, qy) > 15:
            return False
        if math.hypot(x - 60, y - 75) < 18 or math.hypot(x - 180, y - 75) < 18:
            return False
        return segment_distance(x, y, (105, 75), (135, 75)) >= 8
    write_png("plate.png", 241, 151, lambda x, y: INK if inside(x, y) else PAPER)


# A stroke font of lines and arcs: per letter its width and strokes, in units
# of the letter's height, y downward.
LETTERS = {
    "P": (0.6, [("line", (0, 0), (0, 1)), ("line", (0, 0), (0.3, 0)), ("line", (0, 0.5), (0.3, 0.5)),
                ("arc", (0.3, 0.25), 0.25, 90, 270)]),
    "O": (0.9, [("arc", (0.45, 0.5), 0.5, None, None)]),
    "L": (0.55, [("line", (0, 0), (0, 1)), ("line", (0, 1), (0.55, 1))]),
    "Y": (0.7, [("line", (0, 0), (0.35, 0.5)), ("line", (0.7, 0), (0.35, 0.5)), ("line", (0.35, 0.5), (0.35, 1))]),
    "A": (0.7, [("line", (0, 1), (0.35, 0)), ("line", (0.35, 0), (0.7, 1)), ("line", (0.13, 0.64), (0.57, 0.64))]),
    "R": (0.6, [("line", (0, 0), (0, 1)), ("line", (0, 0), (0.3, 0)), ("line", (0, 0.5), (0.3, 0.5)),
                ("arc", (0.3, 0.25), 0.25, 90, 270), ("line", (0.25, 0.5), (0.6, 1))]),
    "C": (0.9, [("arc", (0.45, 0.5), 0.5, -40, 40)]),
}


def text():
    # "POLYARC" in filled letters 40 px high: outlines with holes.
    height, stroke, gap, margin = 40, 7, 12, 14
    strokes, x = [], margin
    for letter in "POLYARC":
        width, parts = LETTERS[letter]
        for part in parts:
            if part[0] == "line":
                strokes.append(("line", (x + part[1][0] * height, margin + part[1][1] * height),
                                (x + part[2][0] * height, margin + part[2][1] * height)))
            else:
                c = (x + part[1][0] * height, margin + part[1][1] * height)
                strokes.append(("arc", c, part[2] * height, part[3], part[4]))
        x += width * height + gap

    def inside(px, py):
        for part in strokes:
            d = segment_distance(px, py, part[1], part[2]) if part[0] == "line" else \
                arc_distance(px, py, part[1], part[2], part[3], part[4])
            if d <= stroke / 2:
                return True
        return False
    write_png("text.png", int(x - gap + margin), height + 2 * margin,
              lambda px, py: INK if inside(px, py) else PAPER)


def scan():
    # A pencil drawing scanned in gray: one band, uneven paper, faint strokes.
    noise = random.Random(36)

    def level(x, y):
        paper = 205 + 25 * x / 200 + noise.randint(-12, 12)
        d = min(arc_distance(x, y, (70, 70), 45, -60, 60),
                segment_distance(x, y, (92.5, 31), (170, 70)), segment_distance(x, y, (92.5, 109), (170, 70)))
        return max(0, min(255, int(110 + noise.randint(-15, 15) if d <= 2.5 else paper)))
    write_png("scan.png", 201, 141, level, gray=True)


def chalkboard():
    # Chalk on a dark green board: the figure is the light part.
    board, chalk = (30, 60, 40), (235, 235, 225)

    def inside(x, y):
        return polygon_distance(x, y, [(40, 30), (170, 40), (150, 120), (60, 110)]) <= 3
    write_png("chalkboard.png", 211, 151, lambda x, y: chalk if inside(x, y) else board)


if __name__ == "__main__":
    ring()
    star()
    shield()
    blob("blob.ppm", 421, 381, 120, 8)
    two_rings()
    plate()
    text()
    scan()
    chalkboard()

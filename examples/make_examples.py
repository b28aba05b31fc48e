#!/usr/bin/env python3
"""Makes the example pictures: dark closed outlines on a white ground, as
binary PPM (P6) files. Run from any folder; the pictures land beside this
script."""
import math
import os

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


if __name__ == "__main__":
    ring()
    star()
    shield()
    blob("blob.ppm", 421, 381, 120, 8)

#!/usr/bin/python3
"""Reads a --curve file as its users would.

  check_curve.py csv FILE M
      parses FILE with the csv module, checks its header and that every count
      2 .. M has one row with as many vertices as pieces, and prints "m ise"
      per row.
  check_curve.py svg FILE M CHOSEN [GENETIC_ISE]
      renders FILE with rsvg-convert, then checks the marks: the dots of the
      counts lie on one line in m (x) and one line in log10(ISE) (y), the
      chosen count's ring sits on its dot and the genetic diamond lies right
      of the dot of M at the height of its ISE.
Exits non-zero with a message on the first fault.
"""
import csv
import math
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET


def fail(message):
    print(message, file=sys.stderr)
    sys.exit(1)


def check_csv(path, M):
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    if rows[0] != ["m", "ise", "vertices"]:
        fail("header %r" % rows[0])
    if [int(r[0]) for r in rows[1:]] != list(range(2, M + 1)):
        fail("counts %r" % [r[0] for r in rows[1:]])
    for r in rows[1:]:
        pairs = [p.split() for p in r[2].split(";")]
        if len(pairs) != int(r[0]) or any(len(p) != 2 or not all(v.isdigit() for v in p) for p in pairs):
            fail("vertices of m = %s: %r" % (r[0], r[2]))
        if not float(r[1]) >= 0:
            fail("ise of m = %s: %r" % (r[0], r[1]))
        print(r[0], r[1])


def check_svg(path, M, chosen, genetic):
    with tempfile.NamedTemporaryFile(suffix=".png") as png:
        subprocess.run(["rsvg-convert", "-b", "white", "-o", png.name, path], check=True)
        if len(open(png.name, "rb").read()) < 1000:
            fail("rendered picture too small")
    ns = {"s": "http://www.w3.org/2000/svg"}
    root = ET.parse(path).getroot()
    dots = {int(c.get("data-m")): c for c in root.iterfind(".//s:circle[@class='optimum']", ns)}
    if sorted(dots) != list(range(2, M + 1)):
        fail("dots for %r" % sorted(dots))
    xs = {m: float(c.get("cx")) for m, c in dots.items()}
    ys = {m: float(c.get("cy")) for m, c in dots.items()}
    ise = {m: float(c.get("data-ise")) for m, c in dots.items()}
    step = (xs[M] - xs[2]) / (M - 2)
    for m in dots:
        if abs(xs[m] - (xs[2] + (m - 2) * step)) > 0.02 or step <= 0:
            fail("x of m = %d" % m)
    positive = [m for m in dots if ise[m] > 0]
    low, high = min(positive, key=lambda m: ise[m]), max(positive, key=lambda m: ise[m])
    if ise[low] == ise[high]:
        fail("flat curve")
    scale = (ys[low] - ys[high]) / (math.log10(ise[low]) - math.log10(ise[high]))
    if scale >= 0:
        fail("larger errors must be higher up")

    def y_of(e):
        return ys[high] + scale * (math.log10(e) - math.log10(ise[high]))

    for m in positive:
        if abs(ys[m] - y_of(ise[m])) > 0.05:
            fail("y of m = %d: %f, expected %f" % (m, ys[m], y_of(ise[m])))
    ring = root.find(".//s:circle[@id='chosen']", ns)
    if ring is None or int(ring.get("data-m")) != chosen:
        fail("no ring on m = %d" % chosen)
    if abs(float(ring.get("cx")) - xs[chosen]) > 0.02 or abs(float(ring.get("cy")) - ys[chosen]) > 0.02:
        fail("ring off its dot")
    diamond = root.find(".//s:path[@id='genetic']", ns)
    if genetic is None:
        if diamond is not None:
            fail("a genetic mark without a genetic run")
        return
    if diamond is None:
        fail("no genetic mark")
    x, y = float(diamond.get("data-x")), float(diamond.get("data-y"))
    if not (xs[M] + 4 < x < xs[M] + 40):
        fail("genetic mark not beside m = %d" % M)
    if abs(y - y_of(genetic)) > 0.5:  # the ISE line gives 6 decimals
        fail("genetic mark at y %f, expected %f" % (y, y_of(genetic)))


if __name__ == "__main__":
    kind, path, M = sys.argv[1], sys.argv[2], int(sys.argv[3])
    if kind == "csv":
        check_csv(path, M)
    else:
        check_svg(path, M, int(sys.argv[4]), float(sys.argv[5]) if len(sys.argv) > 5 else None)

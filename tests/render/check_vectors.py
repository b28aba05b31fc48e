#!/usr/bin/python3
"""Reads polyarc's vector files back with independent readers and checks them
against the expected pieces.

Usage: check_vectors.py EXPECTED SVG DXF GCODE
EXPECTED holds "rows cols" on its first line, then one line per piece:
  line x1 y1 x2 y2
  arc  x1 y1 x2 y2 cx cy r cw      (cw 1: clockwise on the screen)
in picture coordinates (x = col, y = row downward).
The SVG is rendered by rsvg-convert and its pixels read back; the DXF is read
by ezdxf; the G-code is parsed here. Every arc must also close: the SVG arc's
own centre (from its end points, radius and flags) is the expected centre,
each DXF entity starts where the one before it ends, and every G-code arc has
equal start and end radius, all within 0.001. Exits 1 with a message on a
mismatch."""
import math
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zlib

import ezdxf


def fail(msg):
    print("MISMATCH:", msg)
    sys.exit(1)


def read_png(path):
    data = open(path, "rb").read()
    pos, idat, w, h, ctype = 8, b"", 0, 0, 0
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            w, h, depth, ctype = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and ctype in (2, 6), (depth, ctype)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    bpp = 4 if ctype == 6 else 3
    raw, stride = zlib.decompress(idat), w * bpp
    rows, prev, i = [], bytearray(stride), 0
    for _ in range(h):
        f, line = raw[i], bytearray(raw[i + 1:i + 1 + stride])
        i += 1 + stride
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b, c = prev[x], (prev[x - bpp] if x >= bpp else 0)
            if f == 1: line[x] = (line[x] + a) & 255
            elif f == 2: line[x] = (line[x] + b) & 255
            elif f == 3: line[x] = (line[x] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return w, h, bpp, rows


def arc_point(p, frac, cw):
    """Point at fraction frac of the way along the arc, screen angles."""
    x1, y1, x2, y2, cx, cy, r = p
    t1, t2 = math.atan2(y1 - cy, x1 - cx), math.atan2(y2 - cy, x2 - cx)
    d = (t2 - t1) % (2 * math.pi)
    sweep = d if cw else -((2 * math.pi) - d)
    t = t1 + frac * sweep
    return cx + r * math.cos(t), cy + r * math.sin(t)


def svg_arc_centre(x1, y1, rx, large, sweep, x2, y2):
    """Centre of an SVG elliptical arc with rx = ry and no rotation, by the
    SVG endpoint-to-centre conversion; also whether rx had to be scaled up."""
    hx, hy = (x1 - x2) / 2, (y1 - y2) / 2
    d2 = hx * hx + hy * hy
    scaled = d2 > rx * rx * (1 + 1e-9)
    k = math.sqrt(max(0.0, (rx * rx - d2) / d2))
    if large == sweep:
        k = -k
    return (x1 + x2) / 2 + k * hy, (y1 + y2) / 2 - k * hx, scaled


def main():
    exp_path, svg, dxf, gcode = sys.argv[1:5]
    lines = open(exp_path).read().split("\n")
    rows, cols = map(int, lines[0].split())
    pieces = []
    for ln in lines[1:]:
        if not ln.strip():
            continue
        f = ln.split()
        pieces.append((f[0], [float(v) for v in f[1:]]))

    # SVG: rendered, green on the expected arc, not on the other arc.
    with tempfile.NamedTemporaryFile(suffix=".png") as png:
        subprocess.run(["rsvg-convert", "-b", "white", "-o", png.name, svg], check=True)
        w, h, bpp, img = read_png(png.name)
        if (w, h) != (cols, rows):
            fail("svg size %dx%d" % (w, h))

        def greenish(x, y):
            best = 0
            for dy in (-1, 0, 1):
                for dx in (-1, 0, 1):
                    xi, yi = int(x) + dx, int(y) + dy
                    if 0 <= xi < w and 0 <= yi < h:
                        r_, g_, b_ = img[yi][xi * bpp:xi * bpp + 3]
                        best = max(best, g_ - max(r_, b_))
            return best > 60

        for kind, v in pieces:
            if kind == "line":
                mx, my = (v[0] + v[2]) / 2, (v[1] + v[3]) / 2
                if not greenish(mx, my):
                    fail("svg line %s not drawn" % v)
            else:
                cw = v[7] == 1
                on = arc_point(v[:7], 0.5, cw)
                off = arc_point(v[:7], 0.5, not cw)
                if not greenish(*on):
                    fail("svg arc %s missing at %s" % (v, on))
                if greenish(*off):
                    fail("svg arc %s drawn on the wrong side at %s" % (v, off))

    # SVG closure: each arc's own circle is the expected one.
    paths = [e for e in ET.parse(svg).getroot().iter() if e.tag.endswith("path")]
    if len(paths) != len(pieces):
        fail("svg has %d paths" % len(paths))
    for e, (kind, v) in zip(paths, pieces):
        d = e.get("d").split()
        if kind == "line":
            continue
        if d[3] != "A":
            fail("svg path %s for an arc" % d)
        x1, y1, rx, large, sweep, x2, y2 = float(d[1]), float(d[2]), float(d[4]), d[7], d[8], float(d[9]), float(d[10])
        cx, cy, scaled = svg_arc_centre(x1, y1, rx, large, sweep, x2, y2)
        if scaled or math.hypot(cx - v[4], cy - v[5]) > 1e-3:
            fail("svg arc %s has its centre at %s,%s%s" % (v, cx, cy, " (radius too small)" if scaled else ""))

    # DXF: entities, their geometry in y-up coordinates.
    doc = ezdxf.readfile(dxf)
    ents = [e for e in doc.modelspace()]
    if len(ents) != len(pieces):
        fail("dxf has %d entities" % len(ents))
    flip = lambda y: rows - 1 - y
    for e, (kind, v) in zip(ents, pieces):
        if kind == "line":
            if e.dxftype() != "LINE":
                fail("dxf %s for a line" % e.dxftype())
            got = (e.dxf.start.x, e.dxf.start.y, e.dxf.end.x, e.dxf.end.y)
            want = (v[0], flip(v[1]), v[2], flip(v[3]))
            if max(abs(a - b) for a, b in zip(got, want)) > 1e-3:
                fail("dxf line %s != %s" % (got, want))
        else:
            if e.dxftype() != "ARC":
                fail("dxf %s for an arc" % e.dxftype())
            if abs(e.dxf.center.x - v[4]) > 1e-3 or abs(e.dxf.center.y - flip(v[5])) > 1e-3 or abs(e.dxf.radius - v[6]) > 1e-3:
                fail("dxf arc centre/radius %s" % v)
            # ARC runs counter-clockwise from start to end: its start point is
            # the piece's first vertex when the piece turns counter-clockwise.
            cw = v[7] == 1
            s, t = (e.start_point, e.end_point)
            first = (v[2], flip(v[3])) if cw else (v[0], flip(v[1]))
            ang = math.atan2(first[1] - flip(v[5]), first[0] - v[4])
            if abs(math.remainder(math.radians(e.dxf.start_angle) - ang, 2 * math.pi)) > 1e-3:
                fail("dxf arc start angle %s for %s" % (e.dxf.start_angle, v))
            mid = arc_point(v[:7], 0.5, cw)
            a_mid = math.atan2(flip(mid[1]) - flip(v[5]), mid[0] - v[4])
            if not e.construction_tool().angle_span > 0:
                fail("dxf arc empty")
            span = (math.radians(e.dxf.end_angle) - math.radians(e.dxf.start_angle)) % (2 * math.pi)
            off = (a_mid - math.radians(e.dxf.start_angle)) % (2 * math.pi)
            if not off < span:
                fail("dxf arc %s does not pass its middle" % v)
    # DXF closure: an entity ends on its second vertex, where the next one
    # of the same outline starts (an ARC from its start to its end angle
    # runs counter-clockwise: backwards for a clockwise piece).
    def ends(e, kind, v):
        if kind == "line":
            return (e.dxf.start.x, e.dxf.start.y), (e.dxf.end.x, e.dxf.end.y)
        s, t = (e.start_point.x, e.start_point.y), (e.end_point.x, e.end_point.y)
        return (t, s) if v[7] == 1 else (s, t)
    for k, (e, (kind, v)) in enumerate(zip(ents, pieces)):
        first, last = ends(e, kind, v)
        for got, want in ((first, (v[0], flip(v[1]))), (last, (v[2], flip(v[3])))):
            if math.hypot(got[0] - want[0], got[1] - want[1]) > 1e-3:
                fail("dxf entity %d ends at %s, not at the vertex %s" % (k, got, want))
        if k + 1 < len(pieces) and pieces[k + 1][1][:2] == v[2:4]:
            nxt = ends(ents[k + 1], *pieces[k + 1])[0]
            if math.hypot(nxt[0] - last[0], nxt[1] - last[1]) > 1e-3:
                fail("dxf entities %d and %d do not meet: %s, %s" % (k, k + 1, last, nxt))

    # G-code: a connected path; G02 clockwise, G03 counter-clockwise, I/J
    # offsets from the start to the centre.
    moves = []
    for ln in open(gcode):
        ln = ln.split("(")[0].strip()
        if not ln:
            continue
        words = ln.split()
        code = words[0]
        vals = {w[0]: float(w[1:]) for w in words[1:]}
        moves.append((code, vals))
    x = y = None
    k = 0
    for code, vals in moves:
        if code in ("G90", "M02") or code.startswith("G90"):
            continue
        if code == "G00":
            x, y = vals["X"], vals["Y"]
            continue
        if k >= len(pieces):
            fail("gcode has more moves than pieces")
        kind, v = pieces[k]
        k += 1
        if abs(x - v[0]) > 1e-3 or abs(y - flip(v[1])) > 1e-3:
            fail("gcode move %d starts at %s,%s" % (k, x, y))
        if abs(vals["X"] - v[2]) > 1e-3 or abs(vals["Y"] - flip(v[3])) > 1e-3:
            fail("gcode move %d ends at %s" % (k, vals))
        if kind == "line":
            if code != "G01":
                fail("gcode %s for a line" % code)
        else:
            want = "G02" if v[7] == 1 else "G03"
            if code != want:
                fail("gcode %s for arc %s" % (code, v))
            cx, cy = x + vals["I"], y + vals["J"]
            if abs(cx - v[4]) > 1e-3 or abs(cy - flip(v[5])) > 1e-3:
                fail("gcode centre %s,%s for %s" % (cx, cy, v))
            r_start = math.hypot(vals["I"], vals["J"])
            r_end = math.hypot(vals["X"] - cx, vals["Y"] - cy)
            if abs(r_start - r_end) > 1e-3:
                fail("gcode arc %d: start radius %s, end radius %s" % (k, r_start, r_end))
        x, y = vals["X"], vals["Y"]
    if k != len(pieces):
        fail("gcode has %d moves for %d pieces" % (k, len(pieces)))
    print("vectors ok")


main()

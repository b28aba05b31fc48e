#!/usr/bin/python3
"""Reads a DXF file of several outlines back with ezdxf and checks it.

Usage: check_dxf_outlines.py [DXF INSUNITS XMIN YMIN XMAX YMAX N COUNT_1 .. COUNT_N]...
(one group of arguments per file). INSUNITS is the $INSUNITS the header must hold: 4 in millimetres, 0 (no
unit) in pixels; a file without one fails, as a reader would then assume its own unit. There must be one
layer OUTLINE<k> in the LAYER table for each COUNT, holding COUNT entities
that join end to end into a closed chain; together the entities must span
the box XMIN YMIN XMAX YMAX (within 0.001). Exits 1 with a message on a
mismatch."""
import math
import sys

import ezdxf
from ezdxf import bbox


def fail(msg):
    print("MISMATCH:", msg)
    sys.exit(1)


def ends(e):
    if e.dxftype() == "LINE":
        return (e.dxf.start.x, e.dxf.start.y), (e.dxf.end.x, e.dxf.end.y)
    if e.dxftype() == "ARC":
        return (e.start_point.x, e.start_point.y), (e.end_point.x, e.end_point.y)
    fail("entity %s" % e.dxftype())


def check(path, insunits, box, counts):
    doc = ezdxf.readfile(path)
    got_units = doc.header.get("$INSUNITS", None)
    if got_units != insunits:
        fail("$INSUNITS %s, not %s" % (got_units, insunits))
    names = ["OUTLINE%d" % (k + 1) for k in range(len(counts))]
    for name in names:
        if not doc.layers.has_entry(name):
            fail("no layer %s in the LAYER table" % name)
    msp = doc.modelspace()
    for name, count in zip(names, counts):
        ents = msp.query('*[layer=="%s"]' % name)
        if len(ents) != count:
            fail("layer %s has %d entities, not %d" % (name, len(ents), count))
        # The ends, as a multiset of points, pair up: the chain closes
        # whatever way each ARC runs.
        points = [p for e in ents for p in ends(e)]
        while points:
            p = points.pop()
            near = [k for k, q in enumerate(points) if math.hypot(p[0] - q[0], p[1] - q[1]) < 1e-3]
            if not near:
                fail("layer %s: an end at %s meets no other" % (name, p))
            points.pop(near[0])
    if len(msp) != sum(counts):
        fail("%d entities in all, not %d" % (len(msp), sum(counts)))
    ext = bbox.extents(msp)
    got = [ext.extmin.x, ext.extmin.y, ext.extmax.x, ext.extmax.y]
    if max(abs(a - b) for a, b in zip(got, box)) > 1e-3:
        fail("extents %s, not %s" % (got, box))


def main():
    args = sys.argv[1:]
    while args:
        n = int(args[6])
        path = args[0]
        try:
            check(path, int(args[1]), [float(v) for v in args[2:6]], [int(v) for v in args[7:7 + n]])
        except SystemExit:
            print("in", path)
            raise
        args = args[7 + n:]
    print("dxf ok")


main()

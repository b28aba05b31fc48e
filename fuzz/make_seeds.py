#!/usr/bin/env python3
"""Makes the seed corpora of the fuzz targets: small valid inputs of every
kind, written by this script (a JPEG seed is taken from a file the program
itself wrote, given as the first argument, when there is one)."""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
READ = os.path.join(HERE, "corpus", "fuzz_read_image")
PIPE = os.path.join(HERE, "corpus", "fuzz_pipeline")

W, H = 5, 3
# An asymmetric little picture: an "F"-like pattern.
PIX = [[(0, 0, 0) if (x == 0 or y == 0 or (y == 1 and x < 3)) else (250, 240, 230) for x in range(W)] for y in range(H)]
GRAY = [[(r * 299 + g * 587 + b * 114) // 1000 for (r, g, b) in row] for row in PIX]


def put(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def pnm():
    put(READ, "p6.ppm", b"P6\n%d %d\n255\n" % (W, H) + bytes(c for row in PIX for p in row for c in p))
    put(READ, "p3.ppm", b"P3\n%d %d\n255\n" % (W, H) + " ".join(str(c) for row in PIX for p in row for c in p).encode() + b"\n")
    put(READ, "p6-16bit.ppm", b"P6\n%d %d\n65535\n" % (W, H) + b"".join(struct.pack(">H", c * 257) for row in PIX for p in row for c in p))
    put(READ, "p5.pgm", b"P5\n%d %d\n255\n" % (W, H) + bytes(v for row in GRAY for v in row))
    put(READ, "p2.pgm", b"P2\n# comment\n%d %d\n15\n" % (W, H) + " ".join(str(v * 15 // 255) for row in GRAY for v in row).encode() + b"\n")
    put(READ, "p1.pbm", b"P1\n%d %d\n" % (W, H) + " ".join("1" if v < 128 else "0" for row in GRAY for v in row).encode() + b"\n")
    bits = b""
    for row in GRAY:
        byte = 0
        for x, v in enumerate(row):
            if v < 128:
                byte |= 0x80 >> x
        bits += bytes([byte])
    put(READ, "p4.pbm", b"P4\n%d %d\n" % (W, H) + bits)


def ras():
    rows = b""
    for row in PIX:
        line = b"".join(bytes((b, g, r)) for (r, g, b) in row)
        if len(line) % 2:
            line += b"\0"
        rows += line
    put(READ, "rgb24.ras", struct.pack(">8I", 0x59A66A95, W, H, 24, len(rows), 1, 0, 0) + rows)
    # 8-bit with a colour map, byte-encoded (run-length) type.
    cmap = bytes([0, 250]) + bytes([0, 240]) + bytes([0, 230])
    idx = b"".join(bytes(0 if p[0] == 0 else 1 for p in row) + b"\0" for row in PIX)  # W=5 -> pad to 6
    rle = bytearray()
    for b in idx:
        rle += bytes([b]) if b != 0x80 else b"\x80\x00"
    put(READ, "cmap8-rle.ras", struct.pack(">8I", 0x59A66A95, W, H, 8, len(rle), 2, 1, len(cmap)) + cmap + bytes(rle))


def iris():
    def header(storage, zsize):
        h = struct.pack(">hbbHHHHii4s80si", 474, storage, 1, 3, W, H, zsize, 0, 255, b"\0" * 4, b"seed".ljust(80, b"\0"), 0)
        return h + b"\0" * (512 - len(h))
    planes = []
    for z in range(3):
        planes.append(b"".join(bytes(PIX[H - 1 - y][x][z] for x in range(W)) for y in range(H)))
    put(READ, "verbatim.rgb", header(0, 3) + b"".join(planes))
    # Run-length: every row as one literal run.
    rows = []
    for z in range(3):
        for y in range(H):
            data = bytes(PIX[H - 1 - y][x][z] for x in range(W))
            rows.append(bytes([0x80 | W]) + data + b"\0")
    tab = 512 + 2 * 4 * len(rows)
    starts, lengths, body, off = [], [], b"", tab
    for r in rows:
        starts.append(off)
        lengths.append(len(r))
        body += r
        off += len(r)
    put(READ, "rle.rgb", header(1, 3) + b"".join(struct.pack(">I", s) for s in starts) +
        b"".join(struct.pack(">I", l) for l in lengths) + body)


def tiff():
    data = bytes(c for row in PIX for p in row for c in p)
    entries = [
        (256, 3, 1, W), (257, 3, 1, H), (258, 3, 3, 0), (259, 3, 1, 1), (262, 3, 1, 2),
        (273, 4, 1, 0), (277, 3, 1, 3), (278, 3, 1, H), (279, 4, 1, len(data)),
    ]
    ifd_off = 8
    ifd_size = 2 + 12 * len(entries) + 4
    bps_off = ifd_off + ifd_size
    strip_off = bps_off + 6
    out = b"II*\0" + struct.pack("<I", ifd_off) + struct.pack("<H", len(entries))
    for tag, typ, count, value in entries:
        if tag == 258:
            value = bps_off
        if tag == 273:
            value = strip_off
        if typ == 3 and count == 1:
            out += struct.pack("<HHIHH", tag, typ, count, value, 0)
        else:
            out += struct.pack("<HHII", tag, typ, count, value)
    out += struct.pack("<I", 0) + struct.pack("<3H", 8, 8, 8) + data
    put(READ, "rgb.tif", out)


def gif():
    # Two colours, LZW with a clear code before every pixel so every code is
    # 3 bits wide (min code size 2: clear 4, end 5).
    palette = bytes((0, 0, 0, 250, 240, 230, 0, 0, 0, 0, 0, 0))
    idx = [0 if p[0] == 0 else 1 for row in PIX for p in row]
    codes = []
    for v in idx:
        codes += [4, v]
    codes.append(5)
    bits, nbits, stream = 0, 0, bytearray()
    for c in codes:
        bits |= c << nbits
        nbits += 3
        while nbits >= 8:
            stream.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8
    if nbits:
        stream.append(bits & 0xFF)
    blocks = b""
    for i in range(0, len(stream), 255):
        chunk = bytes(stream[i:i + 255])
        blocks += bytes([len(chunk)]) + chunk
    out = b"GIF89a" + struct.pack("<HHBBB", W, H, 0x81, 0, 0) + palette
    out += b"," + struct.pack("<HHHHB", 0, 0, W, H, 0) + bytes([2]) + blocks + b"\0;"
    put(READ, "two-colour.gif", out)


def pipeline():
    def shape(rows, cols, m, gens, pop, mode, seed, inside):
        bits = bytearray((rows * cols + 7) // 8)
        for i in range(rows * cols):
            if inside(i // cols, i % cols):
                bits[i // 8] |= 1 << (i % 8)
        return bytes([rows - 3, cols - 3, m, gens, pop, mode, seed]) + bytes(bits)
    put(PIPE, "ring", shape(20, 24, 5, 2, 3, 0, 1, lambda r, c: 4 <= ((r - 10) ** 2 + (c - 12) ** 2) ** 0.5 <= 7))
    put(PIPE, "ring-mode1", shape(20, 24, 4, 2, 2, 1, 2, lambda r, c: 4 <= ((r - 10) ** 2 + (c - 12) ** 2) ** 0.5 <= 7))
    put(PIPE, "square", shape(16, 16, 3, 1, 1, 0, 3, lambda r, c: 3 <= r <= 12 and 3 <= c <= 12 and not (5 <= r <= 10 and 5 <= c <= 10)))
    put(PIPE, "two-blobs", shape(30, 40, 7, 3, 4, 1, 4, lambda r, c: (r - 8) ** 2 + (c - 8) ** 2 < 30 or 3 <= abs(r - 20) + abs(c - 28) <= 6))
    put(PIPE, "bar", shape(9, 14, 2, 1, 1, 0, 5, lambda r, c: 3 <= r <= 5 and 2 <= c <= 11))
    # Synthetic contours: a long one (L = 33025, M = 263, population 4, one
    # generation) and a large population (65544 on 6 points, M = 6: every
    # species-B record is needed by every vertex in the complement pass).
    put(PIPE, "long-contour", bytes((0b110, 1, 2, 9)))
    put(PIPE, "large-population", bytes((0b101, 3, 5, 9)))


if __name__ == "__main__":
    pnm()
    ras()
    iris()
    tiff()
    gif()
    pipeline()
    if len(sys.argv) > 1:
        with open(sys.argv[1], "rb") as f:
            put(READ, "jfif.jpg", f.read())

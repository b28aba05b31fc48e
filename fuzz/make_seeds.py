#!/usr/bin/env python3
"""Makes the seed corpora of the fuzz targets: small valid inputs of every
kind, written by this script (a JPEG seed is taken from a file the program
itself wrote, given as the first argument, when there is one)."""
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
READ = os.path.join(HERE, "corpus", "fuzz_read_image")
PIPE = os.path.join(HERE, "corpus", "fuzz_pipeline")
OUTL = os.path.join(HERE, "corpus", "fuzz_outlines")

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


def png():
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    def file(width, height, depth, ctype, raw, interlace=0, extra=b""):
        ihdr = struct.pack(">IIBBBBB", width, height, depth, ctype, 0, 0, interlace)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + extra + chunk(b"IDAT", zlib.compress(raw)) +
                chunk(b"IEND", b""))

    # 8-bit RGB, every row with filter 0.
    rgb = b"".join(b"\0" + bytes(c for p in row for c in p) for row in PIX)
    put(READ, "rgb.png", file(W, H, 8, 2, rgb))
    # Two-entry palette, 1 bit per pixel, the paper half transparent (tRNS).
    idx = b""
    for row in PIX:
        byte = 0
        for x, p in enumerate(row):
            if p[0] != 0:
                byte |= 0x80 >> x
        idx += b"\0" + bytes([byte])
    plte = chunk(b"PLTE", bytes((0, 0, 0, 250, 240, 230))) + chunk(b"tRNS", bytes((255, 128)))
    put(READ, "palette-trns.png", file(W, H, 1, 3, idx, extra=plte))
    # 16-bit gray with alpha, Adam7-interlaced: each pass a small picture of
    # its own, filter 0.
    passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
    raw = b""
    for x0, y0, dx, dy in passes:
        xs, ys = range(x0, W, dx), range(y0, H, dy)
        if not xs or not ys:
            continue
        for y in ys:
            raw += b"\0" + b"".join(struct.pack(">HH", GRAY[y][x] * 257, 65535 - x * 1000) for x in xs)
    put(READ, "gray-alpha16-interlaced.png", file(W, H, 16, 4, raw, interlace=1))


class Bits:
    """Bits packed from the least significant end, as WebP lossless reads them."""

    def __init__(self):
        self.value, self.count = 0, 0

    def put(self, v, n):
        self.value |= v << self.count
        self.count += n

    def bytes(self):
        return self.value.to_bytes((self.count + 7) // 8, "little")


def webp():
    # Lossless: no transform, no colour cache, no meta codes; each of the
    # five prefix codes a "simple" code of one or two 8-bit symbols, so a
    # pixel is one bit per channel that has two values.
    ink, paper = (0, 0, 0, 255), (250, 240, 230, 200)
    b = Bits()
    b.put(0x2F, 8)
    b.put(W - 1, 14)
    b.put(H - 1, 14)
    b.put(1, 1)  # alpha is used
    b.put(0, 3)  # version
    b.put(0, 1)  # no transform
    b.put(0, 1)  # no colour cache
    b.put(0, 1)  # no meta prefix codes

    def simple(symbols):
        b.put(1, 1)
        b.put(len(symbols) - 1, 1)
        b.put(1, 1)  # first symbol has 8 bits
        for s in symbols:
            b.put(s, 8)

    channels = [(1, 0), (0, 2), (0, 1), (3, 3)]  # green, red, blue, alpha: (ink, paper) component
    codes = []
    for i, (_, _) in enumerate(channels):
        k = [1, 0, 2, 3][i]
        vals = sorted({ink[k], paper[k]})
        simple(vals)
        codes.append((k, vals))
    simple([0])  # distance
    for row in PIX:
        for p in row:
            colour = ink if p[0] == 0 else paper
            for k, vals in codes:
                if len(vals) == 2:
                    b.put(vals.index(colour[k]), 1)
    data = b.bytes()
    vp8l = b"VP8L" + struct.pack("<I", len(data)) + data + (b"\0" if len(data) % 2 else b"")
    put(READ, "lossless-alpha.webp", b"RIFF" + struct.pack("<I", 4 + len(vp8l)) + b"WEBP" + vp8l)


def bmp():
    def file(header, table, data, extra=b""):
        offset = 14 + len(header) + len(extra) + len(table)
        return b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset) + header + extra + table + data

    def info(width, height, bits, compression, entries=0):
        return struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, 0, 2835, 2835, entries, 0)

    def padded(line):
        return line + b"\0" * (-len(line) % 4)

    bottom_up = PIX[::-1]
    put(READ, "rgb24.bmp", file(info(W, H, 24, 0), b"", b"".join(
        padded(b"".join(bytes((b, g, r)) for (r, g, b) in row)) for row in bottom_up)))
    table = bytes((0, 0, 0, 0, 230, 240, 250, 0))
    index = [[0 if p[0] == 0 else 1 for p in row] for row in bottom_up]
    # 1 bit, top-down.
    ones = b""
    for row in PIX:
        byte = 0
        for x, p in enumerate(row):
            if p[0] != 0:
                byte |= 0x80 >> x
        ones += padded(bytes([byte]))
    put(READ, "top-down-1bit.bmp", file(info(W, -H, 1, 0), table, ones))
    # RLE8: one run per pixel, end of line after each row, end of picture.
    rle8 = b"".join(b"".join(bytes((1, i)) for i in row) + b"\0\0" for row in index) + b"\0\1"
    put(READ, "rle8.bmp", file(info(W, H, 8, 1, 2), table, rle8))
    # RLE4: each row given pixel by pixel (absolute mode), padded to a word.
    rle4 = b""
    for row in index:
        nibbles = row + [0]
        body = bytes((nibbles[i] << 4) | nibbles[i + 1] for i in range(0, W, 2))
        rle4 += bytes((0, W)) + body + b"\0" * (len(body) % 2) + b"\0\0"
    put(READ, "rle4.bmp", file(info(W, H, 4, 2, 2), table, rle4 + b"\0\1"))
    # 32 bits with bit-field masks and an alpha mask (V3 header of 56 bytes).
    v3 = struct.pack("<IiiHHIIiiIIIIII", 56, W, H, 1, 32, 3, 0, 2835, 2835, 0, 0,
                     0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000)
    put(READ, "bitfields-alpha32.bmp", file(v3, b"", b"".join(
        b"".join(struct.pack("<I", (200 if p[0] else 255) << 24 | p[0] << 16 | p[1] << 8 | p[2]) for p in row)
        for row in bottom_up)))

    # Every header size with every compression code, so that each header's
    # fields and masks are read at least once (sizes and codes the decoder
    # does not take are refused, which is worth reaching too). The fields
    # after the first 40 bytes are the bit-field masks, then zeros.
    depth = {0: 24, 1: 8, 2: 4, 3: 32, 4: 24, 5: 24, 6: 32}
    masks = struct.pack("<4I", 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000)
    for size in (12, 16, 40, 52, 56, 64, 108, 124):
        for compression in range(7):
            bits = depth[compression]
            if size == 12:
                header = struct.pack("<IHHHH", 12, W, H, 1, bits)
            else:
                header = (info(W, H, bits, compression, 2 if bits <= 8 else 0)[4:] + masks).ljust(size - 4, b"\0")
                header = struct.pack("<I", size) + header[:size - 4]
            extra = masks[:16 if compression == 6 else 12] if size < 52 and compression in (3, 6) else b""
            if bits == 24:
                data = b"".join(padded(b"".join(bytes((b, g, r)) for (r, g, b) in row)) for row in bottom_up)
            elif bits == 32:
                data = b"".join(struct.pack("<I", (200 if p[0] else 255) << 24 | p[0] << 16 | p[1] << 8 | p[2])
                                for row in bottom_up for p in row)
            elif bits == 8:
                data = rle8
            else:
                data = rle4 + b"\0\1"
            entry = 3 if size == 12 else 4
            colours = table if entry == 4 else bytes((0, 0, 0, 230, 240, 250))
            put(READ, "header%d-compression%d.bmp" % (size, compression),
                file(header, colours if bits <= 8 else b"", data, extra))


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


def outlines():
    # Byte 2: 1 filled, 2 every outline, 4 mode 1, 8 millimetres, 16 raised tool.
    def shape(rows, cols, flags, tolerance, least, scale, inside):
        bits = bytearray((rows * cols + 7) // 8)
        for i in range(rows * cols):
            if inside(i // cols, i % cols):
                bits[i // 8] |= 1 << (i % 8)
        return bytes([rows - 3, cols - 3, flags, tolerance, least, scale]) + bytes(bits)
    ring = lambda r, c: 4 <= ((r - 10) ** 2 + (c - 12) ** 2) ** 0.5 <= 7
    plate = lambda r, c: 2 <= r <= 17 and 2 <= c <= 33 and (r - 9) ** 2 + (c - 9) ** 2 > 12 and abs(r - 9) + abs(c - 25) > 4
    eight = lambda r, c: 3 <= ((r - 8) ** 2 + (c - 8) ** 2) ** 0.5 <= 5 or 3 <= ((r - 8) ** 2 + (c - 16) ** 2) ** 0.5 <= 5
    small_plate = lambda r, c: 2 <= r <= 13 and 2 <= c <= 15 and (r - 7) ** 2 + (c - 6) ** 2 > 5 and abs(r - 7) + abs(c - 12) > 1
    put(OUTL, "ring-stroke", shape(20, 24, 0, 48, 16, 0, ring))
    put(OUTL, "ring-filled-all-mm", shape(20, 24, 1 | 2 | 8, 16, 0, 128, ring))
    put(OUTL, "plate-filled-all", shape(20, 34, 1 | 2 | 16, 32, 4, 0, plate))
    put(OUTL, "plate-filled-mode1", shape(16, 18, 1 | 4 | 8, 80, 16, 200, small_plate))
    put(OUTL, "eight-stroke-all", shape(17, 25, 2 | 8, 64, 0, 96, eight))
    put(OUTL, "spiral-stroke", shape(21, 21, 0, 16, 16, 0,
                                     lambda r, c: abs(((r - 10) ** 2 + (c - 10) ** 2) ** 0.5 - 3 - 6 * (__import__("math").atan2(r - 10, c - 10) + 3.1416) / 6.2832) < 0.7))

if __name__ == "__main__":
    pnm()
    ras()
    iris()
    tiff()
    gif()
    png()
    webp()
    bmp()
    pipeline()
    outlines()
    if len(sys.argv) > 1:
        with open(sys.argv[1], "rb") as f:
            put(READ, "jfif.jpg", f.read())

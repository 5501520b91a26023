#!/usr/bin/env python3
# Writes a PNG for the converter's tests, independently of the program:
# make_png.py OUT WIDTH HEIGHT DEPTH COLOUR_TYPE FILTER < pixel values
# (one number a pixel, rows top to bottom; samples for colour types 0 and 2
# are repeated per channel). Every row is filtered with FILTER (0-4).
import struct
import sys
import zlib


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def pack(values, depth):
    if depth == 8:
        return bytearray(values)
    out, acc, bits = bytearray(), 0, 0
    for v in values:
        acc, bits = acc << depth | v, bits + depth
        if bits == 8:
            out.append(acc)
            acc, bits = 0, 0
    if bits:
        out.append(acc << (8 - bits))
    return out


def filtered(line, prev, kind, step):
    out = bytearray()
    for i, x in enumerate(line):
        a = line[i - step] if i >= step else 0
        b = prev[i]
        c = prev[i - step] if i >= step else 0
        p = a + b - c
        pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
        paeth = a if pa <= pb and pa <= pc else b if pb <= pc else c
        out.append((x - [0, a, b, (a + b) // 2, paeth][kind]) & 0xFF)
    return out


def main(out, width, height, depth, colour, kind):
    width, height, depth, colour, kind = map(int, (width, height, depth, colour, kind))
    values = [int(v) for v in sys.stdin.read().split()]
    channels = 3 if colour == 2 else 1
    raw, prev = bytearray(), bytearray((width * depth * channels + 7) // 8)
    for y in range(height):
        row = [v for v in values[y * width:(y + 1) * width] for _ in range(channels)]
        line = pack(row, depth)
        raw += bytes([kind]) + filtered(line, prev, kind, max(1, depth * channels // 8))
        prev = line
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0))
    if colour == 3:
        png += chunk(b"PLTE", bytes(range(3 * (1 << depth))) if depth < 8 else bytes(768))
    png += chunk(b"IDAT", zlib.compress(bytes(raw))) + chunk(b"IEND", b"")
    with open(out, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main(*sys.argv[1:])

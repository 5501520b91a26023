#!/usr/bin/env python3
# png2tiles.py: turns an indexed PNG of Game Boy tiles back into the bytes
# the ROM holds (.2bpp: two bit planes a row; .1bpp: one). Python's standard
# library only. The picture holds the tiles left to right, top to bottom,
# 16 a row (fewer when there are fewer); the pixel value is the colour number.
# Usage: png2tiles.py LENGTH IN.png OUT.2bpp|OUT.1bpp
#   LENGTH: how many bytes to write (the picture rounds it up to whole tiles).
# Nothing is written when the picture is not as expected.
import struct
import sys
import zlib

TILES_PER_ROW = 16


class Refused(Exception):
    pass


def chunks(data, name):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise Refused(f"{name}: non è un file PNG")
    pos = 8
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if len(body) != length:
            break
        yield kind, body
        if kind == b"IEND":
            return
        pos += 12 + length
    raise Refused(f"{name}: file PNG incompleto")


def unfilter(raw, width, height, depth, name):
    stride = (width * depth + 7) // 8
    step = max(1, depth // 8)
    rows, prev, pos = [], bytearray(stride), 0
    for y in range(height):
        if pos + 1 + stride > len(raw):
            raise Refused(f"{name}: dati dell'immagine incompleti")
        kind, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            a = line[i - step] if i >= step else 0
            b = prev[i]
            c = prev[i - step] if i >= step else 0
            if kind == 0:
                continue
            elif kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
            else:
                raise Refused(f"{name}: tipo di filtro {kind} sconosciuto alla riga {y}")
        rows.append(line)
        prev = line
    return rows


def read_indexed(path):
    with open(path, "rb") as f:
        data = f.read()
    header, idat = None, b""
    for kind, body in chunks(data, path):
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
    if header is None:
        raise Refused(f"{path}: manca l'intestazione IHDR")
    width, height, depth, colour, _, _, interlace = header
    if colour != 3:
        raise Refused(f"{path}: l'immagine non è a colori indicizzati (tipo di colore {colour})")
    if depth not in (1, 2, 4, 8):
        raise Refused(f"{path}: profondità di {depth} bit non ammessa")
    if interlace != 0:
        raise Refused(f"{path}: le immagini interlacciate non sono ammesse")
    try:
        raw = zlib.decompress(idat)
    except zlib.error:
        raise Refused(f"{path}: dati compressi danneggiati")
    rows = unfilter(raw, width, height, depth, path)
    mask = (1 << depth) - 1
    pixels = [[(row[x * depth // 8] >> (8 - depth - x * depth % 8)) & mask for x in range(width)] for row in rows]
    return width, height, pixels


def convert(length, source, target):
    planes = 1 if target.endswith(".1bpp") else 2
    tile_bytes = 8 * planes
    tiles = (length + tile_bytes - 1) // tile_bytes
    columns = min(tiles, TILES_PER_ROW)
    want = (columns * 8, (tiles + TILES_PER_ROW - 1) // TILES_PER_ROW * 8)
    width, height, pixels = read_indexed(source)
    if (width, height) != want:
        raise Refused(f"{source}: dimensioni {width}x{height}, attese {want[0]}x{want[1]}")
    out = bytearray()
    for tile in range(tiles):
        left, top = tile % TILES_PER_ROW * 8, tile // TILES_PER_ROW * 8
        for y in range(top, top + 8):
            low = high = 0
            for x in range(left, left + 8):
                colour = pixels[y][x]
                if colour >> planes:
                    raise Refused(f"{source}: il pixel ({x}, {y}) ha il colore {colour}, "
                                  f"ma il formato .{planes}bpp ammette solo i colori da 0 a {(1 << planes) - 1}")
                low = low << 1 | (colour & 1)
                high = high << 1 | (colour >> 1)
            out.append(low)
            if planes == 2:
                out.append(high)
    return bytes(out[:length])


def main(args):
    if len(args) != 3 or not args[0].isdigit() or not args[2].endswith((".1bpp", ".2bpp")):
        print("uso: png2tiles.py LUNGHEZZA IMMAGINE.png USCITA.2bpp|USCITA.1bpp", file=sys.stderr)
        return 2
    try:
        data = convert(int(args[0]), args[1], args[2])
    except Refused as refusal:
        print(f"png2tiles: {refusal}", file=sys.stderr)
        return 1
    except OSError as error:
        print(f"png2tiles: {error.filename}: {error.strerror}", file=sys.stderr)
        return 1
    with open(args[2], "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

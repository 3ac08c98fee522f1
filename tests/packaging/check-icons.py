#!/usr/bin/env python3
"""The icon files: MAINICON.png is a 32x32 PNG with a 4-bit palette of exactly 16 colours, all
of them used and its background transparent; each hicolor PNG has the size its directory
names; the 16 and 32 pixel ones and MAINICON.png hold exactly the pixel drawings under
packaging/icons; the SVG is a square drawing.
    check-icons.py RESOURCES-ICONS-DIR PACKAGING-ICONS-DIR"""
import os
import struct
import sys
import xml.etree.ElementTree as ET
import zlib

APP_ID = "io.github.arifmometr.Arifmometr"
problems = []


def problem(text):
    problems.append(text)
    print("FAIL:", text, file=sys.stderr)


def read_png(path):
    """Returns (header, palette, pixels): header = (width, height, depth, colour type),
    palette = list of RGBA or None, pixels = rows of RGBA tuples (and of palette indices
    for a palette image, as a second list)."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    pos, chunks = 8, []
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        crc, = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        if zlib.crc32(kind + body) != crc:
            raise ValueError(f"bad CRC in chunk {kind!r}")
        chunks.append((kind, body))
        pos += 12 + length
    if chunks[0][0] != b"IHDR" or chunks[-1][0] != b"IEND":
        raise ValueError("IHDR or IEND missing")
    width, height, depth, ctype, _, _, interlace = struct.unpack(">IIBBBBB", chunks[0][1])
    if interlace:
        raise ValueError("interlaced")
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[ctype]
    palette = None
    plte = [b for k, b in chunks if k == b"PLTE"]
    trns = [b for k, b in chunks if k == b"tRNS"]
    if ctype == 3:
        if len(plte) != 1 or len(plte[0]) % 3:
            raise ValueError("palette image without a proper PLTE")
        alpha = trns[0] if trns else b""
        palette = [tuple(plte[0][i:i + 3]) + (alpha[i // 3] if i // 3 < len(alpha) else 255,)
                   for i in range(0, len(plte[0]), 3)]
    raw = zlib.decompress(b"".join(b for k, b in chunks if k == b"IDAT"))
    stride = (width * depth * channels + 7) // 8
    bpp = max(1, depth * channels // 8)
    rows, previous, pos = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = previous[i]
            c = previous[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
            elif kind != 0:
                raise ValueError(f"unknown filter {kind}")
        rows.append(bytes(line))
        previous = line
    indices, pixels = [], []
    for line in rows:
        if ctype == 3:
            per_byte = 8 // depth
            row = [(line[x // per_byte] >> (8 - depth * (x % per_byte + 1))) & ((1 << depth) - 1)
                   for x in range(width)]
            indices.append(row)
            pixels.append([palette[i] for i in row])
        elif ctype == 6 and depth == 8:
            pixels.append([tuple(line[4 * x:4 * x + 4]) for x in range(width)])
        else:
            raise ValueError(f"colour type {ctype} at depth {depth} is not expected here")
    return (width, height, depth, ctype), palette, pixels, indices


def read_drawing(path):
    colours, rows = {}, []
    for line in open(path, encoding="utf-8"):
        line = line.rstrip("\n")
        if not line.strip() or line.startswith(";"):
            continue
        if line.startswith("colour "):
            _, char, value = line.split()
            colours[char] = tuple(int(value[i:i + 2], 16) for i in range(0, 8, 2))
        else:
            rows.append([colours[c] for c in line])
    return rows


def same_picture(name, pixels, drawing):
    if len(pixels) != len(drawing) or any(len(a) != len(b) for a, b in zip(pixels, drawing)):
        problem(f"{name}: size differs from its drawing")
        return
    for y, (got_row, want_row) in enumerate(zip(pixels, drawing)):
        for x, (got, want) in enumerate(zip(got_row, want_row)):
            # The colour of a fully transparent pixel does not matter.
            if got != want and not (got[3] == 0 and want[3] == 0):
                problem(f"{name}: pixel ({x},{y}) is {got}, the drawing has {want}")
                return


def main():
    icons, drawings = sys.argv[1:3]

    main_icon = os.path.join(icons, "MAINICON.png")
    (w, h, depth, ctype), palette, pixels, indices = read_png(main_icon)
    if (w, h) != (32, 32):
        problem(f"MAINICON.png is {w}x{h}, not 32x32")
    if (depth, ctype) != (4, 3):
        problem(f"MAINICON.png has colour type {ctype} at {depth} bits, not a 4-bit palette")
    if len(palette) != 16 or len(set(palette)) != 16:
        problem(f"MAINICON.png has {len(palette)} palette entries, {len(set(palette))} "
                "different, not 16")
    used = {i for row in indices for i in row}
    if len(used) != 16:
        problem(f"MAINICON.png uses {len(used)} of its palette entries, not 16")
    if pixels[0][0][3] != 0:
        problem("MAINICON.png: the corner pixel is not transparent")
    same_picture("MAINICON.png", pixels,
                 read_drawing(os.path.join(drawings, "arifmometr-32.pixels")))

    for size in (16, 32, 48, 128, 256):
        name = f"hicolor/{size}x{size}/apps/{APP_ID}.png"
        (w, h, depth, ctype), _, pixels, _ = read_png(os.path.join(icons, name))
        if (w, h) != (size, size):
            problem(f"{name} is {w}x{h}")
        if size in (16, 32):
            same_picture(name, pixels,
                         read_drawing(os.path.join(drawings, f"arifmometr-{size}.pixels")))
        elif pixels[0][0][3] != 0:
            problem(f"{name}: the corner pixel is not transparent")

    svg = ET.parse(os.path.join(icons, f"hicolor/scalable/apps/{APP_ID}.svg")).getroot()
    if svg.tag != "{http://www.w3.org/2000/svg}svg":
        problem(f"the SVG's root element is {svg.tag}")
    box = [float(v) for v in svg.get("viewBox", "").split()]
    if len(box) != 4 or box[2] != box[3] or box[2] <= 0:
        problem(f"the SVG's viewBox {svg.get('viewBox')!r} is not a square")

    if problems:
        return 1
    print("icons: MAINICON.png 32x32, 4-bit palette of 16 colours; hicolor sizes right;"
          " the pixel drawings match")
    return 0


if __name__ == "__main__":
    sys.exit(main())

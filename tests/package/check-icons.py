#!/usr/bin/env python3
"""Checks the icons a package installs against the window's own pictures.

Usage: check-icons.py ROOT SMALL.xpm LARGE.xpm

ROOT is the unpacked package. Every hicolor PNG must be the size its folder
names; the small and large sizes must be the XPM pictures pixel for pixel,
multiples of the large size the large picture with each pixel repeated, and
the scalable SVG, drawn square by square, the large picture again. Other
sizes are resampled: there only their size and that they are not blank are
checked.
"""
import glob
import os
import re
import struct
import sys
import xml.etree.ElementTree as ET
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "scripts"))
from xpm import read_xpm  # noqa: E402

failures = []


def fail(message):
    failures.append(message)
    print(f"FAIL: {message}")


def read_png(path):
    """Width, height and rows of (r, g, b, a) of an 8-bit RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if (depth, colour, interlace) != (8, 6, 0):
        raise ValueError(f"not 8-bit RGBA without interlace: {header}")
    raw = zlib.decompress(idat)
    stride, bpp = width * 4, 4
    rows, prev = [], bytes(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else b if pb <= pc else c
                line[i] = (line[i] + pred) & 255
        rows.append([tuple(line[x * 4:x * 4 + 4]) for x in range(width)])
        prev = bytes(line)
    return width, height, rows


def as_rgba(picture, k=1):
    """The XPM picture as RGBA rows, each pixel repeated k times each way."""
    _, _, rows = picture
    return [[(c + (255,)) if c else None for c in row for _ in range(k)]
            for row in rows for _ in range(k)]


def same(png_rows, xpm_rows):
    """Equal, where a transparent XPM pixel may be any colour of alpha 0."""
    for prow, xrow in zip(png_rows, xpm_rows):
        for p, x in zip(prow, xrow):
            if (x is None and p[3] != 0) or (x is not None and p != x):
                return False
    return True


def svg_pixels(path, width, height):
    """The SVG's squares, as made by rectangles of whole pixels."""
    root = ET.parse(path).getroot()
    ns = "{http://www.w3.org/2000/svg}"
    if root.get("viewBox") != f"0 0 {width} {height}":
        fail(f"{path}: viewBox {root.get('viewBox')!r}, not the picture's size")
    rows = [[None] * width for _ in range(height)]
    for p in root.iter(ns + "path"):
        fill = p.get("fill")
        colour = tuple(int(fill[i:i + 2], 16) for i in (1, 3, 5)) + (255,)
        for x, y, run in re.findall(r"M(\d+) (\d+)h(\d+)v1h-\d+z", p.get("d")):
            for i in range(int(run)):
                rows[int(y)][int(x) + i] = colour
    return rows


def main():
    root, small, large = sys.argv[1], read_xpm(sys.argv[2]), read_xpm(sys.argv[3])
    pngs = sorted(glob.glob(os.path.join(root, "usr/share/icons/hicolor/*/apps/ombrel.png")))
    if not pngs:
        fail("no PNG icons")
    for path in pngs:
        size = int(os.path.basename(os.path.dirname(os.path.dirname(path))).split("x")[0])
        try:
            width, height, rows = read_png(path)
        except ValueError as e:
            fail(f"{path}: {e}")
            continue
        if (width, height) != (size, size):
            fail(f"{path}: {width}x{height} in the {size}x{size} folder")
            continue
        if size == small[0]:
            if not same(rows, as_rgba(small)):
                fail(f"{path}: not the {size}-pixel picture")
        elif size % large[0] == 0:
            if not same(rows, as_rgba(large, size // large[0])):
                fail(f"{path}: not the {large[0]}-pixel picture, each pixel repeated")
        elif not any(p[3] for row in rows for p in row):
            fail(f"{path}: blank")
    svg = os.path.join(root, "usr/share/icons/hicolor/scalable/apps/ombrel.svg")
    if not os.path.exists(svg):
        fail("no scalable SVG icon")
    else:
        drawn = svg_pixels(svg, large[0], large[1])
        if drawn != as_rgba(large):
            fail(f"{svg}: not the {large[0]}-pixel picture")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Makes the desktop's icon files from the main icon's XPM pictures: a PNG
for each theme size and a scalable SVG.

Usage: xpm-to-icons.py OUTDIR SMALL.xpm LARGE.xpm SIZE [SIZE ...]

Writes OUTDIR/ombrel.svg (the large picture, one square per pixel) and
OUTDIR/SIZExSIZE.png for each SIZE. The small picture's own size is that
picture, as the window shows it; a multiple of the large picture's size is
that picture with each pixel repeated, so the pixel art stays crisp; any
other size is the large picture with each output pixel the area-weighted
mean of the pixels it covers, as a renderer draws the SVG at that size
(the small picture tripled to 48 lost the page's lines and fold).
"""
import os
import struct
import sys
import zlib

from xpm import read_xpm


def png(width, height, pixels):
    """A PNG file: 8-bit RGBA, rows of (r, g, b, a)."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data)))
    raw = b"".join(b"\0" + bytes(v for p in row for v in p) for row in pixels)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def repeated(picture, size):
    """The picture with each pixel repeated size/width times each way."""
    width, _, rows = picture
    k = size // width
    return [[(c + (255,)) if c else (0, 0, 0, 0)
             for c in row for _ in range(k)]
            for row in rows for _ in range(k)]


def resampled(picture, size):
    """Each output pixel the mean of the source area it covers, weighted
    by area, with colours weighted by their opacity."""
    width, _, rows = picture
    scale = width / size

    def spans(i):
        lo, hi = i * scale, (i + 1) * scale
        out = []
        for s in range(int(lo), min(width, int(hi) + 1)):
            w = min(hi, s + 1) - max(lo, s)
            if w > 1e-9:
                out.append((s, w))
        return out

    pixels = []
    for y in range(size):
        row = []
        for x in range(size):
            r = g = b = a = 0.0
            for sy, wy in spans(y):
                for sx, wx in spans(x):
                    c = rows[sy][sx]
                    if c:
                        w = wx * wy
                        r, g, b, a = r + c[0] * w, g + c[1] * w, b + c[2] * w, a + w
            area = scale * scale
            if a == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((round(r / a), round(g / a), round(b / a),
                            round(255 * a / area)))
        pixels.append(row)
    return pixels


def svg(picture):
    """The picture as SVG: one path per colour, a rectangle per run of
    pixels in a row, edges kept sharp."""
    width, height, rows = picture
    paths = {}
    for y, row in enumerate(rows):
        x = 0
        while x < width:
            c = row[x]
            run = 1
            while x + run < width and row[x + run] == c:
                run += 1
            if c:
                paths.setdefault(c, []).append(f"M{x} {y}h{run}v1h-{run}z")
            x += run
    body = "".join(f'<path fill="#{r:02x}{g:02x}{b:02x}" d="{"".join(d)}"/>\n'
                   for (r, g, b), d in sorted(paths.items()))
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" '
            f'height="{height}" viewBox="0 0 {width} {height}" '
            f'shape-rendering="crispEdges">\n{body}</svg>\n')


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    outdir = sys.argv[1]
    small, large = read_xpm(sys.argv[2]), read_xpm(sys.argv[3])
    os.makedirs(outdir, exist_ok=True)
    with open(os.path.join(outdir, "ombrel.svg"), "w", encoding="ascii") as f:
        f.write(svg(large))
    for size in map(int, sys.argv[4:]):
        if size == small[0]:
            pixels = repeated(small, size)
        elif size % large[0] == 0:
            pixels = repeated(large, size)
        else:
            pixels = resampled(large, size)
        with open(os.path.join(outdir, f"{size}x{size}.png"), "wb") as f:
            f.write(png(size, size, pixels))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Packs XPM pictures into one Windows icon file, one 16-colour picture each.

Usage: xpm-to-ico.py OUT.ico IN.xpm [IN.xpm ...]

Each XPM may use at most 15 colours besides "None" (transparent). The icon
keeps them as a 4-bit palette with a transparency mask, the form every
version of Windows reads.
"""
import struct
import sys

from xpm import read_xpm


def row_bytes(bits):
    """Bytes of a bitmap row of that many bits, padded to 32 bits."""
    return (bits + 31) // 32 * 4


def icon_image(width, height, rows):
    """The picture as an icon entry: BITMAPINFOHEADER, palette, colour
    bitmap and mask, rows bottom-up."""
    palette = [(0, 0, 0)]  # entry 0 under the transparent pixels
    for row in rows:
        for c in row:
            if c is not None and c not in palette:
                palette.append(c)
    if len(palette) > 16:
        sys.exit("more than 16 colours")
    palette += [(0, 0, 0)] * (16 - len(palette))
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 4, 0,
                         0, 0, 0, 16, 0)
    colours = b"".join(struct.pack("BBBB", b, g, r, 0) for r, g, b in palette)
    xor = bytearray()
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(row_bytes(width * 4))
        bits = bytearray(row_bytes(width))
        for x, c in enumerate(row):
            index = 0 if c is None else palette.index(c)
            line[x // 2] |= index << (0 if x % 2 else 4)
            if c is None:
                bits[x // 8] |= 0x80 >> (x % 8)
        xor += line
        mask += bits
    return header + colours + bytes(xor) + bytes(mask)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    pictures = [read_xpm(p) for p in sys.argv[2:]]
    images = [icon_image(*p) for p in pictures]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for (width, height, _), image in zip(pictures, images):
        out += struct.pack("<BBBBHHII", width % 256, height % 256, 16, 0, 1, 4,
                           len(image), offset)
        offset += len(image)
    out += b"".join(images)
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()

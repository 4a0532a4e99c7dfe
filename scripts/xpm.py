"""Reads the XPM pictures of the main icon (resources/MAINICON-*.xpm): the
form the window uses, from which the other icon files are made."""
import re
import sys


def read_xpm(path):
    """Width, height and rows of (r, g, b) or None for transparent."""
    with open(path, encoding="ascii") as f:
        strings = re.findall(r'"((?:[^"\\]|\\.)*)"', f.read())
    width, height, ncolors, cpp = map(int, strings[0].split()[:4])
    colours = {}
    for line in strings[1:1 + ncolors]:
        key, rest = line[:cpp], line[cpp:].split()
        value = rest[rest.index("c") + 1]
        if value.lower() == "none":
            colours[key] = None
        elif re.fullmatch(r"#[0-9A-Fa-f]{6}", value):
            colours[key] = tuple(int(value[i:i + 2], 16) for i in (1, 3, 5))
        else:
            sys.exit(f"{path}: colour {value!r} is not #RRGGBB or None")
    rows = []
    for line in strings[1 + ncolors:1 + ncolors + height]:
        rows.append([colours[line[i:i + cpp]] for i in range(0, width * cpp, cpp)])
    if len(rows) != height or any(len(r) != width for r in rows):
        sys.exit(f"{path}: the rows do not match {width}x{height}")
    return width, height, rows

# Draws an HTML page with headless Chromium (found on PATH, or named by
# TAGSTAMP_CHROMIUM) into a PNG, and prints the picture's size and whether
# it is more than one colour: a page that did not draw is blank.
#   python3 screenshot.py PAGE.html PICTURE.png [WIDTH HEIGHT]
import os
import struct
import sys
import zlib

import headless

WIDTH, HEIGHT = 1000, 800


def draw(page, picture):
    headless.run(page, f"--window-size={WIDTH},{HEIGHT}",
                 f"--screenshot={os.path.abspath(picture)}")


def pixels(picture):
    """The picture's size and its rows of bytes, unfiltered (PNG, 8 bits)."""
    with open(picture, "rb") as png:
        data = png.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"{picture} is not a PNG")
    at, idat = 8, b""
    width = height = channels = 0
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            channels = {0: 1, 2: 3, 4: 2, 6: 4}[colour]
            if depth != 8:
                sys.exit(f"{picture}: {depth} bits a sample")
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind, row = line[0], bytearray(line[1:])
        for x in range(stride):
            left = row[x - channels] if x >= channels else 0
            up = previous[x]
            corner = previous[x - channels] if x >= channels else 0
            if kind == 1:
                row[x] = (row[x] + left) & 255
            elif kind == 2:
                row[x] = (row[x] + up) & 255
            elif kind == 3:
                row[x] = (row[x] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                near = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                row[x] = (row[x] + near) & 255
        rows.append(bytes(row))
        previous = row
    return width, height, rows


page, picture = sys.argv[1:3]
if len(sys.argv) == 5:
    WIDTH, HEIGHT = int(sys.argv[3]), int(sys.argv[4])
draw(page, picture)
width, height, rows = pixels(picture)
colours = {row[x:x + 3] for row in rows[::8] for x in range(0, len(row), 24)}
print(f"{width}x{height}, {'not blank' if len(colours) > 1 else 'blank'}")

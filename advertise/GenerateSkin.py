#!/usr/bin/env python3
"""Draws advertise.exe's skin pieces, close-button images and icon into a folder.

usage: GenerateSkin.py OUTDIR

Pieces that the window stretches vary only across the stretched direction (the top and bottom
edges by row, the side edges by column), so that stretching keeps them sharp.
"""
import math
import os
import struct
import sys

FRAME_TOP = (58, 96, 168)
FRAME_MID = (28, 52, 110)
FRAME_LOW = (14, 30, 70)
BORDER = (8, 16, 40)
HIGHLIGHT = (120, 160, 220)


def mix(a, b, f):
    return tuple(int(round(a[i] + (b[i] - a[i]) * f)) for i in range(3))


def top_row(y):
    """Colour of row y (0..59) of the top strip."""
    if y == 0:
        return BORDER
    if y == 1:
        return HIGHLIGHT
    if y >= 57:
        return mix(FRAME_MID, BORDER, (y - 56) / 3.0)
    return mix(FRAME_TOP, FRAME_MID, (y - 2) / 54.0)


def bottom_row(y):
    """Colour of row y (0..31) of the bottom strip."""
    if y == 31:
        return BORDER
    if y == 0:
        return FRAME_LOW
    return mix(FRAME_MID, FRAME_LOW, y / 30.0)


def side_column(x):
    """Colour of column x (0..7) of the left edge, counted from the outside."""
    if x == 0:
        return BORDER
    if x == 1:
        return HIGHLIGHT
    return mix(FRAME_MID, FRAME_LOW, (x - 2) / 5.0)


def image(width, height, colour):
    return [[colour(x, y) for x in range(width)] for y in range(height)]


def logo(img, cx, cy, radius):
    """An orange disc with a white play triangle, drawn into img in place."""
    for y in range(len(img)):
        for x in range(len(img[0])):
            d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
            if d <= radius:
                colour = (240, 150, 40) if d <= radius - 2 else (255, 210, 120)
                # play triangle
                tx, ty = x + 0.5 - cx, y + 0.5 - cy
                if -radius * 0.35 <= tx <= radius * 0.55 and abs(ty) <= (radius * 0.55 - tx) * 0.62:
                    colour = (255, 255, 255)
                img[y][x] = colour
    return img


def close_image(face, edge, cross):
    def colour(x, y):
        if x in (0, 20) or y in (0, 20):
            return edge
        # the cross: two diagonals, two pixels wide, inside a margin of 5
        if 5 <= x <= 15 and 5 <= y <= 15 and (abs(x - y) <= 1 or abs(x + y - 20) <= 1):
            return cross
        return face
    return image(21, 21, colour)


def write_bmp(path, img):
    height = len(img)
    width = len(img[0])
    stride = (width * 3 + 3) & ~3
    pixels = bytearray()
    for row in reversed(img):
        line = bytearray()
        for (r, g, b) in row:
            line += bytes((b, g, r))
        line += b"\0" * (stride - len(line))
        pixels += line
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    file_header = struct.pack("<2sIHHI", b"BM", 14 + len(header) + len(pixels), 0, 0, 14 + len(header))
    with open(path, "wb") as out:
        out.write(file_header + header + pixels)


def icon_image(size):
    img = image(size, size, lambda x, y: None)
    centre = size / 2.0
    for y in range(size):
        for x in range(size):
            if math.hypot(x + 0.5 - centre, y + 0.5 - centre) <= centre - 0.5:
                img[y][x] = FRAME_MID
    logo(img, centre, centre, centre * 0.72)
    return img


def write_ico(path, images):
    entries = bytearray()
    blobs = bytearray()
    offset = 6 + 16 * len(images)
    for img in images:
        size = len(img)
        xor = bytearray()
        for row in reversed(img):
            for p in row:
                xor += bytes((0, 0, 0, 0)) if p is None else bytes((p[2], p[1], p[0], 255))
        mask_stride = ((size + 31) // 32) * 4
        mask = bytearray()
        for row in reversed(img):
            bits = bytearray(mask_stride)
            for x, p in enumerate(row):
                if p is None:
                    bits[x // 8] |= 0x80 >> (x % 8)
            mask += bits
        header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
        blob = header + xor + mask
        entries += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(blob), offset)
        blobs += blob
        offset += len(blob)
    with open(path, "wb") as out:
        out.write(struct.pack("<HHH", 0, 1, len(images)) + entries + blobs)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    pieces = {
        "skin_top_left.bmp": logo(image(100, 60, lambda x, y: BORDER if x == 0 else top_row(y)), 30, 30, 19),
        "skin_top.bmp": image(20, 60, lambda x, y: top_row(y)),
        "skin_top_right.bmp": image(7, 60, lambda x, y: BORDER if x == 6 else top_row(y)),
        "skin_left.bmp": image(8, 10, lambda x, y: side_column(x)),
        "skin_right.bmp": image(8, 10, lambda x, y: side_column(7 - x)),
        "skin_bottom_left.bmp": image(7, 32, lambda x, y: BORDER if x == 0 else bottom_row(y)),
        "skin_bottom.bmp": image(20, 32, lambda x, y: bottom_row(y)),
        "skin_bottom_right.bmp": image(8, 32, lambda x, y: BORDER if x == 7 else bottom_row(y)),
        "close_normal.bmp": close_image((176, 52, 44), (110, 24, 20), (255, 255, 255)),
        "close_down.bmp": close_image((112, 26, 22), (60, 10, 8), (200, 200, 200)),
        "close_hover.bmp": close_image((232, 88, 64), (150, 40, 30), (255, 250, 220)),
    }
    for name, img in pieces.items():
        write_bmp(os.path.join(out, name), img)
    write_ico(os.path.join(out, "advertise.ico"), [icon_image(32), icon_image(16)])


if __name__ == "__main__":
    main()

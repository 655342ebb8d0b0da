#!/usr/bin/env python3
"""Draws the bitmaps and the icon of KVX.ocx: MakeImages.py <output folder>."""
import struct
import sys
import os


def bmp_file(width, height, bits, rows, palette=b""):
    """rows: bottom-up list of raw row bytes (unpadded)."""
    stride = ((width * bits + 31) // 32) * 4
    pixels = b"".join(r + b"\0" * (stride - len(r)) for r in rows)
    colours = len(palette) // 4
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(pixels), 2835, 2835, colours, 0)
    offset = 14 + len(info) + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    return header + info + palette + pixels


# The 16 standard colours, as B, G, R, 0.
VGA = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
       (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255), (255, 0, 255),
       (0, 255, 255), (255, 255, 255)]
VGA_PALETTE = b"".join(struct.pack("BBBB", b, g, r, 0) for (r, g, b) in VGA)


def in_play_triangle(x, y, cx, cy, size):
    """A right-pointing triangle centred on (cx, cy)."""
    dx, dy = x - (cx - size // 2), abs(y - cy)
    return 0 <= dx <= size and dy <= (size - dx) * 0.58


def toolbox():
    # 16 x 15, 4 bits: a grey frame, a dark screen and a white play mark.
    w, h = 16, 15
    rows = []
    for y in range(h - 1, -1, -1):
        idx = []
        for x in range(w):
            if x in (0, w - 1) or y in (0, h - 1):
                c = 8
            elif in_play_triangle(x, y, 8, 7, 7):
                c = 15
            else:
                c = 4
            idx.append(c)
        rows.append(bytes((idx[i] << 4) | idx[i + 1] for i in range(0, w, 2)))
    return bmp_file(w, h, 4, rows, VGA_PALETTE)


def background():
    # 580 x 430, 24 bits: a dark blue vertical gradient with a pale play mark in the middle.
    w, h = 580, 430
    rows = []
    for y in range(h - 1, -1, -1):
        top = (16, 24, 48)
        bottom = (40, 64, 112)
        t = y / (h - 1)
        base = tuple(int(top[i] + (bottom[i] - top[i]) * t) for i in range(3))
        row = bytearray()
        for x in range(w):
            r, g, b = (200, 210, 230) if in_play_triangle(x, y, w // 2, h // 2, 90) else base
            row += bytes((b, g, r))
        rows.append(bytes(row))
    return bmp_file(w, h, 24, rows)


def icon():
    # One 32 x 32 image, 32 bits with an all-opaque mask.
    w, h = 32, 32
    xor = bytearray()
    for y in range(h - 1, -1, -1):
        for x in range(w):
            if in_play_triangle(x, y, 16, 16, 18):
                xor += bytes((255, 255, 255, 255))
            else:
                xor += bytes((112, 64, 40, 255))
    mask = b"\0" * (4 * h)  # 32 bits per row, padded to 4 bytes
    info = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    image = info + bytes(xor) + mask
    directory = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", w, h, 0, 0, 1, 32, len(image), 22)
    return directory + image


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, data in (("toolbox.bmp", toolbox()), ("background.bmp", background()), ("player.ico", icon())):
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes the update program's icon (update.ico) and side picture (update_picture.bmp)."""
import struct
import sys


def colour(x, y, w, h):
    # A blue field with a white downward arrow.
    r, g, b = 30 + 60 * y // max(h, 1), 110 + 80 * y // max(h, 1), 200
    cx = w / 2
    shaft = abs(x + 0.5 - cx) < w * 0.12 and h * 0.15 < y + 0.5 < h * 0.55
    head = h * 0.5 <= y + 0.5 < h * 0.85 and abs(x + 0.5 - cx) < (h * 0.85 - (y + 0.5)) * 0.9
    if shaft or head:
        return 255, 255, 255
    return r, g, b


def dib(w, h, bits):
    """A DIB as stored in an icon: header with doubled height, pixels bottom-up, AND mask."""
    header = struct.pack('<IiiHHIIiiII', 40, w, h * 2, 1, bits, 0, 0, 0, 0, 0, 0)
    rows = []
    palette = b''
    if bits == 8:
        levels = [(r, g, b) for r in range(0, 256, 51) for g in range(0, 256, 51) for b in range(0, 256, 51)]
        levels += [(0, 0, 0)] * (256 - len(levels))
        palette = b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in levels)
        header = struct.pack('<IiiHHIIiiII', 40, w, h * 2, 1, bits, 0, 0, 0, 0, 256, 0)
    for y in range(h - 1, -1, -1):
        row = bytearray()
        for x in range(w):
            r, g, b = colour(x, y, w, h)
            if bits == 32:
                row += bytes((b, g, r, 255))
            else:
                row.append((round(r / 51) * 36) + (round(g / 51) * 6) + round(b / 51))
        while len(row) % 4:
            row.append(0)
        rows.append(bytes(row))
    mask_row = ((w + 31) // 32) * 4
    mask = b'\0' * (mask_row * h)
    return header + palette + b''.join(rows) + mask


def write_icon(path):
    images = [(s, 8) for s in (48, 32, 24, 16)] + [(s, 32) for s in (128, 96, 72, 64, 48, 32, 24, 16)]
    blobs = [dib(s, s, bits) for s, bits in images]
    out = bytearray(struct.pack('<HHH', 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for (s, bits), blob in zip(images, blobs):
        out += struct.pack('<BBBBHHII', s % 256, s % 256, 0 if bits > 8 else 0, 0, 1, bits, len(blob), offset)
        offset += len(blob)
    for blob in blobs:
        out += blob
    with open(path, 'wb') as f:
        f.write(out)


def write_picture(path, w=164, h=290):
    rows = []
    for y in range(h - 1, -1, -1):
        row = bytearray()
        for x in range(w):
            r, g, b = colour(x, y, w, h)
            row += bytes((b, g, r))
        while len(row) % 4:
            row.append(0)
        rows.append(bytes(row))
    pixels = b''.join(rows)
    info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    head = struct.pack('<2sIHHI', b'BM', 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    with open(path, 'wb') as f:
        f.write(head + info + pixels)


if __name__ == '__main__':
    folder = sys.argv[1] if len(sys.argv) > 1 else '.'
    write_icon(folder + '/update.ico')
    write_picture(folder + '/update_picture.bmp')

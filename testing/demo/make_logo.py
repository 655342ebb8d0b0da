#!/usr/bin/env python3
"""Writes the demo skin's logo.bmp (24-bit, 320 x 240): a dark blue field with a lighter
frame and a simple television mark, drawn here."""
import struct
import sys

W, H = 320, 240


def pixel(x, y):
    if x < 6 or y < 6 or x >= W - 6 or y >= H - 6:
        return (230, 180, 40)                      # frame (BGR order below)
    # screen of the television mark
    if 100 <= x < 220 and 70 <= y < 150:
        shade = 120 + (x - 100)
        return (shade, 90, 30)
    if 90 <= x < 230 and 60 <= y < 160:
        return (200, 200, 200)                     # its bezel
    if 150 <= x < 170 and 160 <= y < 180:
        return (200, 200, 200)                     # stand
    if 120 <= x < 200 and 180 <= y < 188:
        return (200, 200, 200)
    return (90 + y // 6, 40, 20)


def main(path):
    row_bytes = (W * 3 + 3) & ~3
    rows = []
    for y in range(H - 1, -1, -1):                 # bottom-up rows
        row = bytearray()
        for x in range(W):
            b, g, r = pixel(x, y)
            row += bytes((b, g, r))
        row += b"\0" * (row_bytes - len(row))
        rows.append(bytes(row))
    image = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(image), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 24, 0, len(image), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + image)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "logo.bmp")

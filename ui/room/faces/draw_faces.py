#!/usr/bin/env python3
"""Draws the chat face pictures: one 48 x 48 PNG (a 24-point face at twice the density) per image
name, "smiley_<position>" for positions 0-134 and "smiley_<index>" for the five indexes that have
pictures of their own. Each picture combines a disc colour, a mouth and eyes so that no two faces
look alike. Run once; the output is committed beside this script.

    python3 draw_faces.py [output folder]
"""

import colorsys
import math
import os
import struct
import sys
import zlib

SIZE = 48
SAMPLES = 3  # per axis, for smooth edges
OWN_PICTURE_INDEXES = (167, 187, 196, 213, 223)
HUES = 12
MOUTHS = 4
EYES = 3


def image_names():
    return [f"smiley_{p}" for p in range(135)] + [f"smiley_{i}" for i in OWN_PICTURE_INDEXES]


def look_of(ordinal):
    """Disc hue, mouth and eyes of the ordinal-th picture; distinct for the first 144 ordinals."""
    return ordinal % HUES, (ordinal // HUES) % MOUTHS, (ordinal // (HUES * MOUTHS)) % EYES


def colour_at(x, y, look):
    """RGBA of the point (x, y) in picture units (0..SIZE), or None for transparent."""
    hue, mouth, eyes = look
    cx = cy = SIZE / 2
    dx, dy = x - cx, y - cy
    r = math.hypot(dx, dy)
    if r > 22:
        return None
    ink = (40, 30, 30, 255)
    if r > 20.5:
        return ink
    # Eyes
    for ex in (-7.5, 7.5):
        ex_, ey_ = cx + ex, cy - 5
        if eyes == 0 and math.hypot(x - ex_, y - ey_) < 3:
            return ink
        if eyes == 1 and abs(y - ey_) < 1.3 and abs(x - ex_) < 4:
            return ink
        if eyes == 2 and (abs((x - ex_) - (y - ey_)) < 1.4 or abs((x - ex_) + (y - ey_)) < 1.4) \
                and abs(x - ex_) < 3.5 and abs(y - ey_) < 3.5:
            return ink
    # Mouth
    my = cy + 7
    if mouth == 0 and abs(math.hypot(dx, y - (cy + 1)) - 10) < 1.4 and y > cy + 4:
        return ink  # smile
    if mouth == 1 and abs(math.hypot(dx, y - (cy + 17)) - 8) < 1.4 and y < cy + 12 and abs(dx) < 7:
        return ink  # frown
    if mouth == 2 and math.hypot(dx / 1.2, y - my) < 4:
        return ink  # open
    if mouth == 3 and abs(y - my) < 1.3 and abs(dx) < 7:
        return ink  # flat
    red, green, blue = colorsys.hsv_to_rgb(hue / HUES, 0.55, 0.98)
    return (int(red * 255), int(green * 255), int(blue * 255), 255)


def draw(look):
    rows = []
    for py in range(SIZE):
        row = bytearray([0])  # filter: none
        for px in range(SIZE):
            acc = [0, 0, 0, 0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = colour_at(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES, look)
                    if c is not None:
                        for k in range(3):
                            acc[k] += c[k] * c[3]
                        acc[3] += c[3]
            n = SAMPLES * SAMPLES
            alpha = acc[3] / n
            if acc[3]:
                row += bytes(int(acc[k] / acc[3]) for k in range(3)) + bytes([int(alpha)])
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return png(b"".join(rows))


def png(raw):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + \
        chunk(b"IEND", b"")


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "png")
    os.makedirs(out, exist_ok=True)
    for ordinal, name in enumerate(image_names()):
        with open(os.path.join(out, name + ".png"), "wb") as f:
            f.write(draw(look_of(ordinal)))


if __name__ == "__main__":
    main()

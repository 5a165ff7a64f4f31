#!/usr/bin/env python3
"""Makes the bundled sample pictures: python3 samples/make_samples.py (writes beside itself)."""
import math
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def write_bmp24(path, w, h, pixel):
    row = (w * 3 + 3) & ~3
    data = bytearray()
    for y in range(h - 1, -1, -1):  # bottom-up rows
        line = bytearray()
        for x in range(w):
            r, g, b = pixel(x, y)
            line += bytes((b, g, r))
        line += b"\0" * (row - len(line))
        data += line
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)


def dusk(x, y, w=480, h=320):
    # A sky from deep blue to orange, a sun, and hills in front.
    t = y / h
    r, g, b = int(30 + 200 * t), int(40 + 110 * t), int(120 - 60 * t)
    d = math.hypot(x - w * 0.68, y - h * 0.55)
    if d < 46:
        r, g, b = 255, 220 - int(d), 90
    elif d < 70:
        k = (70 - d) / 24
        r, g, b = int(r + (255 - r) * k * 0.5), int(g + (200 - g) * k * 0.5), b
    hill = h * 0.72 + 26 * math.sin(x / 53.0) + 12 * math.sin(x / 17.0 + 1)
    if y > hill:
        s = (y - hill) / (h - hill + 1)
        r, g, b = int(20 + 30 * s), int(60 + 50 * s), int(30 + 10 * s)
    return max(0, min(255, r)), max(0, min(255, g)), max(0, min(255, b))


write_bmp24(os.path.join(here, "Morvantis.bmp"), 480, 320, dusk)

#!/usr/bin/env python3
"""Draws the application icons (a red rounded tile with a white charging bolt) as RGBA PNGs."""
import struct, sys, zlib, os

BOLT = [(0.58, 0.12), (0.26, 0.56), (0.47, 0.56), (0.40, 0.88), (0.74, 0.42), (0.53, 0.42), (0.62, 0.12)]

def inside(poly, x, y):
    hit = False
    for i in range(len(poly)):
        (x1, y1), (x2, y2) = poly[i], poly[(i + 1) % len(poly)]
        if (y1 > y) != (y2 > y) and x < (x2 - x1) * (y - y1) / (y2 - y1) + x1:
            hit = not hit
    return hit

def pixel(size, px, py):
    samples, n = [0, 0, 0, 0], 3
    for sy in range(n):
        for sx in range(n):
            x, y = (px + (sx + 0.5) / n) / size, (py + (sy + 0.5) / n) / size
            r, m = 0.2, 0.04
            cx, cy = min(max(x, m + r), 1 - m - r), min(max(y, m + r), 1 - m - r)
            if (x - cx) ** 2 + (y - cy) ** 2 > r * r or not (m <= x <= 1 - m and m <= y <= 1 - m):
                continue
            colour = (255, 255, 255) if inside(BOLT, x, y) else (220, 38, 38)
            for i in range(3):
                samples[i] += colour[i]
            samples[3] += 255
    covered = samples[3] / 255
    if covered == 0:
        return (0, 0, 0, 0)
    return tuple(int(samples[i] / covered) for i in range(3)) + (int(samples[3] / (n * n)),)

def png(size):
    rows = b"".join(b"\0" + bytes(c for x in range(size) for c in pixel(size, x, y)) for y in range(size))
    chunk = lambda tag, data: struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")

def ico(images):
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(d for _, d in images)

out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(__file__) + "/../icons"
made = {s: png(s) for s in (32, 64, 128, 256, 512)}
for s in (32, 128, 256, 512):
    open(f"{out}/{s}x{s}.png", "wb").write(made[s])
open(f"{out}/tray.png", "wb").write(made[64])
open(f"{out}/icon.ico", "wb").write(ico([(32, made[32]), (256, made[256])]))

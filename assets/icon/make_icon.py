#!/usr/bin/python3
"""Writes the application icon: velmora.svg and velmora.png (256 px) from one geometry.

A rounded blue tile with a white shield and a blue check mark inside it: records kept
safe on this computer. The PNG is rasterised here, with 4x4 supersampling, from the
same polygons the SVG holds, so the two never drift apart.
"""
import math
import struct
import zlib
from pathlib import Path

SIZE = 256
HERE = Path(__file__).resolve().parent


def quad(p0, p1, p2, steps=24):
    return [((1 - t) ** 2 * p0[0] + 2 * (1 - t) * t * p1[0] + t * t * p2[0],
             (1 - t) ** 2 * p0[1] + 2 * (1 - t) * t * p1[1] + t * t * p2[1])
            for t in (i / steps for i in range(1, steps + 1))]


# The shield, in a 256 x 256 box.
SHIELD = [(128, 46)]
SHIELD += quad((128, 46), (160, 64), (196, 66))
SHIELD += quad((196, 66), (200, 150), (128, 212))
SHIELD += quad((128, 212), (56, 150), (60, 66))
SHIELD += quad((60, 66), (96, 64), (128, 46))

# The check mark, as a thick polyline turned into a polygon.
CHECK = [(92, 128), (118, 154), (166, 104)]
CHECK_WIDTH = 17

TILE_RADIUS = 71  # 20 px at the 72 px the about page shows it
TOP = (0x3B, 0x82, 0xF6)
BOTTOM = (0x1D, 0x4E, 0xD8)
CHECK_COLOUR = (0x25, 0x63, 0xEB)


def inside_polygon(x, y, poly):
    hit = False
    j = len(poly) - 1
    for i in range(len(poly)):
        xi, yi = poly[i]
        xj, yj = poly[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            hit = not hit
        j = i
    return hit


def inside_tile(x, y):
    r = TILE_RADIUS
    cx = min(max(x, r), SIZE - r)
    cy = min(max(y, r), SIZE - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def near_check(x, y):
    half = CHECK_WIDTH / 2
    for (ax, ay), (bx, by) in zip(CHECK, CHECK[1:]):
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
        if (x - ax - t * dx) ** 2 + (y - ay - t * dy) ** 2 <= half * half:
            return True
    return False


def pixel(px, py):
    n = 4
    acc = [0.0, 0.0, 0.0, 0.0]
    for sy in range(n):
        for sx in range(n):
            x = px + (sx + 0.5) / n
            y = py + (sy + 0.5) / n
            if not inside_tile(x, y):
                continue
            if near_check(x, y):
                c = CHECK_COLOUR
            elif inside_polygon(x, y, SHIELD):
                c = (255, 255, 255)
            else:
                t = y / SIZE
                c = tuple(TOP[k] + (BOTTOM[k] - TOP[k]) * t for k in range(3))
            acc[0] += c[0]
            acc[1] += c[1]
            acc[2] += c[2]
            acc[3] += 1
    if acc[3] == 0:
        return (0, 0, 0, 0)
    return (round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]),
            round(255 * acc[3] / (n * n)))


def write_png(path):
    rows = bytearray()
    for y in range(SIZE):
        rows.append(0)
        for x in range(SIZE):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                     chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def write_svg(path):
    def pts(poly):
        return " ".join(f"{x:.1f},{y:.1f}" for x, y in poly)

    hexc = "#{:02X}{:02X}{:02X}".format
    path.write_text(f"""<svg xmlns="http://www.w3.org/2000/svg" width="{SIZE}" height="{SIZE}" viewBox="0 0 {SIZE} {SIZE}">
  <defs>
    <linearGradient id="tile" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="{hexc(*TOP)}"/>
      <stop offset="1" stop-color="{hexc(*BOTTOM)}"/>
    </linearGradient>
  </defs>
  <rect width="{SIZE}" height="{SIZE}" rx="{TILE_RADIUS}" fill="url(#tile)"/>
  <polygon points="{pts(SHIELD)}" fill="#FFFFFF"/>
  <polyline points="{pts(CHECK)}" fill="none" stroke="{hexc(*CHECK_COLOUR)}" stroke-width="{CHECK_WIDTH}" stroke-linecap="round" stroke-linejoin="round"/>
</svg>
""")


if __name__ == "__main__":
    write_svg(HERE / "velmora.svg")
    write_png(HERE / "velmora.png")

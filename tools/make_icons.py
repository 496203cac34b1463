#!/usr/bin/env python3
"""Renders Quillo's icon files into icons/ from the vector description below.

A developer runs this by hand after changing the artwork and commits its outputs; the build only
embeds icons/32x32.rgba. Python 3 standard library only:

    python3 tools/make_icons.py            # writes into icons/ next to this tool's folder
    python3 tools/make_icons.py OUT_DIR

The picture: a white quill feather over a violet-to-teal rounded square, with a written ink line
under its nib. Every size is rendered from the same shapes, so the sizes agree; edges are
anti-aliased (exact horizontal coverage, 16 sub-rows per pixel row).
"""

import math
import os
import struct
import sys
import zlib

SUB_ROWS = 16


# ----------------------------------------------------------------------------------------------
# Shapes, in unit coordinates (0..1, y pointing down).

def rounded_square(margin, radius, segments=24):
    points = []
    lo, hi = margin, 1.0 - margin
    corners = [(hi - radius, lo + radius, -90), (hi - radius, hi - radius, 0),
               (lo + radius, hi - radius, 90), (lo + radius, lo + radius, 180)]
    for cx, cy, start in corners:
        for i in range(segments + 1):
            angle = math.radians(start + 90.0 * i / segments)
            points.append((cx + radius * math.cos(angle), cy + radius * math.sin(angle)))
    return points


def bezier(p0, p1, p2, t):
    u = 1.0 - t
    return (u * u * p0[0] + 2 * u * t * p1[0] + t * t * p2[0],
            u * u * p0[1] + 2 * u * t * p1[1] + t * t * p2[1])


def bezier_normal(p0, p1, p2, t):
    dx = 2 * (1 - t) * (p1[0] - p0[0]) + 2 * t * (p2[0] - p1[0])
    dy = 2 * (1 - t) * (p1[1] - p0[1]) + 2 * t * (p2[1] - p1[1])
    length = math.hypot(dx, dy)
    return (-dy / length, dx / length)


def ribbon(curve, t_start, t_end, width_a, width_b, samples=160, extra_ts=()):
    """Outline of a band along `curve`; width_a(t) and width_b(t) are the two sides' offsets."""
    ts = [t_start + (t_end - t_start) * i / samples for i in range(samples + 1)]
    ts = sorted(set(ts) | {t for t in extra_ts if t_start <= t <= t_end})
    side_a, side_b = [], []
    for t in ts:
        (x, y), (nx, ny) = curve(t)
        a, b = width_a(t), width_b(t)
        side_a.append((x + nx * a, y + ny * a))
        side_b.append((x - nx * b, y - ny * b))
    return side_a + side_b[::-1]


# The feather's spine runs from the nib (bottom left) to the tip (top right), bowing up-left.
NIB, BEND, TIP = (0.215, 0.815), (0.40, 0.40), (0.815, 0.165)
VANE_START = 0.20


def spine(t):
    return bezier(NIB, BEND, TIP, t), bezier_normal(NIB, BEND, TIP, t)


def vane_profile(s):
    # Rounded where the vane starts, long and pointed towards the tip.
    if s <= 0.0 or s >= 1.0:
        return 0.0
    return s ** 0.5 * (1.0 - s) ** 0.9


_PROFILE_PEAK = max(vane_profile(i / 1000.0) for i in range(1001))

# Splits in the vane: (position along the vane, length, depth as a fraction of the width).
SPLITS_A = [(0.60, 0.09, 0.55)]
SPLITS_B = [(0.36, 0.08, 0.50), (0.74, 0.07, 0.45)]


def vane_width(max_width, splits):
    def width(t):
        s = (t - VANE_START) / (1.0 - VANE_START)
        w = max_width * vane_profile(s) / _PROFILE_PEAK
        for centre, length, depth in splits:
            # The edge slants inwards up to the split, then steps straight back out.
            if centre - length <= s <= centre:
                w *= 1.0 - depth * (s - (centre - length)) / length
        return w
    return width


def split_ts(splits):
    ts = []
    for centre, length, _ in splits:
        for s in (centre - length, centre - 1e-4, centre + 1e-4):
            ts.append(VANE_START + s * (1.0 - VANE_START))
    return ts


def feather_vane():
    return ribbon(spine, VANE_START, 1.0, vane_width(0.105, SPLITS_A), vane_width(0.15, SPLITS_B),
                  extra_ts=split_ts(SPLITS_A + SPLITS_B))


def tapered(width, t_start, t_end):
    """Half-width that swells from a point at t_start to `width` and back to a point at t_end."""
    def w(t):
        s = (t - t_start) / (t_end - t_start)
        return width * math.sin(math.pi * min(max(s, 0.0), 1.0)) ** 0.6
    return w


def quill_shaft():
    # From the nib (pointed) up into the vane; the visible part is what lies below the vane.
    def w(t):
        s = t / 0.5
        return 0.022 * min(1.0, s / 0.35) ** 0.8
    return ribbon(spine, 0.0, 0.5, w, w, samples=60)


def rachis():
    w = tapered(0.009, VANE_START + 0.02, 0.93)
    return ribbon(spine, VANE_START + 0.02, 0.93, w, w, samples=80)


INK_START, INK_BEND, INK_END = (0.205, 0.84), (0.48, 0.78), (0.80, 0.835)


def ink_line():
    def curve(t):
        return (bezier(INK_START, INK_BEND, INK_END, t),
                bezier_normal(INK_START, INK_BEND, INK_END, t))
    w = tapered(0.022, 0.0, 1.0)
    return ribbon(curve, 0.0, 1.0, w, w, samples=80)


# ----------------------------------------------------------------------------------------------
# Colours: functions of the unit position, returning (r, g, b) in 0..1.

def mix(a, b, f):
    return tuple(x + (y - x) * f for x, y in zip(a, b))


def hex_colour(text):
    return tuple(int(text[i:i + 2], 16) / 255.0 for i in (0, 2, 4))


BG_TOP, BG_BOTTOM = hex_colour("6a4cf5"), hex_colour("1fa8c9")


def background(x, y):
    base = mix(BG_TOP, BG_BOTTOM, min(max((x * 0.35 + y * 0.9) / 1.25, 0.0), 1.0))
    glow = max(0.0, 1.0 - math.hypot(x - 0.42, y - 0.38) / 0.55) ** 2 * 0.18
    return mix(base, (1.0, 1.0, 1.0), glow)


def vane_colour(x, y):
    return mix((1.0, 1.0, 1.0), hex_colour("dcd6ff"), min(max((y - 0.15) / 0.6, 0.0), 1.0))


def solid(colour):
    return lambda x, y: colour


LAYERS = [
    # (shapes, colour, opacity)
    ([rounded_square(0.0, 0.225)], background, 1.0),
    ([ink_line()], solid((1.0, 1.0, 1.0)), 0.85),
    ([quill_shaft()], solid((1.0, 1.0, 1.0)), 1.0),
    ([feather_vane()], vane_colour, 1.0),
    ([rachis()], solid(hex_colour("8a78f0")), 0.9),
]


# ----------------------------------------------------------------------------------------------
# Rasteriser.

def coverage(polygons, size):
    """Fraction of each pixel inside the union of `polygons` (non-zero winding)."""
    cover = [0.0] * (size * size)
    edges = []
    for polygon in polygons:
        scaled = [(x * size, y * size) for x, y in polygon]
        for (x0, y0), (x1, y1) in zip(scaled, scaled[1:] + scaled[:1]):
            if y0 != y1:
                edges.append((x0, y0, x1, y1))
    weight = 1.0 / SUB_ROWS
    for row in range(size):
        for k in range(SUB_ROWS):
            y = row + (k + 0.5) / SUB_ROWS
            crossings = []
            for x0, y0, x1, y1 in edges:
                if (y0 <= y < y1) or (y1 <= y < y0):
                    x = x0 + (y - y0) * (x1 - x0) / (y1 - y0)
                    crossings.append((x, 1 if y1 > y0 else -1))
            crossings.sort()
            winding = 0
            start = 0.0
            for x, direction in crossings:
                before = winding
                winding += direction
                if before == 0 and winding != 0:
                    start = x
                elif before != 0 and winding == 0:
                    add_span(cover, row * size, size, start, x, weight)
    return cover


def add_span(cover, offset, size, a, b, weight):
    a, b = max(a, 0.0), min(b, float(size))
    if b <= a:
        return
    ia, ib = int(a), min(int(b), size - 1)
    if ia == ib:
        cover[offset + ia] += (b - a) * weight
        return
    cover[offset + ia] += (ia + 1 - a) * weight
    for i in range(ia + 1, ib):
        cover[offset + i] += weight
    cover[offset + ib] += (b - ib) * weight


def render(size):
    """Straight RGBA bytes, rows top to bottom."""
    premultiplied = [[0.0, 0.0, 0.0, 0.0] for _ in range(size * size)]
    for shapes, colour, opacity in LAYERS:
        cover = coverage(shapes, size)
        for index, c in enumerate(cover):
            a = min(c, 1.0) * opacity
            if a <= 0.0:
                continue
            x, y = ((index % size) + 0.5) / size, ((index // size) + 0.5) / size
            r, g, b = colour(x, y)
            p = premultiplied[index]
            keep = 1.0 - a
            premultiplied[index] = [r * a + p[0] * keep, g * a + p[1] * keep, b * a + p[2] * keep,
                                    a + p[3] * keep]
    out = bytearray()
    for r, g, b, a in premultiplied:
        alpha = round(a * 255)
        if alpha == 0:
            out += b"\0\0\0\0"
            continue
        out += bytes(min(255, round(v / a * 255)) for v in (r, g, b)) + bytes([alpha])
    return bytes(out)


# ----------------------------------------------------------------------------------------------
# File formats.

def png(size, rgba):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    stride = size * 4
    raw = b"".join(b"\0" + rgba[row * stride:(row + 1) * stride] for row in range(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


# ICNS entry types that hold PNG data, with their pixel sizes.
ICNS_TYPES = [(b"ic11", 32), (b"ic12", 64), (b"ic07", 128), (b"ic13", 256), (b"ic08", 256),
              (b"ic14", 512), (b"ic09", 512)]


def icns(pngs):
    body = b"".join(kind + struct.pack(">I", 8 + len(pngs[size])) + pngs[size]
                    for kind, size in ICNS_TYPES)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


ICO_SIZES = [16, 24, 32, 48, 64, 256]


def ico(pngs):
    header = struct.pack("<HHH", 0, 1, len(ICO_SIZES))
    offset = len(header) + 16 * len(ICO_SIZES)
    entries, data = b"", b""
    for size in ICO_SIZES:
        image = pngs[size]
        dimension = 0 if size >= 256 else size  # 0 stands for 256.
        entries += struct.pack("<BBBBHHII", dimension, dimension, 0, 0, 1, 32, len(image), offset)
        data += image
        offset += len(image)
    return header + entries + data


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "icons")
    os.makedirs(out_dir, exist_ok=True)
    sizes = sorted({32, 128, 256} | {s for _, s in ICNS_TYPES} | set(ICO_SIZES))
    pixels = {size: render(size) for size in sizes}
    pngs = {size: png(size, pixels[size]) for size in sizes}
    outputs = {
        "32x32.png": pngs[32],
        "128x128.png": pngs[128],
        "128x128@2x.png": pngs[256],
        "icon.icns": icns(pngs),
        "icon.ico": ico(pngs),
        "32x32.rgba": pixels[32],
    }
    for name, data in outputs.items():
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)
        print(f"{name}: {len(data)} bytes")


if __name__ == "__main__":
    main()

"""The pale background tiles behind lists and chat text.

Both are drawn on a 3x3 block of tiles and the middle one is cut out, so anything
crossing an edge comes back in on the opposite side and the tiles repeat without seams.
"""

import math

from PIL import Image, ImageDraw

SCALE = 8  # drawing resolution per tile pixel


def _wrapped_canvas(side, background):
    return Image.new('RGB', (3 * side * SCALE, 3 * side * SCALE), background)


def _middle(canvas, side):
    tile = canvas.crop((side * SCALE, side * SCALE, 2 * side * SCALE, 2 * side * SCALE))
    return tile.resize((side, side), Image.BOX)


def _at_every_copy(side, x, y):
    for dy in (0, side, 2 * side):
        for dx in (0, side, 2 * side):
            yield (x + dx) * SCALE, (y + dy) * SCALE


def lattice_with_flower():
    """bg01: very pale blue, a thin diagonal lattice, a small flower in each diamond."""
    side = 50
    canvas = _wrapped_canvas(side, (241, 247, 253))
    d = ImageDraw.Draw(canvas)
    line = (224, 236, 248)
    total = 3 * side * SCALE
    # Lines through the middles of the tile's edges: every tile shows one whole diamond.
    for k in range(-4, 5):
        offset = (k * side + side // 2) * SCALE
        d.line([(offset, 0), (offset + total, total)], fill=line, width=SCALE)
        d.line([(offset, 0), (offset - total, total)], fill=line, width=SCALE)
    petal = (233, 230, 248)
    centre = (250, 240, 214)
    for cx, cy in _at_every_copy(side, 25, 25):
        r = 3.4 * SCALE
        for i in range(5):
            angle = math.radians(-90 + 72 * i)
            px, py = cx + math.cos(angle) * r, cy + math.sin(angle) * r
            pr = 2.2 * SCALE
            d.ellipse((px - pr, py - pr, px + pr, py + pr), fill=petal)
        cr = 1.7 * SCALE
        d.ellipse((cx - cr, cy - cr, cx + cr, cy + cr), fill=centre)
    return _middle(canvas, side)


def _leaf(d, cx, cy, length, angle, fill, vein):
    """A pointed leaf: two circular arcs meeting at the tips, with a midrib."""
    a = math.radians(angle)
    ux, uy = math.cos(a), math.sin(a)
    vx, vy = -uy, ux
    points = []
    steps = 24
    width = length * 0.32
    for side in (1, -1):
        for i in range(steps + 1):
            t = i / steps if side == 1 else 1 - i / steps
            along = (t - 0.5) * length
            across = side * width * math.sin(math.pi * t) ** 0.8
            points.append((cx + ux * along + vx * across, cy + uy * along + vy * across))
    d.polygon(points, fill=fill)
    d.line([(cx - ux * length * 0.62, cy - uy * length * 0.62),
            (cx + ux * length * 0.45, cy + uy * length * 0.45)], fill=vein, width=SCALE)


def falling_leaves():
    """bg02: very pale green with a few leaves drifting down at different angles."""
    side = 100
    canvas = _wrapped_canvas(side, (243, 250, 240))
    d = ImageDraw.Draw(canvas)
    leaves = [  # x, y, length, angle, fill
        (22, 18, 15, 35, (228, 244, 226)),
        (70, 36, 12, -40, (238, 245, 224)),
        (38, 66, 13, 110, (231, 245, 229)),
        (86, 84, 11, 15, (240, 244, 226)),
        (6, 90, 10, -70, (233, 246, 230)),
    ]
    for x, y, length, angle, fill in leaves:
        vein = tuple(c - 4 for c in fill)
        for cx, cy in _at_every_copy(side, x, y):
            _leaf(d, cx, cy, length * SCALE, angle, fill, vein)
    return _middle(canvas, side)


def lightness(rgb):
    """HSL lightness of a colour, 0 to 1."""
    return (max(rgb) + min(rgb)) / 510.0

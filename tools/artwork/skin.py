"""The window skin: caption bar, caption buttons, border pieces and the button glyphs.

All frame pieces are cut from one imagined window drawn by `_frame_colour`, so the
caption bar, the edges and the corners share every line and join without seams.
Window geometry, from the outside in: a dark outline, a light highlight, a 3-pixel
blue-grey band, a darker inner line, then 4 pixels of face colour up to the client
area. Over the top the band widens into the caption, a light blue gradient.
"""

import math

from PIL import Image, ImageDraw

import drawing

FACE = (233, 233, 233)
TITLE = (32, 72, 112)
OUTSIDE = (0, 0, 0)  # beyond the rounded corners: black is the skin's see-through colour
OUTLINE = (74, 94, 122)
HIGHLIGHT = (240, 245, 251)
BAND = (180, 199, 224)  # the side band, and the caption's last row
INNER = (126, 146, 175)

CAPTION_HEIGHT = 36
INNER_TOP = 30      # row of the inner line under the caption
INNER_INSET = 5     # column of the inner line from either side, row from the bottom
TOP_RADIUS = 7
BOTTOM_RADIUS = 3
SLICE = 10
END_WIDTH = 100     # left and right ends of the caption bar
MIDDLE_WIDTH = 40
BUTTON_W, BUTTON_H, BUTTON_Y = 19, 20, 4
BUTTON_OFFSETS = {'close': 22, 'restore': 41, 'maximise': 41, 'minimise': 60}  # from the right
BUTTON_ORDER = ('close', 'restore', 'maximise', 'minimise')

CAPTION_TOP = (240, 245, 252)


def caption_colour(y):
    """The caption's background on row y: light at the top, BAND on the last caption row."""
    t = min(1.0, max(0.0, (y - 2) / (INNER_TOP - 1 - 2)))
    t = t * t * (3 - 2 * t) * 0.35 + t * 0.65  # eased a little so the middle stays light
    return tuple(round(a + (b - a) * t) for a, b in zip(CAPTION_TOP, BAND))


def _depth(x, y, width, height):
    """How far the point lies inside the window's rounded outer edge (negative: outside)."""
    r = TOP_RADIUS if y < height / 2 else BOTTOM_RADIUS
    cx = min(max(x, r), width - r)
    cy = min(max(y, r), height - r)
    if (cx, cy) != (x, y):
        return r - math.hypot(x - cx, y - cy)
    return min(x, y, width - x, height - y)


def _frame_colour(px, py, sx, sy, width, height):
    """Colour of pixel (px, py) as seen at the sub-pixel point (sx, sy)."""
    depth = _depth(sx, sy, width, height)
    if depth < 0:
        return OUTSIDE
    left, right = INNER_INSET, width - 1 - INNER_INSET
    top, bottom = INNER_TOP, height - 1 - INNER_INSET
    if left <= px <= right and top <= py <= bottom:
        if px in (left, right) or py in (top, bottom):
            return INNER
        return FACE
    if depth < 1:
        return OUTLINE
    if depth < 2:
        return HIGHLIGHT
    return caption_colour(py) if py < INNER_TOP else BAND


def frame(width, height, samples=4):
    """The whole frame of a window of the given size, corners smoothed by supersampling."""
    image = Image.new('RGB', (width, height))
    pixels = []
    offsets = [(i + 0.5) / samples for i in range(samples)]
    for py in range(height):
        for px in range(width):
            near_corner = ((py < TOP_RADIUS + 1 or py >= height - BOTTOM_RADIUS - 1)
                           and (px < TOP_RADIUS + 1 or px >= width - TOP_RADIUS - 1))
            if not near_corner:
                pixels.append(_frame_colour(px, py, px + 0.5, py + 0.5, width, height))
                continue
            total = [0, 0, 0]
            for oy in offsets:
                for ox in offsets:
                    c = _frame_colour(px, py, px + ox, py + oy, width, height)
                    for i in range(3):
                        total[i] += c[i]
            n = samples * samples
            pixels.append(tuple((t + n // 2) // n for t in total))
    image.putdata(pixels)
    return image


def _emblem(bar):
    """The maker's mark at the left end: two overlapping speech bubbles."""
    canvas = drawing.Canvas(29, 25, 8)
    drawing.draw_two_bubbles(canvas, (1, 1, 28, 24), outline=0.55)
    mark = canvas.shrink()
    bar.paste(mark, (10, 4), mark)


def caption_bar():
    width = END_WIDTH * 2 + MIDDLE_WIDTH
    bar = frame(width, 80).crop((0, 0, width, CAPTION_HEIGHT))
    _emblem(bar)
    return bar


def border():
    """Left edge, bottom-left corner, bottom edge, right edge, bottom-right corner."""
    width, height = 240, 80
    window = frame(width, height)
    pieces = [(0, 40), (0, height - SLICE), (100, height - SLICE), (width - SLICE, 40),
              (width - SLICE, height - SLICE)]
    out = Image.new('RGB', (SLICE * len(pieces), SLICE))
    for i, (x, y) in enumerate(pieces):
        out.paste(window.crop((x, y, x + SLICE, y + SLICE)), (SLICE * i, 0))
    return out


# ---------------------------------------------------------------------------
# Caption buttons

def _button_face(kind):
    """A rounded button 17x18 inside its 19x20 cell, with a vertical gloss."""
    canvas = drawing.Canvas(BUTTON_W, BUTTON_H, 8)
    shape = canvas.mask(lambda d, px: d.rounded_rectangle(px(1, 1, 18, 19), radius=px(3.5)[0],
                                                          fill=255))
    if kind == 'close':
        top, middle, bottom, rim = (236, 140, 126), (214, 84, 66), (184, 52, 38), (128, 36, 30)
    else:
        top, middle, bottom, rim = (252, 253, 255), (222, 231, 242), (196, 210, 228), (108, 128, 156)
    body = drawing.vertical_gradient(canvas.image.size, [(0.0, top), (0.08, top), (0.5, middle),
                                                         (0.52, shade_mid(middle)), (0.95, bottom),
                                                         (1.0, bottom)])
    canvas.fill(shape, body)
    canvas.fill(drawing.outline_mask(shape, canvas.scale), rim + (255,))
    return canvas.shrink()


def shade_mid(colour):
    return tuple(max(0, c - 10) for c in colour)


def _button_glyph(image, kind):
    d = ImageDraw.Draw(image)
    ink = (255, 255, 255) if kind == 'close' else (36, 64, 100)
    if kind == 'close':
        canvas = drawing.Canvas(BUTTON_W, BUTTON_H, 8)
        cross = canvas.mask(lambda dd, px: (
            dd.line(px(5.6, 6.1, 13.4, 13.9), fill=255, width=px(2.3)[0]),
            dd.line(px(13.4, 6.1, 5.6, 13.9), fill=255, width=px(2.3)[0])))
        canvas.fill(cross, ink + (255,))
        glyph = canvas.shrink()
        image.alpha_composite(glyph)
    elif kind == 'maximise':
        d.rectangle((5, 5, 13, 13), outline=ink)
        d.line((5, 6, 13, 6), fill=ink)
    elif kind == 'restore':
        d.rectangle((7, 4, 14, 10), outline=ink)
        d.line((7, 5, 14, 5), fill=ink)
        d.rectangle((4, 8, 11, 14), fill=(238, 243, 249), outline=ink)
        d.line((4, 9, 11, 9), fill=ink)
    elif kind == 'minimise':
        d.rectangle((5, 12, 12, 13), fill=ink)


def caption_buttons(bar):
    """The four buttons, each on the caption pixels it covers when drawn at its place."""
    right_end = bar.crop((bar.width - END_WIDTH, 0, bar.width, bar.height))
    sheet = Image.new('RGB', (BUTTON_W * len(BUTTON_ORDER), BUTTON_H))
    for i, kind in enumerate(BUTTON_ORDER):
        x = END_WIDTH - BUTTON_OFFSETS[kind]
        cell = right_end.crop((x, BUTTON_Y, x + BUTTON_W, BUTTON_Y + BUTTON_H)).convert('RGBA')
        cell.alpha_composite(_button_face(kind))
        _button_glyph(cell, kind)
        sheet.paste(cell.convert('RGB'), (BUTTON_W * i, 0))
    return sheet


# ---------------------------------------------------------------------------
# OK and Cancel glyphs for dialog buttons

KEY = (255, 0, 255)  # the program draws this colour (taken from pixel 0,17) as see-through
GLYPH = 18


def _check_mark(canvas):
    return canvas.mask(lambda d, px: d.line([tuple(px(3.0, 9.6)), tuple(px(7.0, 13.6)),
                                             tuple(px(15.0, 4.4))], fill=255, width=px(3.2)[0],
                                            joint='curve'))


def _cross(canvas):
    return canvas.mask(lambda d, px: (d.line(px(4.2, 4.2, 13.8, 13.8), fill=255, width=px(3.2)[0]),
                                      d.line(px(13.8, 4.2, 4.2, 13.8), fill=255, width=px(3.2)[0])))


def _glyph_rgba(shape_of, base):
    canvas = drawing.Canvas(GLYPH, GLYPH, 8)
    shape = shape_of(canvas)
    rim = drawing.grown(shape, canvas.scale * 0.7)
    canvas.fill(rim, drawing.shade(base, 0.55) + (255,))
    body = drawing.vertical_gradient(canvas.image.size, [(0.0, drawing.shade(base, 1.35)),
                                                         (0.6, base),
                                                         (1.0, drawing.shade(base, 0.8))])
    canvas.fill(shape, body)
    return canvas.shrink()


def _disabled(glyph):
    """Greyed: a light grey shape with a white emboss one pixel down and right."""
    alpha = glyph.getchannel('A')
    out = Image.new('RGBA', glyph.size, (0, 0, 0, 0))
    white = Image.new('RGBA', glyph.size, (255, 255, 255, 255))
    white.putalpha(alpha)
    out.alpha_composite(white, (1, 1))
    grey = Image.new('RGBA', glyph.size, (160, 160, 160, 255))
    grey.putalpha(alpha)
    out.alpha_composite(grey)
    return out


def _keyed(glyph):
    """Glyph on the face colour, with pixels below a third coverage turned into the key."""
    flat = Image.new('RGBA', glyph.size, FACE + (255,))
    flat.alpha_composite(glyph)
    flat = flat.convert('RGB')
    alpha = glyph.getchannel('A')
    key = Image.new('RGB', glyph.size, KEY)
    return Image.composite(flat, key, alpha.point(lambda a: 255 if a >= 85 else 0))


def glyph_pair(kind):
    if kind == 'ok':
        glyph = _glyph_rgba(_check_mark, (46, 160, 60))
    else:
        glyph = _glyph_rgba(_cross, (210, 48, 40))
    out = Image.new('RGB', (2 * GLYPH, GLYPH), KEY)
    out.paste(_keyed(glyph), (0, 0))
    out.paste(_keyed(_disabled(glyph)), (GLYPH, 0))
    # The corner pixel names the key colour; keep it clear whatever the glyph does.
    out.putpixel((0, GLYPH - 1), KEY)
    return out

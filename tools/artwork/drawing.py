"""Simple vector drawing for the pictures not taken from the emoji font.

Shapes are drawn at a multiple of the final size and shrunk in linear light, which
gives clean anti-aliased edges without any drawing library beyond PIL.
"""

from PIL import Image, ImageChops, ImageDraw, ImageFilter

import emoji


class Canvas:
    """An RGBA drawing surface `scale` times larger than the picture it makes."""

    def __init__(self, width, height, scale=8):
        self.scale = scale
        self.size = (width, height)
        self.image = Image.new('RGBA', (width * scale, height * scale), (0, 0, 0, 0))

    def px(self, *values):
        """Picture coordinates to canvas coordinates."""
        return [round(v * self.scale) for v in values]

    def mask(self, draw_shape):
        """An L mask on which `draw_shape(draw, px)` draws in white."""
        m = Image.new('L', self.image.size, 0)
        draw_shape(ImageDraw.Draw(m), self.px)
        return m

    def fill(self, mask, paint):
        """Paint (a colour or an RGBA image of canvas size) through the mask."""
        if isinstance(paint, tuple):
            layer = Image.new('RGBA', self.image.size, paint[:3] + (255,))
            alpha = paint[3] if len(paint) == 4 else 255
        else:
            layer, alpha = paint, 255
        a = layer.getchannel('A')
        a = ImageChops.multiply(a, mask)
        if alpha != 255:
            a = a.point(lambda v: v * alpha // 255)
        layer = layer.copy()
        layer.putalpha(a)
        self.image.alpha_composite(layer)

    def shrink(self):
        return emoji.resize(self.image, self.size)


def vertical_gradient(size, stops):
    """An RGBA image shading from stop to stop top to bottom; stops are (share, rgb)."""
    w, h = size
    column = Image.new('RGBA', (1, h))
    column.putdata([blend_stops(stops, (y + 0.5) / h) + (255,) for y in range(h)])
    return column.resize((w, h), Image.NEAREST)


def blend_stops(stops, t):
    for (t0, c0), (t1, c1) in zip(stops, stops[1:]):
        if t <= t1:
            f = 0.0 if t1 == t0 else max(0.0, (t - t0) / (t1 - t0))
            return tuple(round(a + (b - a) * f) for a, b in zip(c0, c1))
    return tuple(stops[-1][1])


def shade(colour, factor):
    """A colour darkened (factor < 1) or lightened towards white (factor > 1)."""
    if factor <= 1:
        return tuple(round(c * factor) for c in colour)
    t = factor - 1
    return tuple(round(c + (255 - c) * t) for c in colour)


def grown(mask, width):
    """The mask spread outwards by about `width` canvas pixels, edges kept soft.

    A blur and a steep curve stand in for a true dilation, which PIL only offers as a
    rank filter far too slow at drawing resolution.
    """
    if width < 1:
        return mask
    blurred = mask.filter(ImageFilter.GaussianBlur(width / 2.0))
    return blurred.point(lambda v: min(255, v * 8))


def eroded(mask, width):
    return ImageChops.invert(grown(ImageChops.invert(mask), width))


def outline_mask(mask, width):
    """A band of `width` canvas pixels just inside the edge of a mask."""
    return ImageChops.subtract(mask, eroded(mask, width))


# ---------------------------------------------------------------------------
# Shapes shared by the emblem, the logos and the notification pictures

def bubble_shape(box, tail_side, tail_depth):
    """Draws a rounded speech bubble in `box` with its tail below, on the given side."""
    x0, y0, x1, y1 = box
    radius = min(x1 - x0, y1 - y0) * 0.42

    def draw(d, px):
        d.rounded_rectangle(px(x0, y0, x1, y1), radius=px(radius)[0], fill=255)
        w = x1 - x0
        if tail_side == 'left':
            tail = [(x0 + w * 0.16, y1 - radius * 0.6), (x0 + w * 0.44, y1 - radius * 0.3),
                    (x0 + w * 0.06, y1 + tail_depth)]
        else:
            tail = [(x1 - w * 0.16, y1 - radius * 0.6), (x1 - w * 0.44, y1 - radius * 0.3),
                    (x1 - w * 0.06, y1 + tail_depth)]
        d.polygon([tuple(px(*p)) for p in tail], fill=255)
    return draw


def glossy_fill(canvas, mask, base, outline_width, light_share=0.55):
    """A shape in `base` colour with a lighter top, a darker rim and a soft shine."""
    x0, y0, x1, y1 = mask.getbbox()
    h = y1 - y0
    body = vertical_gradient(canvas.image.size,
                             [(0.0, shade(base, 1.45)), (y0 / canvas.image.size[1], shade(base, 1.45)),
                              ((y0 + h * light_share) / canvas.image.size[1], base),
                              (y1 / canvas.image.size[1], shade(base, 0.78)), (1.0, shade(base, 0.78))])
    canvas.fill(mask, body)
    if outline_width:
        canvas.fill(outline_mask(mask, outline_width), shade(base, 0.55) + (255,))
    # Shine: a pale band over the upper part, kept inside the rim.
    inner = eroded(mask, max(2, outline_width * 2))
    shine = Image.new('L', canvas.image.size, 0)
    ImageDraw.Draw(shine).ellipse((x0 + (x1 - x0) * 0.12, y0 + h * 0.04,
                                   x1 - (x1 - x0) * 0.12, y0 + h * 0.5), fill=255)
    shine = ImageChops.multiply(shine, inner).filter(ImageFilter.GaussianBlur(canvas.scale * 0.6))
    canvas.fill(shine, (255, 255, 255, 110))


def draw_two_bubbles(canvas, box, first=(60, 140, 220), second=(250, 160, 40), dots=True,
                     outline=0.6):
    """Two overlapping speech bubbles filling `box`: the maker's mark of the program."""
    x0, y0, x1, y1 = box
    w, h = x1 - x0, y1 - y0
    back = canvas.mask(bubble_shape((x0, y0, x0 + w * 0.68, y0 + h * 0.56), 'left', h * 0.16))
    front = canvas.mask(bubble_shape((x0 + w * 0.32, y0 + h * 0.34, x1, y0 + h * 0.84),
                                     'right', h * 0.16))
    glossy_fill(canvas, back, first, canvas.scale * outline)
    # A thin white gap where the front bubble overlaps keeps the two shapes apart.
    gap = grown(front, canvas.scale * outline * 1.2)
    canvas.fill(ImageChops.multiply(gap, canvas.image.getchannel('A')), (255, 255, 255, 255))
    glossy_fill(canvas, front, second, canvas.scale * outline)
    if dots:
        fx0, fy0, fx1, fy1 = (x0 + w * 0.32, y0 + h * 0.34, x1, y0 + h * 0.84)
        cy = (fy0 + fy1) / 2
        r = h * 0.05
        dm = canvas.mask(lambda d, px: [d.ellipse(px(fx0 + (fx1 - fx0) * f - r, cy - r,
                                                     fx0 + (fx1 - fx0) * f + r, cy + r), fill=255)
                                          for f in (0.3, 0.5, 0.7)])
        canvas.fill(dm, (255, 255, 255, 255))


def person_masks(canvas, cx, top, scale):
    """Head, hair and shoulders of a bust `scale` tall whose head top is at (cx, top)."""
    s = scale
    head_r = 0.2 * s
    hcy = top + head_r
    head = canvas.mask(lambda d, px: d.ellipse(px(cx - head_r, hcy - head_r,
                                                  cx + head_r, hcy + head_r), fill=255))
    hair_box = (cx - head_r * 1.08, hcy - head_r * 1.12, cx + head_r * 1.08, hcy + head_r * 0.55)

    def hair_draw(d, px):
        d.ellipse(px(*hair_box), fill=255)
        # Cut out the face: the hair keeps a fringe across the top only.
        d.ellipse(px(cx - head_r * 0.86, hcy - head_r * 0.38, cx + head_r * 0.86,
                     hcy + head_r * 1.6), fill=0)
    hair = ImageChops.multiply(canvas.mask(hair_draw),
                               grown(head, canvas.scale * 0.3))
    body_top = hcy + head_r * 1.05
    body = canvas.mask(lambda d, px: d.rounded_rectangle(
        px(cx - 0.36 * s, body_top, cx + 0.36 * s, body_top + 0.6 * s),
        radius=px(0.3 * s)[0], fill=255))
    return head, hair, body


def draw_person(canvas, cx, top, scale, shirt, hair_colour, skin=(250, 205, 160), rim=0.7,
                outline=None):
    """A bust: glossy shirt, head with a fringe of hair, all inside one dark rim."""
    head, hair, body = person_masks(canvas, cx, top, scale)
    width = canvas.scale * rim
    if outline:
        # The rim goes round head and shoulders together, so a person in front
        # stands clear of one behind.
        everything = ImageChops.lighter(grown(head, width), grown(body, width))
        canvas.fill(everything, outline + (255,))
    glossy_fill(canvas, body, shirt, 0 if outline else width)
    glossy_fill(canvas, head, skin, 0 if outline else width, light_share=0.3)
    canvas.fill(hair, hair_colour + (255,))

"""Drawing Noto Color Emoji glyphs and shrinking them well.

The colour font holds one bitmap size (109 px, glyphs 136x128), so every glyph is
drawn at that size and reduced here, in linear light with premultiplied alpha so
that dark outlines do not bleed into a grey halo.
"""

import functools

from PIL import Image, ImageDraw, ImageFont, ImageMath

FONT_PATH = '/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf'
FONT_SIZE = 109
GAMMA = 2.2


@functools.lru_cache(maxsize=None)
def _font():
    return ImageFont.truetype(FONT_PATH, FONT_SIZE, layout_engine=ImageFont.Layout.RAQM)


@functools.lru_cache(maxsize=None)
def glyph(sequence):
    """The emoji at its native size on a transparent 160x160 canvas, 12 px from the edges.

    A sequence the font cannot join falls apart into several glyphs side by side; the
    width check stops such a sequence from slipping into the artwork unnoticed.
    """
    canvas = Image.new('RGBA', (160, 160), (0, 0, 0, 0))
    ImageDraw.Draw(canvas).text((12, 12), sequence, font=_font(), embedded_color=True)
    box = canvas.getchannel('A').getbbox()
    if box is None or box[2] - box[0] > 136:
        raise ValueError('the font has no single glyph for %r' % sequence)
    return canvas


def tight(image, threshold=8):
    """The image cropped to the pixels at least `threshold` opaque."""
    alpha = image.getchannel('A').point(lambda a: 255 if a >= threshold else 0)
    return image.crop(alpha.getbbox())


def _to_linear_premultiplied(image):
    r, g, b, a = image.split()
    alpha = ImageMath.eval('float(a) / 255.0', a=a)
    channels = [ImageMath.eval('(float(c) / 255.0) ** %f * k' % GAMMA, c=c, k=alpha)
                for c in (r, g, b)]
    return channels, alpha


def _from_linear_premultiplied(channels, alpha):
    out = []
    for c in channels:
        out.append(ImageMath.eval(
            "convert(min(max(c / max(k, 0.0001), 0.0), 1.0) ** %f * 255.0 + 0.5, 'L')"
            % (1.0 / GAMMA), c=c, k=alpha))
    a = ImageMath.eval("convert(min(max(k, 0.0), 1.0) * 255.0 + 0.5, 'L')", k=alpha)
    # Where alpha rounds to nothing the colour is meaningless; keep such pixels clean.
    a = a.point(lambda v: v if v >= 2 else 0)
    return Image.merge('RGBA', out + [a])


def resize(image, size):
    """RGBA image resized in linear light with premultiplied alpha.

    Large reductions go in halving box steps first and end with one Lanczos step, which
    keeps thin outlines from aliasing while leaving the last step sharp.
    """
    channels, alpha = _to_linear_premultiplied(image)
    w, h = image.size
    tw, th = size
    while w >= 3 * tw and h >= 3 * th:
        w, h = (w + 1) // 2, (h + 1) // 2
        channels = [c.resize((w, h), Image.BOX) for c in channels]
        alpha = alpha.resize((w, h), Image.BOX)
    channels = [c.resize(size, Image.LANCZOS) for c in channels]
    alpha = alpha.resize(size, Image.LANCZOS)
    return _from_linear_premultiplied(channels, alpha)


def sharpen(image, percent=40):
    """A light unsharp mask on the colour; the outline (alpha) stays as resized.

    The blur weighs each neighbour by its alpha, so the colourless transparent pixels
    around a glyph do not leave a bright or dark rim when its edge is sharpened.
    """
    if percent <= 0:
        return image
    amount = percent / 100.0
    w, h = image.size
    pixels = list(image.getdata())
    kernel = [(dx, dy, 4 if (dx, dy) == (0, 0) else (2 if dx == 0 or dy == 0 else 1))
              for dy in (-1, 0, 1) for dx in (-1, 0, 1)]
    out = []
    for y in range(h):
        for x in range(w):
            r, g, b, a = pixels[y * w + x]
            if a == 0:
                out.append((0, 0, 0, 0))
                continue
            sr = sg = sb = sw = 0
            for dx, dy, k in kernel:
                nx, ny = x + dx, y + dy
                if 0 <= nx < w and 0 <= ny < h:
                    pr, pg, pb, pa = pixels[ny * w + nx]
                    weight = k * pa
                    sr += pr * weight
                    sg += pg * weight
                    sb += pb * weight
                    sw += weight
            out.append(tuple(min(255, max(0, round(c + amount * (c - s / sw))))
                             for c, s in ((r, sr), (g, sg), (b, sb))) + (a,))
    result = Image.new('RGBA', image.size)
    result.putdata(out)
    return result


def fit(image, size, box=None, fill=1.0):
    """Part `box` of `image` scaled to fit a size x size square, centred, transparent around.

    `fill` is the share of the square the longer side of the part takes.
    """
    part = image.crop(box) if box else image
    pw, ph = part.size
    scale = size * fill / max(pw, ph)
    tw, th = max(1, round(pw * scale)), max(1, round(ph * scale))
    shrunk = resize(part, (tw, th))
    out = Image.new('RGBA', (size, size), (0, 0, 0, 0))
    out.paste(shrunk, ((size - tw) // 2, (size - th) // 2))
    return out


def hue_shift(image, shift, saturation=1.0, only=None):
    """Rotate the hue of the pixels `only` selects (all when None), by `shift` of a turn."""
    hsv = image.convert('RGB').convert('HSV')
    alpha = image.getchannel('A')
    h, s, v = hsv.split()
    delta = int(round(shift * 256)) % 256
    if only is None:
        h = h.point(lambda x: (x + delta) % 256)
        s = s.point(lambda x: min(255, int(x * saturation)))
    else:
        pix_h, pix_s = list(h.getdata()), list(s.getdata())
        new_h, new_s = [], []
        for hv, sv in zip(pix_h, pix_s):
            if only(hv, sv):
                new_h.append((hv + delta) % 256)
                new_s.append(min(255, int(sv * saturation)))
            else:
                new_h.append(hv)
                new_s.append(sv)
        h.putdata(new_h)
        s.putdata(new_s)
    out = Image.merge('HSV', (h, s, v)).convert('RGB').convert('RGBA')
    out.putalpha(alpha)
    return out

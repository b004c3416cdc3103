"""The 128x128 logos: glossy clip art on white with a soft drop shadow, saved as JPEG."""

import io

from PIL import Image, ImageChops, ImageDraw, ImageFilter

import drawing
import emoji
from catalogue import sequence

SIZE = 128
MOTIF = 98  # longest side of the motif; the rest is white margin and shadow
JPEG_BYTES = (8000, 17000)


def _emoji_motif(code_points):
    return emoji.fit(emoji.tight(emoji.glyph(sequence(code_points))), MOTIF)


def _blob_creature():
    """A friendly jelly blob with big eyes, drawn rather than taken from the font."""
    c = drawing.Canvas(MOTIF, MOTIF, 6)
    body = c.mask(lambda d, px: (
        d.ellipse(px(10, 16, 88, 90), fill=255),
        d.ellipse(px(4, 56, 36, 92), fill=255),
        d.ellipse(px(62, 56, 94, 92), fill=255),
        d.rectangle(px(10, 70, 88, 92), fill=0),
        d.rounded_rectangle(px(6, 60, 92, 92), radius=px(14)[0], fill=255)))
    drawing.glossy_fill(c, body, (70, 190, 110), c.scale * 1.4, light_share=0.4)
    for ex in (35, 63):
        eye = c.mask(lambda d, px, ex=ex: d.ellipse(px(ex - 11, 34, ex + 11, 58), fill=255))
        c.fill(eye, (255, 255, 255, 255))
        c.fill(drawing.outline_mask(eye, c.scale * 1.0), (30, 90, 50, 255))
        c.fill(c.mask(lambda d, px, ex=ex: d.ellipse(px(ex - 5, 42, ex + 6, 55), fill=255)),
               (30, 40, 60, 255))
        c.fill(c.mask(lambda d, px, ex=ex: d.ellipse(px(ex - 2, 43, ex + 2, 47), fill=255)),
               (255, 255, 255, 255))
    smile = c.mask(lambda d, px: d.arc(px(36, 54, 62, 74), 20, 160, fill=255, width=px(3)[0]))
    c.fill(smile, (30, 80, 45, 255))
    for cx in (26, 72):
        c.fill(c.mask(lambda d, px, cx=cx: d.ellipse(px(cx - 6, 60, cx + 6, 66), fill=255)),
               (255, 140, 150, 120))
    return c.shrink()


def _speech_bubbles():
    c = drawing.Canvas(MOTIF, MOTIF, 4)
    drawing.draw_two_bubbles(c, (2, 10, 96, 90), outline=1.2)
    return c.shrink()


# (what it shows, how it is made): an emoji sequence or a drawing function.
LOGOS = [
    ('two friends side by side', '1F9D1 200D 1F91D 200D 1F9D1'),
    ('speech bubbles', _speech_bubbles),
    ('blob creature', _blob_creature),
    ('light bulb', '1F4A1'),
    ('palm tree', '1F334'),
    ('globe with meridians', '1F310'),
    ('laptop computer', '1F4BB'),
    ('coffee cup', '2615'),
    ('sunflower', '1F33B'),
    ('rocket', '1F680'),
    ('rainbow', '1F308'),
    ('cat', '1F408'),
    ('star', '2B50'),
    ('guitar', '1F3B8'),
    ('four-leaf clover', '1F340'),
    ('music notes', '1F3B6'),
    ('butterfly', '1F98B'),
    ('turtle', '1F422'),
    ('watermelon', '1F349'),
    ('balloon', '1F388'),
    ('camera', '1F4F7'),
    ('cactus', '1F335'),
    ('tropical fish', '1F420'),
    ('mushroom', '1F344'),
    ('sailboat', '26F5'),
]


def _gloss(motif):
    """A soft white sheen over the upper part of the motif, inside its outline."""
    w, h = motif.size
    alpha = motif.getchannel('A')
    box = alpha.point(lambda a: 255 if a > 128 else 0).getbbox()
    x0, y0, x1, y1 = box
    sheen = Image.new('L', (w, h), 0)
    ImageDraw.Draw(sheen).ellipse((x0 - (x1 - x0) * 0.1, y0 - (y1 - y0) * 0.35,
                                   x1 + (x1 - x0) * 0.1, y0 + (y1 - y0) * 0.45), fill=70)
    sheen = sheen.filter(ImageFilter.GaussianBlur(4))
    inside = alpha.filter(ImageFilter.MinFilter(5))
    sheen = ImageChops.multiply(sheen, inside)
    white = Image.new('RGBA', (w, h), (255, 255, 255, 255))
    white.putalpha(sheen)
    out = motif.copy()
    out.alpha_composite(white)
    return out


def logo_picture(source):
    motif = _emoji_motif(source) if isinstance(source, str) else source()
    motif = _gloss(motif)
    w, h = motif.size
    # Centre the visible motif, not its square canvas, leaving room for the shadow.
    x0, y0, x1, y1 = motif.getchannel('A').getbbox()
    left = (SIZE - (x1 - x0)) // 2 - x0 - 2
    top = (SIZE - (y1 - y0)) // 2 - y0 - 3
    shadow = Image.new('L', (SIZE, SIZE), 0)
    shadow.paste(motif.getchannel('A').point(lambda a: a * 95 // 255), (left + 3, top + 5))
    shadow = shadow.filter(ImageFilter.GaussianBlur(3.2))
    picture = Image.new('RGBA', (SIZE, SIZE), (255, 255, 255, 255))
    dark = Image.new('RGBA', (SIZE, SIZE), (40, 50, 70, 255))
    dark.putalpha(shadow)
    picture.alpha_composite(dark)
    picture.alpha_composite(motif, (left, top))
    return picture.convert('RGB')


def jpeg_bytes(picture):
    """Baseline JPEG at the highest quality that keeps the file within the wanted size.

    Colour is kept at full resolution (4:4:4): red and blue edges on white smear badly
    when halved.
    """
    for quality in range(100, 59, -1):
        buffer = io.BytesIO()
        picture.save(buffer, 'JPEG', quality=quality, progressive=False, optimize=False,
                     subsampling=0)
        if buffer.tell() <= JPEG_BYTES[1]:
            return buffer.getvalue()
    raise ValueError('logo does not compress to %d bytes' % JPEG_BYTES[1])

"""The avatars (32x32) and faces (20x20): emoji glyphs shrunk into single-image icons."""

from PIL import Image

import bitmapfiles
import emoji
from catalogue import sequence

AVATAR_SIZE = 32
FACE_SIZE = 20
BUST_SHARE = 0.9  # a bust keeps the top 90% of the figure: hair, face and shoulders


def _head_centre_x(figure):
    """Horizontal middle of the top part of a figure, which is the head.

    Props held at the side (a magnifying glass, a pan) would pull the middle of the
    whole figure off the face.
    """
    w, h = figure.size
    top = figure.crop((0, 0, w, int(h * 0.45))).getchannel('A')
    box = top.point(lambda a: 255 if a >= 128 else 0).getbbox()
    return (box[0] + box[2]) / 2


def avatar_picture(code_points, tone, kind):
    figure = emoji.tight(emoji.glyph(sequence(code_points, tone)))
    if kind == 'bust':
        w, h = figure.size
        side = round(h * BUST_SHARE)
        left = round(_head_centre_x(figure) - side / 2)
        # Pad so a crop reaching past the glyph's edge stays transparent there.
        padded = Image.new('RGBA', (w + 2 * side, h), (0, 0, 0, 0))
        padded.paste(figure, (side, 0))
        picture = emoji.fit(padded, AVATAR_SIZE, (left + side, 0, left + 2 * side, side))
    else:
        picture = emoji.fit(figure, AVATAR_SIZE)
    return emoji.sharpen(picture, 30)


def _pink(glyph):
    """The yellow of a smiley turned pink; the dark eyes and mouth stay as they are."""
    def is_face_colour(h, s):
        return 10 <= h <= 50 and s >= 60
    shifted = emoji.hue_shift(glyph, -70 / 360.0, saturation=0.55, only=is_face_colour)
    return shifted


def _ink(glyph, power=2.6):
    """Pale outlines darkened (white stays white) so a light glyph reads on white panes."""
    lut = [round(255 * (v / 255.0) ** power) for v in range(256)]
    r, g, b, a = glyph.split()
    return Image.merge('RGBA', (r.point(lut), g.point(lut), b.point(lut), a))


def face_picture(code_points, options):
    glyph = emoji.glyph(sequence(code_points))
    if 'pink' in options:
        glyph = _pink(glyph)
    if 'ink' in options:
        glyph = _ink(glyph)
    picture = emoji.fit(emoji.tight(glyph), FACE_SIZE)
    return emoji.sharpen(picture, 40)


def avatar_file(picture):
    return bitmapfiles.icon_file([bitmapfiles.indexed_icon_from_rgba(picture, 8)])


def face_file(picture, options):
    if 'alpha' in options:
        return bitmapfiles.icon_file([bitmapfiles.rgba_icon_image(picture)])
    return bitmapfiles.icon_file([bitmapfiles.indexed_icon_from_rgba(picture, 8)])

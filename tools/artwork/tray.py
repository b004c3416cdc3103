"""The notification-area pictures (one person; the same with a speech bubble) and the
program icon (two people side by side).

At 16x16 the pictures are placed pixel by pixel: a drawing shrunk to that size turns
to mush, and these few colours also fit the 16-colour images exactly. The larger
program icons are drawn and shrunk in the same colours.
"""

from PIL import Image

import bitmapfiles
import drawing

COLOURS = {
    'k': (26, 40, 72),      # outline
    'w': (255, 255, 255),
    'S': (252, 212, 170),   # skin
    's': (226, 170, 124),
    'H': (112, 68, 34),     # brown hair
    'h': (164, 108, 58),
    'B': (46, 118, 214),    # blue shirt
    'L': (120, 176, 242),
    'D': (28, 78, 164),
    'T': (214, 160, 112),   # the second person's skin
    't': (178, 122, 80),
    'N': (52, 42, 38),      # dark hair
    'n': (96, 80, 70),
    'G': (44, 160, 80),     # green shirt
    'g': (116, 206, 136),
    'E': (22, 108, 50),
    'O': (250, 160, 40),    # orange bubble
    'o': (255, 208, 128),
    'R': (166, 86, 12),
}

PERSON = [
    '...kkkk.........',
    '..kHHHHk........',
    '.kHhhHHHk.......',
    '.kHSSSSHk.......',
    '.kSSSSSSk.......',
    '.kSkSSkSk.......',
    '.kSSSSSSk.......',
    '..kSssSk........',
    '...kSSk.........',
    '.kkLBBBkk.......',
    'kLLBBBBBBk......',
    'kLBBBBBBBDk.....',
    'kLBBBBBBBDk.....',
    'kBBBBBBBBDk.....',
    'kBBBBBBBBDk.....',
    'kDDDDDDDDDk.....',
]

BUBBLE = [  # drawn over the person's picture from column 9, its tail towards the face
    '.RRRRR.',
    'RoooooR',
    'ROOOOOR',
    'RwOwOwR',
    'ROOOOOR',
    '.ROORRR',
    'RORR...',
    'RR.....',
]

SECOND_PERSON = str.maketrans('SsHhBLD', 'TtNnGgE')


def _pixels(rows, image=None, at=(0, 0)):
    image = image or Image.new('RGBA', (16, 16), (0, 0, 0, 0))
    for y, row in enumerate(rows):
        for x, key in enumerate(row):
            px, py = at[0] + x, at[1] + y
            if key != '.' and 0 <= px < image.width and 0 <= py < image.height:
                image.putpixel((px, py), COLOURS[key] + (255,))
    return image


def person_16(with_bubble):
    image = _pixels(PERSON)
    if with_bubble:
        _pixels(BUBBLE, image, (9, 0))
    return image


def two_people_16():
    image = _pixels([row.translate(SECOND_PERSON) for row in PERSON], at=(5, 0))
    return _pixels(PERSON, image, (0, 1))


def two_people(size):
    """The program icon from 22 pixels up: the pixel pictures' people, drawn smoothly."""
    canvas = drawing.Canvas(size, size, 8)
    s = size
    rim = s / 24.0
    drawing.draw_person(canvas, s * 0.64, s * 0.02, s * 0.86, COLOURS['G'], COLOURS['N'],
                        COLOURS['T'], rim=rim, outline=COLOURS['k'])
    drawing.draw_person(canvas, s * 0.36, s * 0.12, s * 0.9, COLOURS['B'], COLOURS['H'],
                        COLOURS['S'], rim=rim, outline=COLOURS['k'])
    return canvas.shrink()


# The 16-colour program icon keeps to the people's own colours; an automatic choice of
# 15 colours spends them on shades of the gloss and greys the faces.
PEOPLE_COLOURS = [COLOURS[k] for k in 'kSsHhBLDTtNnGgE']


def icon(pictures):
    """An ICO with each (picture, bits) in turn."""
    return bitmapfiles.icon_file([
        bitmapfiles.indexed_icon_from_rgba(p, bits, PEOPLE_COLOURS if bits == 4 else None)
        for p, bits in pictures])


def tray_file(with_bubble):
    picture = person_16(with_bubble)
    return icon([(picture, 4), (picture, 8)])


def program_icon(size):
    """The program icon at any size: the pixel picture at 16, drawn smoothly above."""
    return two_people_16() if size == 16 else two_people(size)


def main_icon_file():
    small, medium, large = two_people_16(), two_people(32), two_people(48)
    return icon([(small, 4), (small, 8), (medium, 4), (medium, 8), (large, 8)])

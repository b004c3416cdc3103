#!/usr/bin/python3
"""Writes every built-in picture of lanchat from the Noto Color Emoji font and simple drawing.

Run from the repository root:  /usr/bin/python3 tools/artwork/generate_artwork.py
Add --preview DIR to also write contact sheets of the results for a look by eye.
The output is the same on every run, so regenerating leaves git with nothing to commit.
"""

import argparse
import io
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # no __pycache__ left in the source tree

import bitmapfiles  # noqa: E402
import catalogue  # noqa: E402
import icons  # noqa: E402
import logos  # noqa: E402
import skin  # noqa: E402
import tiles  # noqa: E402
import tray  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(HERE))
PICTURES = os.path.join(ROOT, 'resources', 'pictures')
SKIN = os.path.join(ROOT, 'resources', 'skin')
LICENSES = os.path.join(ROOT, 'resources', 'LICENSES')
# The program icon for the desktop's hicolor theme, installed with the package.
DESKTOP_ICONS = os.path.join(ROOT, 'packaging', 'icons')
DESKTOP_ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)

AVATAR_BYTES = 2238
FACE_BYTES = 1566
DEEP_FACE_BYTES = 1742


def numbered(stem, n, ext):
    return '%s%02d.%s' % (stem, n, ext)


def write(folder, name, data, written):
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name)
    with open(path, 'wb') as f:
        f.write(data)
    written[path] = data


def remove_strays(folder, written):
    """Files a former run wrote under names no longer made would linger; remove them."""
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        if path not in written:
            os.remove(path)


def png_bytes(picture):
    out = io.BytesIO()
    picture.save(out, 'PNG')
    return out.getvalue()


def generate():
    written = {}
    for n, (code_points, tone, kind, _) in enumerate(catalogue.AVATARS, 1):
        picture = icons.avatar_picture(code_points, tone, kind)
        write(PICTURES, numbered('icon', n, 'ico'), icons.avatar_file(picture), written)
    for n, (code_points, _, options) in enumerate(catalogue.FACES, 1):
        picture = icons.face_picture(code_points, options)
        write(PICTURES, numbered('face', n, 'ico'), icons.face_file(picture, options), written)
    for n, (_, source) in enumerate(logos.LOGOS, 1):
        write(PICTURES, numbered('logo', n, 'jpg'),
              logos.jpeg_bytes(logos.logo_picture(source)), written)
    write(PICTURES, 'bg01.bmp', bitmapfiles.bmp8_from_rgb(tiles.lattice_with_flower()), written)
    write(PICTURES, 'bg02.bmp', bitmapfiles.bmp8_from_rgb(tiles.falling_leaves()), written)
    write(PICTURES, 'sti1.ico', tray.tray_file(False), written)
    write(PICTURES, 'sti2.ico', tray.tray_file(True), written)
    write(PICTURES, 'MainIcon.ico', tray.main_icon_file(), written)
    for size in DESKTOP_ICON_SIZES:
        write(DESKTOP_ICONS, 'lanchat-%d.png' % size, png_bytes(tray.program_icon(size)), written)

    bar = skin.caption_bar()
    write(SKIN, 'SKINCAPBAR.bmp', bitmapfiles.bmp24_file(bar), written)
    write(SKIN, 'SKINCAPBTN.bmp', bitmapfiles.bmp24_file(skin.caption_buttons(bar)), written)
    write(SKIN, 'SKINBORDER.bmp', bitmapfiles.bmp24_file(skin.border()), written)
    write(SKIN, 'BBOK.bmp', bitmapfiles.bmp24_file(skin.glyph_pair('ok')), written)
    write(SKIN, 'BBCANCEL.bmp', bitmapfiles.bmp24_file(skin.glyph_pair('cancel')), written)

    write_licences(written)
    for folder in (PICTURES, SKIN, LICENSES, DESKTOP_ICONS):
        remove_strays(folder, written)
    return written


# ---------------------------------------------------------------------------
# Licences

LICENCE_NOTE = """The pictures in resources/pictures and resources/skin are made by
tools/artwork/generate_artwork.py from the Noto Color Emoji font (Debian package
fonts-noto-color-emoji) together with simple drawing of our own.

The emoji images are licensed under the Apache License, Version 2.0
(Apache-2.0.txt); the font itself is licensed under the SIL Open Font License,
Version 1.1 (OFL-1.1.txt). The copyright notices, as Debian records them, follow in
noto-color-emoji-copyright.txt.
"""


def _ofl_text(copyright_text):
    """The OFL as quoted in the Debian copyright file, without its leading indentation."""
    lines = copyright_text.splitlines()
    # The stand-alone paragraph (Debian calls the licence SIL-1.1), not the Files entry.
    start = next(i for i, l in enumerate(lines[:-1])
                 if l.split() == ['License:', 'SIL-1.1'] and lines[i + 1].startswith(' '))
    body = []
    for line in lines[start + 1:]:
        if line and not line.startswith(' '):
            break
        line = line[1:] if line.startswith(' ') else line
        body.append('' if line == '.' else line)
    return '\n'.join(body).rstrip() + '\n'


def write_licences(written):
    copyright_path = '/usr/share/doc/fonts-noto-color-emoji/copyright'
    with open(copyright_path, encoding='utf-8') as f:
        copyright_text = f.read()
    with open('/usr/share/common-licenses/Apache-2.0', encoding='utf-8') as f:
        apache = f.read()
    write(LICENSES, 'README.txt', LICENCE_NOTE.encode(), written)
    write(LICENSES, 'noto-color-emoji-copyright.txt', copyright_text.encode(), written)
    write(LICENSES, 'Apache-2.0.txt', apache.encode(), written)
    write(LICENSES, 'OFL-1.1.txt', _ofl_text(copyright_text).encode(), written)


# ---------------------------------------------------------------------------
# Self-checks on what was written

def _u16(data, at):
    return struct.unpack_from('<H', data, at)[0]


def _i32(data, at):
    return struct.unpack_from('<i', data, at)[0]


def check_icon(data, expected):
    """expected: list of (side, bits) in file order."""
    images = bitmapfiles.read_icon(data)
    assert [(im.width, bits) for bits, im in images] == expected, expected
    for i, (side, bits) in enumerate(expected):
        entry = 6 + 16 * i
        assert data[entry] == side and data[entry + 1] == side
        assert data[entry + 2] == (16 if bits == 4 else 0) and data[entry + 3] == 0
        assert _u16(data, entry + 4) == 1 and _u16(data, entry + 6) == bits


def check_bmp(data, width, height, bits):
    assert data[:2] == b'BM' and _i32(data, 2) == len(data)
    assert _i32(data, 14) == 40 and _i32(data, 18) == width and _i32(data, 22) == height
    assert _u16(data, 28) == bits and _i32(data, 30) == 0
    if bits == 8:
        assert _i32(data, 46) == 256 and _i32(data, 10) == 14 + 40 + 1024
    stride = (width * bits + 31) // 32 * 4
    assert len(data) == _i32(data, 10) + stride * height


def check_jpeg(data):
    assert data[:2] == b'\xff\xd8' and data[6:11] == b'JFIF\x00'
    at = 2
    while True:
        assert data[at] == 0xFF
        marker = data[at + 1]
        assert marker != 0xC2, 'progressive'
        if marker == 0xC0:
            height, width = struct.unpack_from('>HH', data, at + 5)
            assert (width, height, data[at + 9]) == (128, 128, 3)
            break
        assert not (0xC1 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC)), hex(marker)
        at += 2 + struct.unpack_from('>H', data, at + 2)[0]
    low, high = logos.JPEG_BYTES
    assert low <= len(data) <= high, len(data)


def check(written):
    def get(folder, name):
        return written[os.path.join(folder, name)]

    avatars = set()
    for n in range(1, 86):
        data = get(PICTURES, numbered('icon', n, 'ico'))
        assert len(data) == AVATAR_BYTES, (n, len(data))
        check_icon(data, [(32, 8)])
        avatars.add(data)
    assert len(avatars) == 85, 'two avatars are alike'
    faces = set()
    for n in range(1, 97):
        data = get(PICTURES, numbered('face', n, 'ico'))
        deep = n in (22, 24)
        assert len(data) == (DEEP_FACE_BYTES if deep else FACE_BYTES), (n, len(data))
        check_icon(data, [(20, 32 if deep else 8)])
        faces.add(data)
    assert len(faces) == 96, 'two faces are alike'
    for number, name in catalogue.FIXED_FACES.items():
        assert catalogue.FACES[number - 1][1] == name, (number, name)
    for n in range(1, 26):
        check_jpeg(get(PICTURES, numbered('logo', n, 'jpg')))
    check_icon(get(PICTURES, 'sti1.ico'), [(16, 4), (16, 8)])
    check_icon(get(PICTURES, 'sti2.ico'), [(16, 4), (16, 8)])
    check_icon(get(PICTURES, 'MainIcon.ico'), [(16, 4), (16, 8), (32, 4), (32, 8), (48, 8)])
    for size in DESKTOP_ICON_SIZES:
        check_png(get(DESKTOP_ICONS, 'lanchat-%d.png' % size), size)
    for name, side in (('bg01.bmp', 50), ('bg02.bmp', 100)):
        data = get(PICTURES, name)
        check_bmp(data, side, side, 8)
        check_tile(data)
    for name, size in (('SKINCAPBAR.bmp', (240, 36)), ('SKINCAPBTN.bmp', (76, 20)),
                       ('SKINBORDER.bmp', (50, 10)), ('BBOK.bmp', (36, 18)),
                       ('BBCANCEL.bmp', (36, 18))):
        check_bmp(get(SKIN, name), size[0], size[1], 24)
    check_skin_joins(written)
    check_glyphs(written)
    expected = 85 + 96 + 25 + 2 + 3
    assert len([p for p in written if p.startswith(PICTURES)]) == expected
    assert len([p for p in written if p.startswith(SKIN)]) == 5


def _open(data):
    from PIL import Image
    return Image.open(io.BytesIO(data)).convert('RGB')


def check_png(data, side):
    from PIL import Image
    picture = Image.open(io.BytesIO(data))
    assert (picture.format, picture.mode, picture.size) == ('PNG', 'RGBA', (side, side)), side
    corner = picture.getpixel((0, 0))
    assert corner[3] == 0, 'the icon is not see-through round the people: %d' % side


def check_tile(data):
    tile = _open(data)
    darkest = min(tiles.lightness(p) for p in tile.getdata())
    assert darkest >= 0.9, 'tile too dark for text: %.3f' % darkest


def check_skin_joins(written):
    bar = _open(written[os.path.join(SKIN, 'SKINCAPBAR.bmp')])
    border = _open(written[os.path.join(SKIN, 'SKINBORDER.bmp')])
    buttons = _open(written[os.path.join(SKIN, 'SKINCAPBTN.bmp')])
    w = bar.width
    bottom = [bar.getpixel((x, bar.height - 1)) for x in range(w)]
    left_edge = [border.getpixel((x, y)) for y in range(10) for x in range(10)]
    right_edge = [border.getpixel((30 + x, y)) for y in range(10) for x in range(10)]
    assert left_edge == bottom[:10] * 10, 'left edge does not continue the caption bar'
    assert right_edge == bottom[w - 10:] * 10, 'right edge does not continue the caption bar'
    # The middle piece repeats: its first column must follow its last, and both ends.
    for y in range(bar.height):
        row = [bar.getpixel((x, y)) for x in range(w)]
        assert row[100] == row[139] == row[99] == row[140], 'middle piece seams on row %d' % y
    # Corners: the bottom edge runs into them, the side edges run down into them.
    for y in range(10):
        assert border.getpixel((19, y)) == border.getpixel((20, y))
        assert border.getpixel((29, y)) == border.getpixel((40, y))
    for x in range(10):
        assert border.getpixel((x, 0)) == border.getpixel((10 + x, 0))
        assert border.getpixel((30 + x, 0)) == border.getpixel((40 + x, 0))
    # Black means see-through to the program: only the rounded corners may use it.
    for image, name in ((bar.crop((8, 8, w - 8, bar.height)), 'caption bar'),
                        (buttons, 'buttons')):
        assert (0, 0, 0) not in set(image.getdata()), name
    # Each button's unpainted corner matches the bar where it is drawn.
    for i, kind in enumerate(skin.BUTTON_ORDER):
        bx = w - skin.BUTTON_OFFSETS[kind]
        for dx, dy in ((0, 0), (18, 0), (0, 19), (18, 19)):
            assert buttons.getpixel((19 * i + dx, dy)) == bar.getpixel((bx + dx, 4 + dy)), kind


def check_glyphs(written):
    for name in ('BBOK.bmp', 'BBCANCEL.bmp'):
        image = _open(written[os.path.join(SKIN, name)])
        key = image.getpixel((0, 17))
        assert key == skin.KEY
        for half in (0, 18):
            part = image.crop((half, 0, half + 18, 18))
            colours = part.getcolors(18 * 18)
            assert len(colours) > 3 and part.getpixel((9, 9)) != key, name


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--preview', metavar='DIR', help='also write contact sheets to DIR')
    args = parser.parse_args()
    written = generate()
    check(written)
    print('wrote %d files under resources/ and packaging/icons/' % len(written))
    if args.preview:
        import preview
        for path in preview.write_previews(args.preview, PICTURES, SKIN):
            print('preview:', path)


if __name__ == '__main__':
    main()

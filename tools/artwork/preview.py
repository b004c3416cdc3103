"""Contact sheets of the written pictures, read back from the files as a program sees them."""

import os

from PIL import Image, ImageDraw, ImageFont

import bitmapfiles
import skin

GREY = (128, 128, 128)
WHITE = (255, 255, 255)
FONT = '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf'
BOLD = '/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf'


def _font(size, bold=False):
    return ImageFont.truetype(BOLD if bold else FONT, size)


def _icon(folder, name, index=-1):
    with open(os.path.join(folder, name), 'rb') as f:
        return bitmapfiles.read_icon(f.read())[index][1]


def _bmp(folder, name):
    return Image.open(os.path.join(folder, name)).convert('RGB')


def _grid(pictures, labels, cols, zoom, background):
    """Each picture at natural size beside a nearest-neighbour enlargement, labelled."""
    w, h = pictures[0].size
    cell_w, cell_h = w * zoom + w + 14, max(h, h * zoom) + 16
    rows = (len(pictures) + cols - 1) // cols
    sheet = Image.new('RGB', (cols * cell_w + 4, rows * cell_h + 4), background)
    d = ImageDraw.Draw(sheet)
    ink = (0, 0, 0) if background == WHITE else (255, 255, 255)
    for i, (picture, label) in enumerate(zip(pictures, labels)):
        x, y = 4 + (i % cols) * cell_w, 4 + (i // cols) * cell_h
        rgba = picture.convert('RGBA')
        if zoom:
            big = rgba.resize((w * zoom, h * zoom), Image.NEAREST)
            sheet.paste(big, (x, y), big)
        sheet.paste(rgba, (x + w * zoom + (4 if zoom else 0), y), rgba)
        d.text((x, y + max(h, h * zoom) + 2), label, fill=ink, font=_font(10))
    return sheet


def _stack(parts, background=(200, 200, 200), gap=8):
    width = max(p.width for p in parts) + 2 * gap
    height = sum(p.height for p in parts) + gap * (len(parts) + 1)
    sheet = Image.new('RGB', (width, height), background)
    y = gap
    for p in parts:
        sheet.paste(p, (gap, y))
        y += p.height + gap
    return sheet


def _side_by_side(parts, background=(200, 200, 200), gap=8):
    width = sum(p.width for p in parts) + gap * (len(parts) + 1)
    height = max(p.height for p in parts) + 2 * gap
    sheet = Image.new('RGB', (width, height), background)
    x = gap
    for p in parts:
        sheet.paste(p, (x, gap))
        x += p.width + gap
    return sheet


def mock_window(skin_folder, width=532, height=300):
    bar = _bmp(skin_folder, 'SKINCAPBAR.bmp')
    buttons = _bmp(skin_folder, 'SKINCAPBTN.bmp')
    border = _bmp(skin_folder, 'SKINBORDER.bmp')
    window = Image.new('RGB', (width, height), skin.FACE)
    window.paste(bar.crop((0, 0, 100, 36)), (0, 0))
    for x in range(100, width - 100, 40):
        window.paste(bar.crop((100, 0, 140, 36)), (x, 0))
    window.paste(bar.crop((140, 0, 240, 36)), (width - 100, 0))
    for y in range(36, height - 10, 10):
        window.paste(border.crop((0, 0, 10, 10)), (0, y))
        window.paste(border.crop((30, 0, 40, 10)), (width - 10, y))
    for x in range(10, width - 10, 10):
        window.paste(border.crop((20, 0, 30, 10)), (x, height - 10))
    window.paste(border.crop((10, 0, 20, 10)), (0, height - 10))
    window.paste(border.crop((40, 0, 50, 10)), (width - 10, height - 10))
    for i, x in enumerate((width - 22, width - 41, width - 60)):
        source = {0: 0, 1: 2, 2: 3}[i]  # close, maximise, minimise
        window.paste(buttons.crop((19 * source, 0, 19 * source + 19, 20)), (x, 4))
    d = ImageDraw.Draw(window)
    title = 'lanchat - Office on 192.168.1.0'
    font = _font(12, bold=True)
    tw = d.textlength(title, font=font)
    d.text((100 + (width - 200 - tw) / 2, 6), title, fill=skin.TITLE, font=font)
    # A list and a chat pane inside, on the background tiles, with text in black and teal.
    tile1 = _bmp(os.path.join(os.path.dirname(skin_folder), 'pictures'), 'bg01.bmp')
    tile2 = _bmp(os.path.join(os.path.dirname(skin_folder), 'pictures'), 'bg02.bmp')
    _tiled(window, tile2, (16, 44, 360, height - 18))
    _tiled(window, tile1, (368, 44, width - 16, height - 18))
    lines = [((0, 0, 0), 'Anna: is the printer on floor 2 working?'),
             ((0, 128, 128), 'Ben whispers: yes, since this morning'),
             ((0, 0, 0), 'Chen: thanks, going there now')]
    for i, (colour, text) in enumerate(lines):
        d.text((22, 50 + 18 * i), text, fill=colour, font=_font(11))
    pictures = os.path.join(os.path.dirname(skin_folder), 'pictures')
    for i in range(5):
        avatar = _icon(pictures, 'icon%02d.ico' % (i + 1))
        window.paste(avatar, (374, 50 + 36 * i), avatar)
        d.text((410, 58 + 36 * i), ['Anna', 'Ben', 'Rex', 'Chen', 'Dev'][i], fill=(0, 0, 0),
               font=_font(11))
    for i in range(8):
        face = _icon(pictures, 'face%02d.ico' % [1, 3, 12, 52, 54, 67, 77, 79][i])
        window.paste(face, (22 + 24 * i, 110), face)
    return window


def _tiled(image, tile, box):
    x0, y0, x1, y1 = box
    region = Image.new('RGB', (x1 - x0, y1 - y0))
    for y in range(0, y1 - y0, tile.height):
        for x in range(0, x1 - x0, tile.width):
            region.paste(tile, (x, y))
    image.paste(region, (x0, y0))
    ImageDraw.Draw(image).rectangle((x0 - 1, y0 - 1, x1, y1), outline=(160, 170, 185))


def _tile_demo(tile, repeat=3):
    out = Image.new('RGB', (tile.width * repeat, tile.height * repeat))
    for y in range(repeat):
        for x in range(repeat):
            out.paste(tile, (x * tile.width, y * tile.height))
    d = ImageDraw.Draw(out)
    d.text((6, 6), 'Black text on the tile', fill=(0, 0, 0), font=_font(11))
    d.text((6, 22), 'Teal text on the tile', fill=(0, 128, 128), font=_font(11))
    return out


def write_previews(out_dir, pictures, skin_folder):
    os.makedirs(out_dir, exist_ok=True)
    paths = []

    avatars = [_icon(pictures, 'icon%02d.ico' % n) for n in range(1, 86)]
    faces = [_icon(pictures, 'face%02d.ico' % n) for n in range(1, 97)]
    avatar_labels = [str(n) for n in range(1, 86)]
    face_labels = [str(n) for n in range(1, 97)]
    avatar_sheet = _side_by_side([_grid(avatars, avatar_labels, 10, 4, GREY),
                                  _grid(avatars, avatar_labels, 10, 4, WHITE)])
    face_sheet = _side_by_side([_grid(faces, face_labels, 12, 4, GREY),
                                _grid(faces, face_labels, 12, 4, WHITE)])
    logo_pictures = [Image.open(os.path.join(pictures, 'logo%02d.jpg' % n)).convert('RGB')
                     for n in range(1, 26)]
    logo_labels = ['%d  %d bytes' % (n, os.path.getsize(os.path.join(pictures, 'logo%02d.jpg' % n)))
                   for n in range(1, 26)]
    logo_sheet = _grid(logo_pictures, logo_labels, 9, 0, GREY)

    tray_parts = []
    for name in ('sti1.ico', 'sti2.ico', 'MainIcon.ico'):
        with open(os.path.join(pictures, name), 'rb') as f:
            images = bitmapfiles.read_icon(f.read())
        for background in (GREY, WHITE, (40, 44, 52)):
            row = [_grid([im], ['%s %dx%d %dbpp' % (name, im.width, im.height, bits)], 1,
                         8 if im.width <= 16 else 4, background) for bits, im in images]
            tray_parts.append(_side_by_side(row, background))
    tray_sheet = _stack(tray_parts)

    bar = _bmp(skin_folder, 'SKINCAPBAR.bmp')
    pieces = [_bmp(skin_folder, n) for n in ('SKINCAPBAR.bmp', 'SKINCAPBTN.bmp',
                                             'SKINBORDER.bmp', 'BBOK.bmp', 'BBCANCEL.bmp')]
    window = mock_window(skin_folder)
    zoom = 4
    window_2x = window.resize((window.width * 2, window.height * 2), Image.NEAREST)
    glyphs = []
    for name in ('BBOK.bmp', 'BBCANCEL.bmp'):
        g = _bmp(skin_folder, name)
        key = g.getpixel((0, 17))
        shown = Image.new('RGB', g.size, skin.FACE)
        opaque = Image.new('L', g.size)
        opaque.putdata([0 if p == key else 255 for p in g.getdata()])
        shown.paste(g, (0, 0), opaque)
        glyphs.append(shown.resize((g.width * 6, g.height * 6), Image.NEAREST))
    skin_sheet = _stack([window,
                         window_2x,
                         _side_by_side([p.resize((p.width * zoom, p.height * zoom), Image.NEAREST)
                                        for p in pieces[1:3]] + glyphs),
                         bar.resize((bar.width * zoom, bar.height * zoom), Image.NEAREST)])
    tile_sheet = _side_by_side([
        _tile_demo(_bmp(pictures, 'bg01.bmp')), _tile_demo(_bmp(pictures, 'bg02.bmp')),
        _bmp(pictures, 'bg01.bmp').resize((200, 200), Image.NEAREST),
        _bmp(pictures, 'bg02.bmp').resize((300, 300), Image.NEAREST)])

    named = [('avatars.png', avatar_sheet), ('faces.png', face_sheet), ('logos.png', logo_sheet),
             ('tray.png', tray_sheet), ('skin.png', skin_sheet), ('tiles.png', tile_sheet)]
    for name, image in named:
        path = os.path.join(out_dir, name)
        image.save(path)
        paths.append(path)
    sheet = _stack([image for _, image in named])
    path = os.path.join(out_dir, 'sheet.png')
    sheet.save(path)
    paths.insert(0, path)
    return paths

"""Writers for the Windows icon and bitmap files the program reads.

PIL's own ICO writer stores PNG-compressed images, which older readers do not
understand, so the icons and bitmaps are laid out here byte by byte.
"""

import struct

from PIL import Image

TRANSPARENT_INDEX = 0  # palette entry 0 is black and stands for every masked pixel


def _row_bytes(bits_per_row):
    return (bits_per_row + 31) // 32 * 4


def _info_header(width, height, bit_count, image_bytes, colours_used=0):
    return struct.pack('<IiiHHIIiiII', 40, width, height, 1, bit_count, 0,
                       image_bytes, 0, 0, colours_used, 0)


def _palette_bytes(palette, entries):
    padded = list(palette) + [(0, 0, 0)] * (entries - len(palette))
    return b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in padded)


def _indexed_rows(indices, width, height, bit_count):
    """Packed pixel rows, bottom row first, each padded to four bytes."""
    stride = _row_bytes(width * bit_count)
    out = bytearray()
    for y in reversed(range(height)):
        row = indices[y * width:(y + 1) * width]
        if bit_count == 8:
            packed = bytes(row)
        elif bit_count == 4:
            padded = list(row) + [0] * (width % 2)
            packed = bytes((padded[i] << 4) | padded[i + 1] for i in range(0, len(padded), 2))
        else:
            raise ValueError('unsupported depth %d' % bit_count)
        out += packed + bytes(stride - len(packed))
    return bytes(out)


def _mask_rows(transparent, width, height):
    """The AND mask: one bit per pixel, 1 where transparent, leftmost pixel in the top bit."""
    stride = _row_bytes(width)
    out = bytearray()
    for y in reversed(range(height)):
        row = bytearray(stride)
        for x in range(width):
            if transparent[y * width + x]:
                row[x // 8] |= 0x80 >> (x % 8)
        out += row
    return bytes(out)


class IconImage:
    """One image of an icon file: its depth, palette and pixels, ready to serialise."""

    def __init__(self, width, height, bit_count, payload, colour_count):
        self.width = width
        self.height = height
        self.bit_count = bit_count
        self.payload = payload  # info header, palette, XOR pixels, AND mask
        self.colour_count = colour_count


def indexed_icon_image(width, height, bit_count, palette, indices, transparent):
    """An icon image of 4 or 8 bits per pixel; palette[0] must be black."""
    entries = 1 << bit_count
    assert len(palette) <= entries and tuple(palette[0]) == (0, 0, 0)
    xor = _indexed_rows(indices, width, height, bit_count)
    mask = _mask_rows(transparent, width, height)
    payload = (_info_header(width, 2 * height, bit_count, len(xor) + len(mask))
               + _palette_bytes(palette, entries) + xor + mask)
    return IconImage(width, height, bit_count, payload, 16 if bit_count == 4 else 0)


def rgba_icon_image(rgba):
    """A 32-bit icon image: straight BGRA with alpha, plus the AND mask from that alpha."""
    width, height = rgba.size
    pixels = list(rgba.getdata())
    xor = bytearray()
    for y in reversed(range(height)):
        for r, g, b, a in pixels[y * width:(y + 1) * width]:
            xor += bytes((b, g, r, a)) if a else bytes(4)
    mask = _mask_rows([p[3] < 128 for p in pixels], width, height)
    payload = _info_header(width, 2 * height, 32, len(xor) + len(mask)) + bytes(xor) + mask
    return IconImage(width, height, 32, payload, 0)


def icon_file(images):
    """An ICO file holding the images in the given order."""
    out = bytearray(struct.pack('<HHH', 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for image in images:
        out += struct.pack('<BBBBHHII', image.width % 256, image.height % 256,
                           image.colour_count, 0, 1, image.bit_count,
                           len(image.payload), offset)
        offset += len(image.payload)
    for image in images:
        out += image.payload
    return bytes(out)


def bmp8_file(width, height, palette, indices):
    """An uncompressed bottom-up BMP with a 256-colour palette."""
    pixels = _indexed_rows(indices, width, height, 8)
    offset = 14 + 40 + 256 * 4
    return (b'BM' + struct.pack('<IHHI', offset + len(pixels), 0, 0, offset)
            + _info_header(width, height, 8, len(pixels), 256)
            + _palette_bytes(palette, 256) + pixels)


def bmp24_file(rgb):
    """An uncompressed bottom-up 24-bit BMP."""
    width, height = rgb.size
    data = list(rgb.convert('RGB').getdata())
    stride = _row_bytes(width * 24)
    pixels = bytearray()
    for y in reversed(range(height)):
        row = bytearray()
        for r, g, b in data[y * width:(y + 1) * width]:
            row += bytes((b, g, r))
        pixels += row + bytes(stride - len(row))
    offset = 14 + 40
    return (b'BM' + struct.pack('<IHHI', offset + len(pixels), 0, 0, offset)
            + _info_header(width, height, 24, len(pixels)) + bytes(pixels))


# ---------------------------------------------------------------------------
# Palettes

def index_pixels(rgb_pixels, opaque, colours):
    """Palette (black first) and indices for the opaque pixels; masked pixels get index 0.

    With few enough colours every one is kept exactly; otherwise median cut picks them.
    """
    visible = [p for p, keep in zip(rgb_pixels, opaque) if keep]
    unique = sorted(set(visible))
    if len(unique) <= colours - 1:
        palette = [(0, 0, 0)] + unique
        slot = {c: i + 1 for i, c in enumerate(unique)}
        visible_indices = [slot[p] for p in visible]
    else:
        strip = Image.new('RGB', (len(visible), 1))
        strip.putdata(visible)
        reduced = strip.quantize(colours - 1, method=Image.Quantize.MEDIANCUT,
                                 dither=Image.Dither.NONE)
        flat = reduced.getpalette()
        used = sorted(set(reduced.getdata()))
        slot = {u: i + 1 for i, u in enumerate(used)}
        palette = [(0, 0, 0)] + [tuple(flat[3 * u:3 * u + 3]) for u in used]
        visible_indices = [slot[u] for u in reduced.getdata()]
    it = iter(visible_indices)
    indices = [next(it) if keep else TRANSPARENT_INDEX for keep in opaque]
    return palette, indices


def flatten_on_white(rgba, threshold=128):
    """RGB pixels composited onto white and the opaque flags from the alpha threshold.

    Half-covered edge pixels take the white of the chat panes rather than a dark fringe.
    """
    rgb = []
    opaque = []
    for r, g, b, a in rgba.getdata():
        rgb.append(tuple((c * a + 255 * (255 - a) + 127) // 255 for c in (r, g, b)))
        opaque.append(a >= threshold)
    return rgb, opaque


def _nearest_in(palette, rgb_pixels, opaque):
    """Indices into a fixed palette (black first), by the nearest colour."""
    cache = {}

    def nearest(c):
        if c not in cache:
            cache[c] = min(range(1, len(palette)), key=lambda i: (
                3 * (palette[i][0] - c[0]) ** 2 + 4 * (palette[i][1] - c[1]) ** 2
                + 2 * (palette[i][2] - c[2]) ** 2, i))
        return cache[c]
    return [nearest(p) if keep else TRANSPARENT_INDEX for p, keep in zip(rgb_pixels, opaque)]


def indexed_icon_from_rgba(rgba, bit_count, fixed_palette=None, threshold=128):
    """An indexed icon image; colours chosen from the picture, or from `fixed_palette`."""
    rgb, opaque = flatten_on_white(rgba, threshold)
    if fixed_palette and len(set(p for p, o in zip(rgb, opaque) if o)) >= 1 << bit_count:
        palette = [(0, 0, 0)] + list(fixed_palette)
        indices = _nearest_in(palette, rgb, opaque)
    else:
        palette, indices = index_pixels(rgb, opaque, 1 << bit_count)
    width, height = rgba.size
    return indexed_icon_image(width, height, bit_count, palette, indices,
                              [not o for o in opaque])


def bmp8_from_rgb(rgb_image):
    width, height = rgb_image.size
    pixels = list(rgb_image.convert('RGB').getdata())
    palette, indices = index_pixels(pixels, [True] * len(pixels), 256)
    # Entry 0 is kept black so the layout matches the icons; nothing here is masked.
    return bmp8_file(width, height, palette, indices)


# ---------------------------------------------------------------------------
# Readers, used by the self-checks and the preview to see what a program would see

def read_icon(data):
    """Every image of an ICO file as (bit_count, RGBA image)."""
    reserved, kind, count = struct.unpack_from('<HHH', data, 0)
    assert reserved == 0 and kind == 1
    images = []
    for i in range(count):
        w, h, colours, zero, planes, bits, size, offset = struct.unpack_from(
            '<BBBBHHII', data, 6 + 16 * i)
        w, h = w or 256, h or 256
        header = struct.unpack_from('<IiiHHIIiiII', data, offset)
        assert header[0] == 40 and header[1] == w and header[2] == 2 * h and header[4] == bits
        assert header[6] == size - 40 - (4 << bits if bits <= 8 else 0)
        at = offset + 40
        palette = []
        if bits <= 8:
            for j in range(1 << bits):
                b, g, r, _ = data[at + 4 * j:at + 4 * j + 4]
                palette.append((r, g, b))
            at += 4 << bits
        stride = _row_bytes(w * bits)
        mask_at = at + stride * h
        mask_stride = _row_bytes(w)
        assert mask_at + mask_stride * h == offset + size
        image = Image.new('RGBA', (w, h))
        pixels = []
        for y in range(h):
            row = at + stride * (h - 1 - y)
            mrow = mask_at + mask_stride * (h - 1 - y)
            for x in range(w):
                masked = data[mrow + x // 8] & (0x80 >> (x % 8))
                if bits == 32:
                    b, g, r, a = data[row + 4 * x:row + 4 * x + 4]
                    pixels.append((r, g, b, a))
                    continue
                if bits == 8:
                    index = data[row + x]
                else:
                    byte = data[row + x // 2]
                    index = byte >> 4 if x % 2 == 0 else byte & 15
                pixels.append((0, 0, 0, 0) if masked else palette[index] + (255,))
        image.putdata(pixels)
        images.append((bits, image))
    return images

/*
 * Checks the built-in pictures and strings by reading their raw bytes the way ICO, JPEG and BMP
 * readers would, then loading the same resources through the program's decoders and comparing
 * sizes. IconDirectory and ReadJpegFrame parse only the headers the tests need and give an empty
 * or zeroed result on anything unexpected, so a bad resource fails an assertion instead of
 * yielding numbers. Resource names match without regard to case, as the last group of tests shows.
 */
#include <gtest/gtest.h>

#include <QtEndian>

#include "resources/BuiltinImages.h"
#include "resources/BuiltinResource.h"
#include "resources/BuiltinStrings.h"
#include "resources/PictureTables.h"

using namespace Qt::StringLiterals;

namespace lanchat {
namespace {

// A missing resource becomes an empty array, which each parser here then treats as no picture.
QByteArray Resource(const QString& name) {
    const std::optional<QByteArray> data = BuiltinResource(name);
    return data.value_or(QByteArray());
}

// Reads a little-endian value at a byte offset; the caller keeps the offset within the data.
quint16 U16(const QByteArray& data, qsizetype at) {
    return qFromLittleEndian<quint16>(data.constData() + at);
}
qint32 I32(const QByteArray& data, qsizetype at) {
    return qFromLittleEndian<qint32>(data.constData() + at);
}

// The icon directory and each image's header, as a Windows reader sees them.
struct IconImage {
    int width;
    int height;
    int bitsPerPixel;
};

// Follows the ICO layout: reserved word 0 and type 1 at the start, the image count at byte 4, then
// 16-byte entries whose bytes 8 and 12 give each image's length and offset.
std::vector<IconImage> IconDirectory(const QByteArray& ico) {
    std::vector<IconImage> images;
    if (ico.size() < 6 || U16(ico, 0) != 0 || U16(ico, 2) != 1) {
        return images;
    }
    for (int i = 0; i < U16(ico, 4); ++i) {
        const qsizetype entry = 6 + 16 * i;
        const qint32 offset = I32(ico, entry + 12);
        const qint32 bytes = I32(ico, entry + 8);
        // Each image must lie inside the file and begin with a 40-byte bitmap info header; one
        // that does not empties the whole result.
        if (offset + bytes > ico.size() || I32(ico, offset) != 40) {
            return {};
        }
        // The header's height covers both the colour rows and the mask rows, so it is halved, e.g.
        // 40 for a 20-pixel face.
        images.push_back({I32(ico, offset + 4), I32(ico, offset + 8) / 2, U16(ico, offset + 14)});
    }
    return images;
}

struct IconCase {
    QString stem;
    int count;
    int side;
};

TEST(BuiltinPictures, AvatarsAndFacesAreSingleImageIconsOfExactSize) {
    for (const IconCase& set : {IconCase{u"icon"_s, 85, 32}, IconCase{u"face"_s, 96, 20}}) {
        for (int n = 1; n <= set.count; ++n) {
            const QString name = PictureTables::NumberedName(set.stem, n);
            SCOPED_TRACE(name.toStdString());
            const QByteArray ico = Resource(name);
            // Faces 22 and 24 are the only 32-bit ones; the rest are 256-colour.
            const bool deep = set.stem == u"face" && (n == 22 || n == 24);
            const std::vector<IconImage> directory = IconDirectory(ico);
            ASSERT_EQ(directory.size(), 1u);
            EXPECT_EQ(directory[0].width, set.side);
            EXPECT_EQ(directory[0].height, set.side);
            EXPECT_EQ(directory[0].bitsPerPixel, deep ? 32 : 8);
            // Exact sizes follow from the layout: a 20-pixel 8-bit face is 6 + 16 directory bytes,
            // a 40-byte header, a 1024-byte palette, 400 pixel bytes and an 80-byte mask padded to
            // four bytes a row, 1566 in all.
            EXPECT_EQ(ico.size(), set.side == 32 ? 2238 : (deep ? 1742 : 1566));
            const std::vector<QImage> decoded = BuiltinIconImages(name);
            ASSERT_EQ(decoded.size(), 1u);
            EXPECT_EQ(decoded[0].size(), QSize(set.side, set.side));
        }
    }
    // One past each set's count has no pictures.
    EXPECT_TRUE(BuiltinIconImages(u"icon86"_s).empty());
    EXPECT_TRUE(BuiltinIconImages(u"face97"_s).empty());
}

TEST(BuiltinPictures, NoTwoFacesAreAlike) {
    std::vector<QByteArray> seen;
    for (int n = 1; n <= 96; ++n) {
        const QByteArray ico = Resource(PictureTables::NumberedName(u"face", n));
        // Compares the whole file byte for byte against every earlier face.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), ico), 0) << "face" << n;
        seen.push_back(ico);
    }
}

// The JPEG markers up to the first frame header: baseline is SOF0, progressive SOF2.
struct JpegFrame {
    bool jfif = false;
    int frameMarker = 0;
    int width = 0;
    int height = 0;
    int components = 0;
};

// Walks the segments after the start-of-image marker; each length counts its own two bytes, so the
// next marker is 2 + length further on. It stops at the first frame header or at any byte that is
// not a marker, leaving the zeroed frame when none was found.
JpegFrame ReadJpegFrame(const QByteArray& jpeg) {
    JpegFrame frame;
    auto u8 = [&](qsizetype at) { return static_cast<quint8>(jpeg.at(at)); };
    auto be16 = [&](qsizetype at) { return qFromBigEndian<quint16>(jpeg.constData() + at); };
    if (jpeg.size() < 4 || u8(0) != 0xFF || u8(1) != 0xD8) {
        return frame;
    }
    qsizetype at = 2;
    while (at + 4 <= jpeg.size() && u8(at) == 0xFF) {
        const int marker = u8(at + 1);
        const qsizetype length = be16(at + 2);
        if (marker == 0xE0 && jpeg.mid(at + 4, 5) == QByteArray("JFIF\0", 5)) {
            frame.jfif = true;
        }
        // Frame headers are C0 to CF except C4, C8 and CC, which share that range but are other
        // segments; after the length come precision, then height, width and the component count.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
            marker != 0xCC) {
            frame.frameMarker = marker;
            frame.height = be16(at + 5);
            frame.width = be16(at + 7);
            frame.components = u8(at + 9);
            break;
        }
        at += 2 + length;
    }
    return frame;
}

TEST(BuiltinPictures, LogosAreBaselineJfifOf128Pixels) {
    for (int n = 1; n <= 25; ++n) {
        SCOPED_TRACE(n);
        const JpegFrame frame = ReadJpegFrame(Resource(PictureTables::NumberedName(u"logo", n)));
        EXPECT_TRUE(frame.jfif);
        // SOF0 with three components: a baseline colour JPEG.
        EXPECT_EQ(frame.frameMarker, 0xC0);
        EXPECT_EQ(frame.width, 128);
        EXPECT_EQ(frame.height, 128);
        EXPECT_EQ(frame.components, 3);
        const std::optional<QImage> logo = PictureTables::LoadLogo(n);
        ASSERT_TRUE(logo.has_value());
        EXPECT_EQ(logo->size(), QSize(128, 128));
    }
}

struct BitmapCase {
    QString name;
    QSize size;
    int bitsPerPixel;  // 0: any
};

TEST(BuiltinPictures, BitmapsHaveTheirSizes) {
    const BitmapCase cases[] = {
        {u"bg01"_s, {50, 50}, 8},        {u"bg02"_s, {100, 100}, 8},
        {u"SKINCAPBAR"_s, {240, 36}, 0}, {u"SKINCAPBTN"_s, {76, 20}, 0},
        {u"SKINBORDER"_s, {50, 10}, 0},  {u"BBOK"_s, {36, 18}, 0},
        {u"BBCANCEL"_s, {36, 18}, 0},
    };
    for (const BitmapCase& bitmap : cases) {
        SCOPED_TRACE(bitmap.name.toStdString());
        const QByteArray bmp = Resource(bitmap.name);
        // The 14-byte file header puts the info header at 14, so width is at 18, height at 22 and
        // bits per pixel at 28; a positive height is expected here.
        ASSERT_TRUE(bmp.startsWith("BM"));
        EXPECT_EQ(I32(bmp, 18), bitmap.size.width());
        EXPECT_EQ(I32(bmp, 22), bitmap.size.height());
        if (bitmap.bitsPerPixel != 0) {
            EXPECT_EQ(U16(bmp, 28), bitmap.bitsPerPixel);
        }
        const std::optional<QImage> image = BuiltinBitmap(bitmap.name);
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->size(), bitmap.size);
    }
}

TEST(BuiltinPictures, TrayPicturesAndMainIconHaveEverySize) {
    // Pairs of width and bit depth, sorted so the order of images in the file does not matter.
    auto sizes = [](const QString& name) {
        std::vector<std::pair<int, int>> found;
        for (const IconImage& image : IconDirectory(Resource(name))) {
            found.emplace_back(image.width, image.bitsPerPixel);
        }
        std::sort(found.begin(), found.end());
        return found;
    };
    using Sizes = std::vector<std::pair<int, int>>;
    EXPECT_EQ(sizes(u"sti1"_s), (Sizes{{16, 4}, {16, 8}}));
    EXPECT_EQ(sizes(u"sti2"_s), (Sizes{{16, 4}, {16, 8}}));
    EXPECT_EQ(sizes(u"MainIcon"_s), (Sizes{{16, 4}, {16, 8}, {32, 4}, {32, 8}, {48, 8}}));

    // The reader keeps the 256-colour image of each size.
    const std::vector<QImage> main = BuiltinIconImages(u"mainicon");
    // Five images in the file become three, one per width, in ascending order.
    ASSERT_EQ(main.size(), 3u);
    EXPECT_EQ(main[0].width(), 16);
    EXPECT_EQ(main[2].width(), 48);
    // The depth the Qt ICO reader recorded shows which of the two 16-pixel images was kept.
    EXPECT_EQ(main[0].text(u"_q_icoOrigDepth"_s), u"8"_s);
}

TEST(BuiltinResources, NamesMatchWithoutRegardToCase) {
    EXPECT_FALSE(Resource(u"ICON01"_s).isEmpty());
    EXPECT_EQ(Resource(u"ICON01"_s), Resource(u"icon01"_s));
    EXPECT_EQ(Resource(u"skincapbar"_s), Resource(u"SKINCAPBAR"_s));
    // Numbering begins at 1, so icon00 is absent rather than empty.
    EXPECT_FALSE(BuiltinResource(u"icon00").has_value());
}

TEST(BuiltinStrings, SkinStringsHaveTheirValues) {
    EXPECT_EQ(BuiltinString(1300), u"6299"_s);
    EXPECT_EQ(BuiltinString(1301), u"$00E9E9E9"_s);
    EXPECT_EQ(BuiltinString(1302), u"$00000000"_s);
    EXPECT_EQ(BuiltinString(1303), u"100"_s);
    EXPECT_EQ(BuiltinString(1304), u"100"_s);
    EXPECT_EQ(BuiltinString(1305), u"6"_s);
    EXPECT_EQ(BuiltinString(1306), u"$00704820"_s);
    // An id outside the table gives a null string.
    EXPECT_EQ(BuiltinString(1299), QString());
}

TEST(BuiltinBitmaps, GlyphBackgroundIsTheBottomLeftColour) {
    for (const QString& name : {u"BBOK"_s, u"BBCANCEL"_s}) {
        const QImage glyphs = BuiltinBitmap(name).value_or(QImage());
        ASSERT_FALSE(glyphs.isNull());
        // The glyphs are 36 by 18, so (0, 17) is the bottom-left pixel whose colour marks the
        // background; both top corners must match it and the centre must not.
        const QRgb key = glyphs.pixel(0, 17);
        EXPECT_EQ(glyphs.pixel(0, 0), key) << name.toStdString();
        EXPECT_EQ(glyphs.pixel(35, 0), key) << name.toStdString();
        EXPECT_NE(glyphs.pixel(9, 9), key) << name.toStdString() << " has a glyph in the middle";
    }
}

}  // namespace
}  // namespace lanchat

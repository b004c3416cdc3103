/*
 * Exercises the avatar and face tables, the logo loader and the JPEG decoder. One PictureTables is
 * shared by every fixture test, so what one test asks for is still held when the next runs.
 * Numbers outside the tables give null or no value, loaded pictures must match the built-in icons
 * and actually draw, and logos come back as separate copies.
 */
#include <gtest/gtest.h>

#include <QPainter>
#include <climits>

#include "resources/BuiltinImages.h"
#include "resources/BuiltinResource.h"
#include "resources/JpegDecoder.h"
#include "resources/PictureTables.h"

using namespace Qt::StringLiterals;

namespace lanchat {
namespace {

class PictureTablesTest : public ::testing::Test {
  protected:
    // Created before the first test of the suite and deleted after the last; no test replaces it.
    static void SetUpTestSuite() { tables_ = new PictureTables; }
    static void TearDownTestSuite() { delete tables_; }
    static PictureTables* tables_;
};
PictureTables* PictureTablesTest::tables_ = nullptr;

// Draws a picture onto a white square and counts the pixels it changed.
int DrawnPixels(const QImage& picture) {
    // An opaque canvas: transparent parts of the picture leave it white, and so do opaque white
    // pixels.
    QImage canvas(picture.size(), QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter(&canvas).drawImage(0, 0, picture);
    int changed = 0;
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            changed += canvas.pixel(x, y) != qRgb(255, 255, 255);
        }
    }
    return changed;
}

TEST_F(PictureTablesTest, NumbersOutsideTheTablesGiveNoPicture) {
    // qint64, so values at the ends of int's range are tried too.
    for (const qint64 number : {qint64{0}, qint64{-1}, qint64{INT_MIN}, qint64{INT_MAX}}) {
        EXPECT_EQ(tables_->Avatar(number), nullptr) << number;
        EXPECT_EQ(tables_->Face(number), nullptr) << number;
    }
    EXPECT_EQ(tables_->Avatar(86), nullptr);
    EXPECT_EQ(tables_->Face(97), nullptr);
    EXPECT_FALSE(PictureTables::LoadLogo(0).has_value());
    EXPECT_FALSE(PictureTables::LoadLogo(26).has_value());
}

TEST_F(PictureTablesTest, FirstAndLastPicturesLoadAndDraw) {
    const QImage* first = tables_->Avatar(1);
    ASSERT_NE(first, nullptr);
    // Converted to the table's format so that only the pixels are compared.
    EXPECT_EQ(*first, BuiltinIconImages(u"icon01").front().convertToFormat(first->format()));
    for (const QImage* picture :
         {first, tables_->Avatar(85), tables_->Face(1), tables_->Face(96)}) {
        ASSERT_NE(picture, nullptr);
        // More than a quarter of the area must differ from white, which a blank or fully
        // transparent picture fails.
        EXPECT_GT(DrawnPixels(*picture), picture->width() * picture->height() / 4);
    }
    EXPECT_EQ(tables_->Avatar(85)->size(), QSize(32, 32));
    EXPECT_EQ(tables_->Face(96)->size(), QSize(20, 20));
}

// Panes keep the address of a line's face: a picture decoded later must not move it.
TEST_F(PictureTablesTest, APictureStaysWhereItWasFirstFound) {
    const QImage* avatar = tables_->Avatar(40);
    const QImage* face = tables_->Face(40);
    // Asks for every number up to kFaceCount in both tables, so other pictures are requested after
    // 40 was found.
    for (qint64 number = 1; number <= PictureTables::kFaceCount; ++number) {
        tables_->Avatar(number);
        tables_->Face(number);
    }
    EXPECT_EQ(tables_->Avatar(40), avatar);
    EXPECT_EQ(tables_->Face(40), face);
}

TEST_F(PictureTablesTest, FacesHaveTransparentCornersWhateverTheirDepth) {
    // Both 256-colour faces and the 32-bit faces 22 and 24.
    for (const int number : {1, 22, 24, 27, 52}) {
        const QImage* face = tables_->Face(number);
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(qAlpha(face->pixel(0, 0)), 0) << "face " << number;
        EXPECT_EQ(qAlpha(face->pixel(19, 19)), 0) << "face " << number;
        EXPECT_EQ(qAlpha(face->pixel(10, 10)), 255) << "face " << number;
    }
}

TEST(Logos, EachRequestGivesAnIndependentPicture) {
    std::optional<QImage> first = PictureTables::LoadLogo(1);
    const std::optional<QImage> second = PictureTables::LoadLogo(1);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, *second);
    // Separate pixel buffers, so filling the first below leaves the second unchanged.
    EXPECT_NE(first->constBits(), second->constBits());
    first->fill(Qt::black);
    EXPECT_NE(*first, *second);
}

TEST(JpegDecoder, DamagedDataGivesNoPicture) {
    const QByteArray logo = BuiltinResource(u"logo01").value_or(QByteArray());
    ASSERT_TRUE(DecodeJpeg(logo).has_value());
    for (const qsizetype cut :
         {qsizetype{0}, qsizetype{2}, qsizetype{200}, logo.size() / 2, logo.size() - 2}) {
        EXPECT_FALSE(DecodeJpeg(logo.first(cut)).has_value()) << "cut at " << cut;
    }
    QByteArray scrambled = logo;
    // Sixty-four 0xFF bytes a third of the way in.
    for (qsizetype i = logo.size() / 3; i < logo.size() / 3 + 64; ++i) {
        scrambled[i] = static_cast<char>(0xFF);
    }
    EXPECT_FALSE(DecodeJpeg(scrambled).has_value());
    EXPECT_FALSE(DecodeJpeg("not a picture").has_value());
}

}  // namespace
}  // namespace lanchat

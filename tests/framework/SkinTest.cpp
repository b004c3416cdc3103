/*
 * Unit tests for the skin: the built-in values, the switch that turns it off, the parsing of
 * numbers and colours, where the caption, button and border strips land in a 532 by 406 window,
 * and which resize zone and cursor a point near the window edge gets. The strip tests filter the
 * output of SkinStrips by source picture and compare source x, width and target position.
 */
#include <gtest/gtest.h>

#include "framework/Skin.h"

using namespace Qt::StringLiterals;

namespace lanchat {
namespace {

// Loaded once and shared, because StripsOf matches strips by the address of a picture, so the test
// and SkinStrips must read the very same Skin object.
const Skin& BuiltinSkin() {
    static const Skin skin = Skin::Load({});
    return skin;
}

TEST(Skin, BuiltinValues) {
    const Skin& skin = BuiltinSkin();
    ASSERT_TRUE(skin.SkinEnabled);
    EXPECT_EQ(skin.CaptionLeft, 100);
    EXPECT_EQ(skin.CaptionRight, 100);
    EXPECT_EQ(skin.CaptionMiddle, 40);
    EXPECT_EQ(skin.CaptionHeight, 36);
    EXPECT_EQ(skin.ButtonWidth, 19);
    EXPECT_EQ(skin.ButtonHeight, 20);
    EXPECT_EQ(skin.TitleTop, 6);
    EXPECT_EQ(skin.TitleColor, QColor(32, 72, 112));
    EXPECT_EQ(skin.BorderWidth, 10);
    EXPECT_EQ(skin.BorderHeight, 10);
    EXPECT_EQ(skin.FaceColor, QColor(233, 233, 233));
    EXPECT_EQ(skin.FontColor, QColor(0, 0, 0));
}

TEST(Skin, NoSkinSwitchInAnyCase) {
    // The switch is taken with a "-" or "/" prefix in any letter case; a bare name, a doubled dash
    // or a longer word leaves the skin on.
    for (const QString& argument : {u"-NoSkin"_s, u"/noskin"_s, u"-NOSKIN"_s}) {
        EXPECT_FALSE(Skin::Load({u"lanchat"_s, argument}).SkinEnabled) << argument.toStdString();
    }
    for (const QString& argument : {u"NoSkin"_s, u"--NoSkin"_s, u"-NoSkins"_s}) {
        EXPECT_TRUE(Skin::Load({u"lanchat"_s, argument}).SkinEnabled) << argument.toStdString();
    }
}

TEST(Skin, IntegersAndColours) {
    EXPECT_EQ(Skin::SkinInteger(u"100"_s), 100);
    // A leading "$" means hex: 0x1F = 31.
    EXPECT_EQ(Skin::SkinInteger(u"$1F"_s), 31);
    // The lowest byte is red: 0x20 red, 0x48 green, 0x70 blue.
    EXPECT_EQ(Skin::SkinColor(u"$00704820"_s), QColor(0x20, 0x48, 0x70));
}

struct Placed {
    int sourceX;
    int width;
    int x;
    int y;
    bool operator==(const Placed&) const = default;
};

// Keeps only the strips cut from the given picture, in the order SkinStrips yields them.
std::vector<Placed> StripsOf(const QImage& picture, QSize window, bool fixedFrame, bool maximized) {
    std::vector<Placed> placed;
    for (const SkinStrip& strip : SkinStrips(BuiltinSkin(), window, fixedFrame, maximized)) {
        if (strip.picture == &picture) {
            placed.push_back({strip.sourceX, strip.width, strip.target.x(), strip.target.y()});
        }
    }
    return placed;
}

TEST(SkinStrips, CaptionBarCoversAnyWidthAndEndsWithTheRightPart) {
    const Skin& skin = BuiltinSkin();
    // 532 - 200 = 332 is not a multiple of 40: the right part covers the last piece's overhang.
    const std::vector<Placed> bar = StripsOf(skin.SkinCaptionBar, {532, 406}, false, false);
    ASSERT_EQ(bar.size(), 1u + 9u + 1u);
    EXPECT_EQ(bar.front(), (Placed{0, 100, 0, 0}));
    EXPECT_EQ(bar[1], (Placed{100, 40, 100, 0}));
    // The ninth middle piece starts at 100 + 8 * 40 = 420 and runs to 460, past 432 where the
    // right part (source x 140, just after the middle) begins at 532 - 100.
    EXPECT_EQ(bar[9], (Placed{100, 40, 420, 0}));
    EXPECT_EQ(bar.back(), (Placed{140, 100, 432, 0}));

    EXPECT_EQ(StripsOf(skin.SkinCaptionBar, {240, 46}, false, false).size(), 1u + 1u + 1u);
    // At 200 the left and right parts meet, so no middle piece is placed.
    EXPECT_EQ(StripsOf(skin.SkinCaptionBar, {200, 46}, false, false).size(), 2u);
}

TEST(SkinStrips, ButtonsFollowTheFrameAndTheWindowState) {
    const Skin& skin = BuiltinSkin();
    // Buttons sit at y 4, 19 apart, the last ending at 529.
    EXPECT_EQ(StripsOf(skin.SkinCaptionButtons, {532, 406}, false, false),
              (std::vector<Placed>{{57, 19, 472, 4}, {38, 19, 491, 4}, {0, 19, 510, 4}}));
    // Maximized changes only the middle button's source, from 38 to 19.
    EXPECT_EQ(StripsOf(skin.SkinCaptionButtons, {532, 406}, false, true)[1],
              (Placed{19, 19, 491, 4}));
    EXPECT_EQ(StripsOf(skin.SkinCaptionButtons, {532, 406}, true, false),
              (std::vector<Placed>{{0, 19, 510, 4}}));
}

TEST(SkinStrips, BordersRunDownBothSidesAndAlongTheBottom) {
    const Skin& skin = BuiltinSkin();
    const std::vector<Placed> border = StripsOf(skin.SkinBorder, {532, 406}, false, false);
    // (406 - 46) / 10 = 36 rows of side pieces, two each; then corners and (512/10 -> 52) bottoms.
    ASSERT_EQ(border.size(), 36u * 2 + 1 + 52 + 1);
    EXPECT_EQ(border[0], (Placed{0, 10, 0, 36}));
    EXPECT_EQ(border[1], (Placed{30, 10, 522, 36}));
    // The bottom row sits at 406 - 10 = 396: a corner from source 10, bottom pieces from 20, and
    // the right corner from 40 at 522.
    EXPECT_EQ(border[72], (Placed{10, 10, 0, 396}));
    EXPECT_EQ(border[73], (Placed{20, 10, 10, 396}));
    EXPECT_EQ(border.back(), (Placed{40, 10, 522, 396}));
}

struct ZoneCase {
    QPoint cursor;
    int sizeMode;
    Qt::CursorShape cursorShape;
};

TEST(SizeZones, OuterFivePixelsResize) {
    const QRect window(100, 100, 532, 406);  // right 632, bottom 506
    // Mode numbers by case: 1 left, 2 right, 3 top, 4 top-left, 5 top-right, 6 bottom, 7
    // bottom-left, 8 bottom-right, 0 none. A point 3 px inside an edge resizes; 7 px inside does
    // not.
    const ZoneCase cases[] = {
        {{103, 103}, 4, Qt::SizeFDiagCursor}, {{629, 503}, 8, Qt::SizeFDiagCursor},
        {{629, 103}, 5, Qt::SizeBDiagCursor}, {{103, 503}, 7, Qt::SizeBDiagCursor},
        {{103, 300}, 1, Qt::SizeHorCursor},   {{629, 300}, 2, Qt::SizeHorCursor},
        {{300, 103}, 3, Qt::SizeVerCursor},   {{300, 503}, 6, Qt::SizeVerCursor},
        {{107, 300}, 0, Qt::ArrowCursor},     {{107, 107}, 0, Qt::ArrowCursor},
    };
    for (const ZoneCase& c : cases) {
        const SizeZone zone = SizeZoneAt(window, c.cursor);
        EXPECT_EQ(zone.sizeMode, c.sizeMode) << c.cursor.x() << "," << c.cursor.y();
        EXPECT_EQ(zone.cursor, c.cursorShape) << c.cursor.x() << "," << c.cursor.y();
    }
    EXPECT_EQ(EdgesOf(8), Qt::BottomEdge | Qt::RightEdge);
    EXPECT_EQ(EdgesOf(0), Qt::Edges());
}

}  // namespace
}  // namespace lanchat

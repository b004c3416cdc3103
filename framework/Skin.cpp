/*
 * Reads the skin from built-in strings and bitmaps and turns it into drawing and hit-testing data
 * for skinned windows. Load decides whether the skin is on and only then derives piece sizes from
 * the bitmaps' widths. SkinStrips lays those pieces out for one window size, and SizeZoneAt with
 * EdgesOf maps a cursor near the frame to a SizeMode code and the edges it resizes.
 */
#include "framework/Skin.h"

#include "resources/BuiltinImages.h"
#include "resources/BuiltinStrings.h"

namespace lanchat {

namespace {

constexpr int kZone = 5;

QImage Bitmap(QStringView name) {
    return BuiltinBitmap(name).value_or(QImage());
}

// How many pieces of a given width it takes to cover a length; none for no length.
int PiecesFor(int length, int piece) {
    // Rounds up: a length of 25 with pieces of 10 takes 3.
    return piece <= 0 || length <= 0 ? 0 : (length + piece - 1) / piece;
}

}  // namespace

bool HasSwitch(const QStringList& arguments, QStringView name) {
    for (const QString& argument : arguments) {
        // sliced(1) drops the leading sign, so "-noskin" matches "NoSkin"; an empty argument fails
        // startsWith first.
        if ((argument.startsWith(u'-') || argument.startsWith(u'/')) &&
            QStringView(argument).sliced(1).compare(name, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

int Skin::SkinInteger(const QString& text) {
    bool ok = false;
    // "$1F" parses as hexadecimal 31 and "12" as decimal; text that fails to parse gives 0.
    const int value =
        text.startsWith(u'$') ? static_cast<int>(text.sliced(1).toUInt(&ok, 16)) : text.toInt(&ok);
    return ok ? value : 0;
}

QColor Skin::SkinColor(const QString& text) {
    const int value = SkinInteger(text);
    // The low byte is red: $0000FF gives pure red, $FF0000 pure blue.
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

Skin Skin::Load(const QStringList& arguments) {
    Skin skin;
    skin.SkinEnabled = BuiltinString(1300).compare(u"6299", Qt::CaseInsensitive) == 0 &&
                       !HasSwitch(arguments, u"NoSkin");
    if (!skin.SkinEnabled) {
        return skin;
    }
    skin.SkinCaptionBar = Bitmap(u"SKINCAPBAR");
    skin.CaptionLeft = SkinInteger(BuiltinString(1303));
    skin.CaptionRight = SkinInteger(BuiltinString(1304));
    skin.CaptionMiddle = skin.SkinCaptionBar.width() - skin.CaptionLeft - skin.CaptionRight;
    skin.CaptionHeight = skin.SkinCaptionBar.height();
    skin.SkinCaptionButtons = Bitmap(u"SKINCAPBTN");
    // Four equal buttons sit side by side in the bitmap, so each is a quarter of its width.
    skin.ButtonWidth = skin.SkinCaptionButtons.width() / 4;
    skin.ButtonHeight = skin.SkinCaptionButtons.height();
    skin.TitleTop = SkinInteger(BuiltinString(1305));
    skin.TitleColor = SkinColor(BuiltinString(1306));
    skin.SkinBorder = Bitmap(u"SKINBORDER");
    // Five equal pieces: left side, bottom-left corner, bottom edge, right side and bottom-right
    // corner, in the order SkinStrips takes them.
    skin.BorderWidth = skin.SkinBorder.width() / 5;
    skin.BorderHeight = skin.SkinBorder.height();
    skin.FaceColor = SkinColor(BuiltinString(1301));
    skin.FontColor = SkinColor(BuiltinString(1302));
    return skin;
}

std::vector<SkinStrip> SkinStrips(const Skin& skin, QSize window, bool fixedFrame, bool maximized) {
    const int cw = window.width();
    const int ch = window.height();
    std::vector<SkinStrip> strips;
    auto add = [&strips](const QImage& picture, int sourceX, int width, int x, int y) {
        strips.push_back({&picture, sourceX, width, QPoint(x, y)});
    };

    const QImage& bar = skin.SkinCaptionBar;
    add(bar, 0, skin.CaptionLeft, 0, 0);
    // With CaptionLeft 10, CaptionRight 10, CaptionMiddle 30 and a 100-pixel window, 80 pixels
    // need 3 middle pieces at x 10, 40 and 70; the last reaches 100, and the right end at 90
    // covers its overhang.
    const int middles = PiecesFor(cw - skin.CaptionLeft - skin.CaptionRight, skin.CaptionMiddle);
    for (int i = 0; i < middles; ++i) {
        add(bar, skin.CaptionLeft, skin.CaptionMiddle, skin.CaptionLeft + i * skin.CaptionMiddle,
            0);
    }
    // Drawn last, so it covers whatever the last middle piece overhangs.
    add(bar, skin.CaptionLeft + skin.CaptionMiddle, skin.CaptionRight, cw - skin.CaptionRight, 0);

    const QImage& buttons = skin.SkinCaptionButtons;
    const int bw = skin.ButtonWidth;
    if (!fixedFrame) {
        // Buttons sit 4 pixels down and 3 pixels in from the right, packed right to left with no
        // gaps.
        add(buttons, 3 * bw, bw, cw - 3 * bw - 3, 4);
        add(buttons, maximized ? bw : 2 * bw, bw, cw - 2 * bw - 3, 4);
    }
    add(buttons, 0, bw, cw - bw - 3, 4);

    const QImage& border = skin.SkinBorder;
    const int sw = skin.BorderWidth;
    const int sh = skin.BorderHeight;
    // Side pieces start under the caption and stop before the bottom row, which is drawn
    // separately.
    const int sides = PiecesFor(ch - skin.CaptionHeight - sh, sh);
    for (int i = 0; i < sides; ++i) {
        const int y = skin.CaptionHeight + i * sh;
        add(border, 0, sw, 0, y);
        add(border, 3 * sw, sw, cw - sw, y);
    }
    add(border, sw, sw, 0, ch - sh);
    // The bottom edge fills between the corners; its last piece may overhang, and the bottom-right
    // corner drawn after it covers that.
    const int bottoms = PiecesFor(cw - 2 * sw, sw);
    for (int i = 0; i < bottoms; ++i) {
        add(border, 2 * sw, sw, sw + i * sw, ch - sh);
    }
    add(border, 4 * sw, sw, cw - sw, ch - sh);
    return strips;
}

SizeZone SizeZoneAt(const QRect& window, const QPoint& cursor) {
    const int left = window.left();
    const int top = window.top();
    const int right = window.left() + window.width();
    const int bottom = window.top() + window.height();
    const int x = cursor.x();
    const int y = cursor.y();
    // Right and bottom are one past the window, so for a window from 0, 100 wide, x above 95
    // counts as near the right.
    const bool nearLeft = x < left + kZone;
    const bool nearRight = x > right - kZone;
    const bool nearTop = y < top + kZone;
    const bool nearBottom = y > bottom - kZone;
    // Corners are tested before single edges, so a cursor near two edges gets the diagonal zone.
    if (nearLeft && nearTop)
        return {4, Qt::SizeFDiagCursor};
    if (nearRight && nearBottom)
        return {8, Qt::SizeFDiagCursor};
    if (nearRight && nearTop)
        return {5, Qt::SizeBDiagCursor};
    if (nearLeft && nearBottom)
        return {7, Qt::SizeBDiagCursor};
    if (nearLeft)
        return {1, Qt::SizeHorCursor};
    if (nearRight)
        return {2, Qt::SizeHorCursor};
    if (nearTop)
        return {3, Qt::SizeVerCursor};
    if (nearBottom)
        return {6, Qt::SizeVerCursor};
    return {0, Qt::ArrowCursor};
}

Qt::Edges EdgesOf(int sizeMode) {
    switch (sizeMode) {
        case 1:
            return Qt::LeftEdge;
        case 2:
            return Qt::RightEdge;
        case 3:
            return Qt::TopEdge;
        case 4:
            return Qt::TopEdge | Qt::LeftEdge;
        case 5:
            return Qt::TopEdge | Qt::RightEdge;
        case 6:
            return Qt::BottomEdge;
        case 7:
            return Qt::BottomEdge | Qt::LeftEdge;
        case 8:
            return Qt::BottomEdge | Qt::RightEdge;
        default:
            return {};
    }
}

}  // namespace lanchat

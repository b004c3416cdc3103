#pragma once

// The program-wide bitmap skin: caption bar, caption buttons and border pictures, and the
// numbers and colours that go with them. Read once at start from the built-in resources.

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QStringList>
#include <Qt>
#include <vector>

namespace lanchat {

struct Skin {
    bool SkinEnabled = false;
    QImage SkinCaptionBar;
    int CaptionLeft = 0;
    int CaptionRight = 0;
    int CaptionMiddle = 0;
    int CaptionHeight = 0;
    QImage SkinCaptionButtons;
    int ButtonWidth = 0;
    int ButtonHeight = 0;
    int TitleTop = 0;
    QColor TitleColor;
    QImage SkinBorder;
    int BorderWidth = 0;
    int BorderHeight = 0;
    QColor FaceColor;
    QColor FontColor;

    // On when the marker string 1300 reads "6299" and no argument is "-NoSkin" or "/NoSkin"
    // in any letter case; the pictures are loaded only then.
    static Skin Load(const QStringList& arguments);

    // A program's own integer strings: decimal, or hexadecimal after "$".
    static int SkinInteger(const QString& text);
    // $00BBGGRR.
    static QColor SkinColor(const QString& text);
};

// True when an argument is the switch: "-" or "/" and the name, in any letter case.
bool HasSwitch(const QStringList& arguments, QStringView name);

// One piece of a skin picture drawn unscaled: the strip [sourceX, sourceX + width) at its
// full height, put at target.
struct SkinStrip {
    const QImage* picture;
    int sourceX;
    int width;
    QPoint target;
};

// Every strip a skinned window of this size shows, in drawing order: caption bar, caption
// buttons (not for a fixed frame; restore instead of maximise when maximised), sides,
// bottom corners and bottom edge.
std::vector<SkinStrip> SkinStrips(const Skin& skin, QSize window, bool fixedFrame, bool maximized);

// The resize zones of the outer 5 pixels of a window: the SizeMode code (0 none, 1 left,
// 2 right, 3 top, 4 top-left, 5 top-right, 6 bottom, 7 bottom-left, 8 bottom-right) and its
// cursor, for a cursor position in screen coordinates.
struct SizeZone {
    int sizeMode;
    Qt::CursorShape cursor;
};
SizeZone SizeZoneAt(const QRect& window, const QPoint& cursor);

// The window edges a SizeMode code resizes.
Qt::Edges EdgesOf(int sizeMode);

}  // namespace lanchat

// Renders every built-in picture at natural size and four times enlarged into one PNG,
// the way a person checks the artwork: contact_sheet OUTPUT.png

#include <QGuiApplication>
#include <QPainter>
#include <cstdio>

#include "resources/BuiltinImages.h"
#include "resources/PictureTables.h"

using namespace lanchat;
using namespace Qt::StringLiterals;

namespace {

// Sheet width in pixels; pictures wrap to new rows within it.
constexpr int kWidth = 1800;
constexpr int kGap = 6;
constexpr int kZoom = 4;

class Sheet {
  public:
    // The canvas height is fixed; Save crops it to the rows used. The painter stays open until
    // Save ends it.
    Sheet() : image_(kWidth, 5200, QImage::Format_RGB32), painter_(&image_) {
        image_.fill(QColor(200, 200, 200));
        painter_.setFont(QFont(u"sans"_s, 10));
    }

    void Heading(const QString& text) {
        // Closes the current row so the heading starts at the left.
        NewLine();
        y_ += 10;
        painter_.setPen(Qt::black);
        // 14 pixels down puts the text's baseline inside the 22 pixels the heading takes.
        painter_.drawText(kGap, y_ + 14, text);
        y_ += 22;
    }

    // Natural size on white, then the same enlarged, side by side, wrapping rows.
    void Picture(const QImage& picture, bool enlarged = true) {
        const QSize natural = picture.size();
        const QSize big = enlarged ? natural * kZoom : QSize(0, 0);
        // Room for the picture, its enlargement and three gaps; a 32×32 avatar takes 32 + 128 + 18
        // = 178 pixels, and without enlargement big is 0×0.
        const int needed = natural.width() + big.width() + 3 * kGap;
        // A picture that would overrun the right edge wraps to a new row first.
        if (x_ + needed > kWidth) {
            NewLine();
        }
        // White underneath so transparent pixels show against white rather than the grey canvas.
        painter_.fillRect(QRect(QPoint(x_, y_), natural), Qt::white);
        painter_.drawImage(x_, y_, picture);
        if (enlarged) {
            painter_.fillRect(QRect(QPoint(x_ + natural.width() + kGap, y_), big), Qt::white);
            painter_.drawImage(QRect(QPoint(x_ + natural.width() + kGap, y_), big), picture);
        }
        x_ += needed;
        // The row grows to the tallest picture in it, which NewLine then steps over.
        rowHeight_ = qMax(rowHeight_, qMax(natural.height(), big.height()));
    }

    // A tile repeated three by three, to show its seams.
    void Tiled(const QImage& tile) {
        QImage tiled(tile.size() * 3, QImage::Format_RGB32);
        // The temporary painter ends with its statement, so painting is done before the image is
        // added.
        QPainter(&tiled).drawTiledPixmap(tiled.rect(), QPixmap::fromImage(tile));
        Picture(tiled, false);
        // The picture added above was already drawn onto the sheet, so the text appears only on
        // the second copy.
        QPainter(&tiled).drawText(tiled.rect(), Qt::AlignCenter, u"聊天文字 Chat text"_s);
        Picture(tiled, false);
    }

    // A skinned window frame assembled from the skin bitmaps, as a form paints it.
    void MockWindow(int width, int height) {
        // A missing bitmap becomes a null image.
        const QImage bar = BuiltinBitmap(u"SKINCAPBAR").value_or(QImage());
        const QImage buttons = BuiltinBitmap(u"SKINCAPBTN").value_or(QImage());
        const QImage border = BuiltinBitmap(u"SKINBORDER").value_or(QImage());
        QImage window(width, height, QImage::Format_RGB32);
        window.fill(QColor(233, 233, 233));
        QPainter p(&window);
        // Copies the vertical slice of a strip image starting at sourceX, stripWidth wide and its
        // full height.
        auto strip = [&](const QImage& from, int sourceX, int stripWidth, int x, int y) {
            p.drawImage(QPoint(x, y), from, QRect(sourceX, 0, stripWidth, from.height()));
        };
        // Caption bar: 100-pixel left end, a 40-pixel middle repeated, and the right end from x
        // 140 of the source.
        strip(bar, 0, 100, 0, 0);
        for (int x = 100; x < width - 100; x += 40) {
            strip(bar, 100, 40, x, 0);
        }
        // Drawn after the loop so it covers the last middle slice where it overshoots: at width
        // 532 that slice spans 420 to 460 while the end starts at 432.
        strip(bar, 140, 100, width - 100, 0);
        // Three 19-pixel buttons from the button strip, 60, 41 and 22 pixels from the right edge.
        strip(buttons, 57, 19, width - 60, 4);
        strip(buttons, 38, 19, width - 41, 4);
        strip(buttons, 0, 19, width - 22, 4);
        // Side borders start below the caption at y 36, in 10-pixel steps, left from x 0 of the
        // border strip and right from x 30.
        for (int y = 36; y < height - 10; y += 10) {
            strip(border, 0, 10, 0, y);
            strip(border, 30, 10, width - 10, y);
        }
        // Bottom corners come from x 10 and x 40 of the strip and the bottom edge from x 20; the
        // right corner goes last to cover any overshoot.
        strip(border, 10, 10, 0, height - 10);
        for (int x = 10; x < width - 10; x += 10) {
            strip(border, 20, 10, x, height - 10);
        }
        strip(border, 40, 10, width - 10, height - 10);
        p.setPen(QColor(32, 72, 112));
        p.drawText(QRect(100, 6, width - 200, 16), Qt::AlignCenter, u"局域网聊天室 v1.3.8"_s);
        Picture(window, false);
    }

    bool Save(const QString& path) {
        // Closes the last row so y_ reaches below it; the painter is ended before the image is
        // copied.
        NewLine();
        painter_.end();
        return image_.copy(0, 0, kWidth, y_ + kGap).save(path);
    }

  private:
    void NewLine() {
        // A row holding nothing adds no height, so a heading after a new line leaves no blank row.
        if (x_ > kGap) {
            y_ += rowHeight_ + kGap;
        }
        x_ = kGap;
        rowHeight_ = 0;
    }

    QImage image_;
    QPainter painter_;
    int x_ = kGap;
    int y_ = kGap;
    int rowHeight_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    // Set before the application is created so the tool runs without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // The application exists before the argument check; a wrong count exits with 2.
    if (argc != 2) {
        std::fputs("usage: contact_sheet OUTPUT.png\n", stderr);
        return 2;
    }
    PictureTables tables;
    Sheet sheet;

    sheet.Heading(u"Avatars icon01-icon85"_s);
    for (int n = 1; n <= PictureTables::kAvatarCount; ++n) {
        // Avatars and faces that are missing are skipped.
        if (const QImage* avatar = tables.Avatar(n)) {
            sheet.Picture(*avatar);
        }
    }
    sheet.Heading(u"Faces face01-face96"_s);
    for (int n = 1; n <= PictureTables::kFaceCount; ++n) {
        if (const QImage* face = tables.Face(n)) {
            sheet.Picture(*face);
        }
    }
    sheet.Heading(u"Logos logo01-logo25"_s);
    for (int n = 1; n <= PictureTables::kLogoCount; ++n) {
        // Logos are added even when missing, as null images that take only their gaps.
        sheet.Picture(PictureTables::LoadLogo(n).value_or(QImage()), false);
    }
    sheet.Heading(u"Tiles bg01, bg02 (3x3)"_s);
    for (const QStringView tile : {u"bg01", u"bg02"}) {
        sheet.Tiled(BuiltinBitmap(tile).value_or(QImage()));
    }
    sheet.Heading(u"sti1, sti2, MainIcon"_s);
    for (const QStringView icon : {u"sti1", u"sti2", u"MainIcon"}) {
        // Each size an icon provides is shown.
        for (const QImage& image : BuiltinIconImages(icon)) {
            sheet.Picture(image);
        }
    }
    sheet.Heading(u"Skin: caption bar, buttons, border, glyphs, and a window of 532 x 240"_s);
    for (const QStringView bitmap :
         {u"SKINCAPBAR", u"SKINCAPBTN", u"SKINBORDER", u"BBOK", u"BBCANCEL"}) {
        sheet.Picture(BuiltinBitmap(bitmap).value_or(QImage()));
    }
    sheet.MockWindow(532, 240);
    sheet.MockWindow(287, 120);
    // Exits 0 when the PNG was written and 1 otherwise.
    return sheet.Save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}

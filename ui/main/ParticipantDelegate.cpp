/*
 * Paints a participant row of fixed height kParticipantRowHeight, and gives the row-drawing
 * helpers that paint itself uses. paint reads the peer record through PeerTable::RecordRole; a
 * null record is the entry for everyone, drawn with the program's 32 by 32 icon. For a participant
 * it draws the avatar, the blocked mark over it when blocked, and the two text lines, then the key
 * mark. The mark's width is taken off the row before the first line is fitted, so the name is
 * shortened rather than run under the mark.
 */
#include "ui/main/ParticipantDelegate.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include "chat/Cp936Text.h"
#include "chat/PeerTable.h"
#include "chat/ShownName.h"
#include "resources/BuiltinImages.h"

using namespace Qt::StringLiterals;

namespace lanchat {

namespace {

constexpr QSize kIconSize{32, 32};
constexpr QPoint kAvatarOffset{2, 2};
constexpr QPoint kBlockedMarkOffset{3, 3};
constexpr QPoint kEveryoneTextOffset{36, 12};
constexpr QPoint kFirstLineOffset{36, 6};
constexpr QPoint kSecondLineOffset{36, 20};
constexpr int kBlockedMarkCellHeight = 32;
// Between the first line's text and the key mark at its end.
constexpr int kKeyMarkGap = 2;

// The 32 by 32 picture of the program's icon; another size scaled when the icon lacks it.
QImage MainIcon32() {
    // An exact 32 by 32 image wins; otherwise the last image is scaled, and no images at all give
    // a null QImage.
    const std::vector<QImage> images = BuiltinIconImages(u"MainIcon");
    for (const QImage& image : images) {
        if (image.size() == kIconSize) {
            return image;
        }
    }
    return images.empty()
               ? QImage()
               : images.back().scaled(kIconSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// The font of the same face whose character cell is the given number of pixels high.
QFont WithCellHeight(QFont font, int cellHeight) {
    font.setPixelSize(cellHeight);
    // Asking for 32 pixels and measuring 37 sets 32 * 32 / 37 = 27; qMax keeps the size at least
    // 1, and a measured height of 0 leaves the font as set.
    const int measured = QFontMetrics(font).height();
    if (measured > 0 && measured != cellHeight) {
        font.setPixelSize(qMax(1, cellHeight * cellHeight / measured));
    }
    return font;
}

// The first line as it fits in width pixels: the name cut with "…" where needed, what
// follows it whole.
QString FittedFirstLine(const ParticipantLines& lines, const QFontMetrics& metrics, int width) {
    // Room never goes below 0; the text after the name is appended whole even when it alone is
    // wider than the row.
    const int room = qMax(0, width - metrics.horizontalAdvance(lines.afterName));
    return metrics.elidedText(lines.name, Qt::ElideRight, room) + lines.afterName;
}

}  // namespace

ParticipantLines LinesOf(const TChatUser& user, bool showMachineIds) {
    const QString nickname = DecodeCp936(ShownName(user.Nickname));
    const QString address = DecodeCp936(user.Address);
    if (showMachineIds) {
        return {nickname, u'[' + address + u']', DecodeCp936(user.MachineId)};
    }
    return {nickname, {}, address};
}

void DrawTextAt(QPainter& painter, QPoint topLeft, const QString& text) {
    // drawText takes a baseline, so the ascent moves the point from the cell's top to its
    // baseline.
    painter.drawText(QPointF(topLeft.x(), topLeft.y() + painter.fontMetrics().ascent()), text);
}

void DrawParticipantLines(QPainter& painter, QPoint origin, int rowWidth,
                          const ParticipantLines& lines) {
    DrawTextAt(painter, origin + kFirstLineOffset,
               FittedFirstLine(lines, painter.fontMetrics(), rowWidth - kFirstLineOffset.x()));
    DrawTextAt(painter, origin + kSecondLineOffset, lines.second);
}

KeyMarkLook LookOf(KeyMark mark) {
    switch (mark) {
        case KeyMark::None:
            return {};
        case KeyMark::Checked:
            return {u"✓"_s, QColor(0, 128, 0)};
        case KeyMark::Changed:
            return {u"！"_s, QColor(255, 0, 0)};
    }
    // Reached only for a value outside the listed enumerators.
    return {};
}

void DrawAvatar(QPainter& painter, const PictureTables& pictures, qint64 number, QPoint at) {
    // A null picture from the table draws nothing.
    if (const QImage* avatar = pictures.Avatar(number)) {
        painter.drawImage(at, *avatar);
    }
}

void DrawBlockedMark(QPainter& painter, QPoint topLeft) {
    // Font and pen go back on restore, so the row's text after the mark keeps its own font and
    // pen.
    painter.save();
    painter.setFont(WithCellHeight(painter.font(), kBlockedMarkCellHeight));
    // "×" is a full-width character in the program's own face; the stand-in faces draw it
    // narrow, so it is centred in the full-width cell to stay over the avatar's middle.
    const QString cross(QChar(0x00D7));
    const auto drawAt = [&](QPoint shift, const QColor& colour) {
        painter.setPen(colour);
        painter.drawText(
            QRect(topLeft + shift, QSize(kBlockedMarkCellHeight, kBlockedMarkCellHeight)),
            Qt::AlignHCenter | Qt::AlignTop, cross);
    };
    // Drawn in order: dark one pixel down, white one pixel up, then red on top, which covers the
    // middle of both and leaves only their edges showing.
    drawAt({0, 1}, QColor(128, 0, 0));
    drawAt({0, -1}, Qt::white);
    drawAt({0, 0}, Qt::red);
    painter.restore();
}

ParticipantDelegate::ParticipantDelegate(const PictureTables& pictures, QObject* parent)
    : QAbstractItemDelegate(parent), pictures_(pictures), mainIcon_(MainIcon32()) {}

void ParticipantDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    const QRect& rect = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    painter->save();
    painter->setFont(option.font);
    painter->fillRect(
        rect, selected ? QBrush(kSelectedBackground) : option.palette.brush(QPalette::Base));
    painter->setPen(selected ? QColor(kSelectedText) : option.palette.color(QPalette::Text));

    // A null record is entry 0.
    const auto* peer = index.data(PeerTable::RecordRole).value<const TChatUser*>();
    if (peer == nullptr) {
        painter->drawImage(rect.topLeft() + kAvatarOffset, mainIcon_);
        DrawTextAt(*painter, rect.topLeft() + kEveryoneTextOffset, u"所有人"_s);
    } else {
        DrawAvatar(*painter, pictures_, peer->IconIndex, rect.topLeft() + kAvatarOffset);
        if (peer->Blocked) {
            DrawBlockedMark(*painter, rect.topLeft() + kBlockedMarkOffset);
            // Set after DrawBlockedMark has restored the painter, so the greyed pen applies to the
            // text lines.
            painter->setPen(QColor(kBlockedText));
        }
        const KeyMarkLook mark =
            LookOf(trust_ != nullptr ? trust_->MarkOf(peer->Address) : KeyMark::None);
        QFont markFont = painter->font();
        markFont.setBold(true);
        // The width includes the gap: a 12-pixel mark reserves 14 pixels.
        const int markWidth =
            mark.text.isEmpty() ? 0
                                : QFontMetrics(markFont).horizontalAdvance(mark.text) + kKeyMarkGap;
        DrawParticipantLines(*painter, rect.topLeft(), rect.width() - markWidth,
                             LinesOf(*peer, showMachineIds_));
        if (markWidth > 0) {
            painter->setFont(markFont);
            painter->setPen(mark.colour);
            // The mark starts the gap after the reserved area's start and ends at the row's right
            // edge: in a row from x 0 to 199 with a 14-pixel reservation it starts at 188.
            DrawTextAt(*painter,
                       QPoint(rect.right() + 1 - markWidth + kKeyMarkGap,
                              rect.top() + kFirstLineOffset.y()),
                       mark.text);
        }
    }

    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        // Copies only the QStyleOption part of the view option into the focus option.
        focus.QStyleOption::operator=(option);
        focus.backgroundColor =
            selected ? QColor(kSelectedBackground) : option.palette.color(QPalette::Base);
        const QStyle* style =
            option.widget != nullptr ? option.widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, option.widget);
    }
    painter->restore();
}

// Width 0 because only the row height matters here.
QSize ParticipantDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // The list stretches every row to its width.
    return {0, kParticipantRowHeight};
}

}  // namespace lanchat

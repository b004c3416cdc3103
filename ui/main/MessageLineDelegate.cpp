/*
 * Sizes and paints rows whose model implements DrawnLines. Rows of any other model get an empty
 * size and no painting. sizeHint counts the wrapped body lines from the stored MessageBodyWrap, at
 * the viewport width less the body offset. paint lays the body out afresh at the row's width less
 * the same offset, so both wrap alike when the row spans the viewport.
 */
#include "ui/main/MessageLineDelegate.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QtMath>
#include <algorithm>

#include "chat/Cp936Text.h"

namespace lanchat {

namespace {

int PaneWidth(const QStyleOptionViewItem& option) {
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    // This is the viewport width when the option's widget is an item view; otherwise it is the
    // option rectangle's width.
    return view != nullptr ? view->viewport()->width() : option.rect.width();
}

int Advance(const PaneFont& font, const QString& text) {
    // Rounding up keeps the next piece of text from overlapping this one.
    return qCeil(font.metrics.horizontalAdvance(text));
}

// The label before the head, the head, and the label after it; that one stays whole within the
// line's width, over the end of a head too long for both.
void DrawHeadRow(QPainter* painter, const QRect& rect, const PaneFont& font, const QString& head,
                 const LineLabels& labels) {
    using Delegate = MessageLineDelegate;
    QPoint pen = rect.topLeft() + Delegate::kHeadOffset + QPoint(0, font.baseline);
    if (!labels.before.text.isEmpty()) {
        painter->setPen(labels.before.colour);
        painter->drawText(pen, labels.before.text);
        pen.rx() += Advance(font, labels.before.text) + Delegate::kLabelGap;
    }
    painter->setPen(Delegate::kHeadColour);
    if (labels.after.text.isEmpty()) {
        painter->drawText(pen, head);
        return;
    }
    const int afterWidth = Advance(font, labels.after.text);
    // The after-label normally follows the head and a gap, but it is pulled left to end inside the
    // rectangle, never left of the head's start. Example: rect 0..299, pen 3, head 250, label 40:
    // min(259, 257) = 257.
    const int afterX =
        std::max(pen.x(), std::min(pen.x() + Advance(font, head) + Delegate::kLabelGap,
                                   rect.right() + 1 - Delegate::kHeadOffset.x() - afterWidth));
    painter->save();
    // The head is cut a gap short of the label, so a long head never runs under it.
    painter->setClipRect(
        QRect(rect.left(), rect.top(), afterX - Delegate::kLabelGap - rect.left(), rect.height()),
        Qt::IntersectClip);
    painter->drawText(pen, head);
    painter->restore();
    painter->setPen(labels.after.colour);
    painter->drawText(QPoint(afterX, pen.y()), labels.after.text);
}

}  // namespace

QSize MessageLineDelegate::sizeHint(const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    const auto* model = dynamic_cast<const DrawnLines*>(index.model());
    if (model == nullptr) {
        return {};
    }
    const int bodyLines =
        model->BodyWrap(index.row()).LineCount(PaneWidth(option) - kBodyOffset.x());
    // Width is left to the view. With pitch 12, three body lines give 60 pixels, and one line
    // gives 36, raised to the minimum 40.
    return {0, std::max(kMinimumHeight, bodyLines * model->Font().pitch + kBodyMargin)};
}

void MessageLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    const auto* model = dynamic_cast<const DrawnLines*>(index.model());
    if (model == nullptr) {
        return;
    }
    const int row = index.row();
    const PaneFont& font = model->Font();
    const QRect& rect = option.rect;
    painter->save();
    painter->setClipRect(rect, Qt::IntersectClip);

    // The outline is painted with the pane's background brush; a tile ignores the colour,
    // so only the plain look shows the selection's green outline.
    if (option.state.testFlag(QStyle::State_Selected) &&
        option.palette.base().style() == Qt::SolidPattern) {
        painter->setPen(kSelectedOutline);
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(rect.adjusted(0, 0, -1, -1));
    }

    painter->setFont(font.font);
    // The head arrives in code page 936 and is decoded for drawing.
    DrawHeadRow(painter, rect, font, DecodeCp936(model->Head(row)), model->Labels(row));

    if (const QImage* face = model->Face(row)) {
        painter->drawImage(rect.topLeft() + kFaceOffset, *face);
    }

    painter->setPen(kBodyColour);
    // The body is drawn with the blue pen, starting at the body offset within the row.
    model->BodyLayout(row).Draw(painter, rect.adjusted(kBodyOffset.x(), kBodyOffset.y(), 0, 0),
                                font);

    if (option.state.testFlag(QStyle::State_HasFocus) && option.widget != nullptr) {
        QStyleOptionFocusRect focus;
        // The focus option takes the item's state, rectangle and palette, then gets the pane's
        // base colour as its background.
        focus.QStyleOption::operator=(option);
        focus.backgroundColor = option.palette.base().color();
        option.widget->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter,
                                              option.widget);
    }
    painter->restore();
}

}  // namespace lanchat

#include "ui/main/MessageLineDelegate.h"

#include <QAbstractItemView>
#include <QPainter>

#include "chat/Cp936Text.h"

namespace lanchat {

namespace {

int PaneWidth(const QStyleOptionViewItem& option) {
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    return view != nullptr ? view->viewport()->width() : option.rect.width();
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
    painter->setPen(kHeadColour);
    painter->drawText(rect.topLeft() + kHeadOffset + QPoint(0, font.baseline),
                      DecodeCp936(model->Head(row)));

    if (const QImage* face = model->Face(row)) {
        painter->drawImage(rect.topLeft() + kFaceOffset, *face);
    }

    painter->setPen(kBodyColour);
    model->BodyLayout(row).Draw(painter, rect.adjusted(kBodyOffset.x(), kBodyOffset.y(), 0, 0),
                                font);

    if (option.state.testFlag(QStyle::State_HasFocus) && option.widget != nullptr) {
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(option);
        focus.backgroundColor = option.palette.base().color();
        option.widget->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter,
                                              option.widget);
    }
    painter->restore();
}

}  // namespace lanchat

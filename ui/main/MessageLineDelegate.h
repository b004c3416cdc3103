#pragma once

// Measures and draws the lines of both message panes: the head in teal at the top, the
// face picture below its start, the wrapped body in blue beside the face. Nothing fills a
// line's rectangle, so the pane's background, plain or tiled, shows through.

#include <QAbstractItemDelegate>
#include <QColor>
#include <QPoint>

namespace lanchat {

class MessageLineDelegate : public QAbstractItemDelegate {
    Q_OBJECT

  public:
    static constexpr QPoint kHeadOffset{3, 4};
    static constexpr QPoint kFaceOffset{8, 17};
    static constexpr QPoint kBodyOffset{32, 20};
    // A line is as high as its wrapped body plus this, and never lower than kMinimumHeight.
    static constexpr int kBodyMargin = 24;
    static constexpr int kMinimumHeight = 40;

    static constexpr QColor kHeadColour{0, 128, 128};
    static constexpr QColor kBodyColour{0, 0, 255};
    static constexpr QColor kSelectedOutline{192, 220, 192};

    using QAbstractItemDelegate::QAbstractItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    // The width the line has in the pane is the pane's inner width.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace lanchat

#pragma once

// Measures and draws the lines of both message panes (and of the history's results): the head in
// teal at the top between its labels, the face picture below its start, the wrapped body in blue
// beside the face. Nothing fills a line's rectangle, so the pane's background, plain or tiled,
// shows through.

#include <QAbstractItemDelegate>
#include <QByteArrayView>
#include <QColor>
#include <QImage>
#include <QPoint>

#include "ui/main/LineLabels.h"
#include "ui/main/MessageBodyLayout.h"

namespace lanchat {

// The lines a delegate draws, by row: a pane's lines, or lines found in the history.
class DrawnLines {
  public:
    virtual const PaneFont& Font() const = 0;
    // The text before the body, in code page 936.
    virtual QByteArrayView Head(int row) const = 0;
    // The face picture, or none.
    virtual const QImage* Face(int row) const = 0;
    virtual const MessageBodyWrap& BodyWrap(int row) const = 0;
    // The body laid out for drawing; made afresh on each call.
    virtual MessageBodyLayout BodyLayout(int row) const = 0;
    // What the head row shows before and after the head; none unless the lines carry marks.
    virtual LineLabels Labels(int /*row*/) const { return {}; }

  protected:
    ~DrawnLines() = default;
};

class MessageLineDelegate : public QAbstractItemDelegate {
    Q_OBJECT

  public:
    static constexpr QPoint kHeadOffset{3, 4};
    static constexpr QPoint kFaceOffset{8, 17};
    static constexpr QPoint kBodyOffset{32, 20};
    // A line is as high as its wrapped body plus this, and never lower than kMinimumHeight.
    static constexpr int kBodyMargin = 24;
    static constexpr int kMinimumHeight = 40;
    // Between a label and the head.
    static constexpr int kLabelGap = 6;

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

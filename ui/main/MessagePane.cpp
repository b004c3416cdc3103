/*
 * Lays out rows of differing height itself: bottoms_ is a running sum of the heights the
 * delegate's sizeHint gives, one entry per model row. doItemsLayout measures every row;
 * rowsInserted measures only the new rows and shifts the later bottoms; RowsRemoved, fed by the
 * model's rowsRemoved signal, takes the removed heights off. Top, RowAt and RowsRect convert
 * between pane coordinates and viewport coordinates by subtracting or adding the scroll bar value,
 * and visualRect, indexAt, selection, cursor moves and painting all go through them. bottoms_ must
 * hold one entry per model row before any of these run.
 */
#include "ui/main/MessagePane.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

#include "framework/ChineseFont.h"
#include "ui/main/MessageLineDelegate.h"
#include "ui/main/MessageLineModel.h"

namespace lanchat {

MessagePane::MessagePane(const PictureTables& pictures, QWidget* parent)
    : QAbstractItemView(parent),
      pictures_(pictures),
      model_(new MessageLineModel(SongTi12(), this)) {
    setFont(SongTi12());
    setModel(model_);
    setItemDelegate(new MessageLineDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(MessageLineDelegate::kMinimumHeight / 2);
    // QAbstractItemView offers only a virtual for rows about to be removed; bottoms_ is trimmed
    // once the model has already erased them.
    connect(model_, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex&, int first, int last) { RowsRemoved(first, last); });
    connect(this, &QAbstractItemView::doubleClicked, this, &MessagePane::lstMsgDblClick);
}

void MessagePane::AddChatLine(qint32 faceIndex, const QByteArray& line) {
    // A one-element span over the argument itself.
    AddChatLines(faceIndex, {&line, 1});
}

void MessagePane::AddChatLines(qint32 faceIndex, std::span<const QByteArray> lines) {
    AddLines(faceIndex, lines, {});
}

void MessagePane::AddMarkedLine(qint32 faceIndex, const QByteArray& line, const LineMarks& marks) {
    AddLines(faceIndex, {&line, 1}, marks);
}

void MessagePane::SetOwnLineState(quint64 id, OwnLineState state, const QString& reason) {
    model_->SetOwnLineState(id, state, reason);
}

void MessagePane::AddLines(qint32 faceIndex, std::span<const QByteArray> lines,
                           const LineMarks& marks) {
    if (lines.empty()) {
        return;
    }
    model_->Append(lines, pictures_.Face(faceIndex), marks);
    // Append's endInsertRows has already run rowsInserted, so the new last row has a bottom and
    // scrollTo can find its rectangle.
    const QModelIndex added = model_->index(model_->rowCount() - 1);
    setCurrentIndex(added);
    scrollTo(added);
}

void MessagePane::SetBackgroundTile(const QImage* tile) {
    QPalette colours = palette();
    // A null tile restores the default palette's base brush.
    colours.setBrush(QPalette::Base, tile != nullptr ? QBrush(*tile) : QPalette().base());
    setPalette(colours);
}

int MessagePane::LineCount() const {
    return model_->rowCount();
}

std::size_t MessagePane::LayoutBytes() const {
    return model_->WrapBytes();
}

QRect MessagePane::visualRect(const QModelIndex& index) const {
    // A row without a bottom yet gets a null rectangle, and scrollTo then leaves the scroll
    // position alone.
    if (!index.isValid() || index.row() >= std::ssize(bottoms_)) {
        return {};
    }
    return RowsRect(index.row(), index.row());
}

void MessagePane::scrollTo(const QModelIndex& index, ScrollHint hint) {
    const QRect line = visualRect(index);
    if (line.isNull()) {
        return;
    }
    const int height = viewport()->height();
    int offset = verticalOffset();
    // The line rectangle is in viewport coordinates, so adding its top to the offset gives its
    // pane top: at offset 100 a line at pane 300 has top 200, and PositionAtTop scrolls to 300.
    switch (hint) {
        case PositionAtTop:
            offset += line.top();
            break;
        case PositionAtBottom:
            offset += line.bottom() + 1 - height;
            break;
        case PositionAtCenter:
            offset += line.center().y() - height / 2;
            break;
        case EnsureVisible:
            // A line above the view, or one taller than it, is aligned at its top; one reaching
            // below is aligned at its bottom; a fully visible line leaves the offset unchanged.
            // The +1 is needed because QRect's bottom is top + height - 1.
            if (line.top() < 0 || line.height() > height) {
                offset += line.top();
            } else if (line.bottom() >= height) {
                offset += line.bottom() + 1 - height;
            }
            break;
    }
    // The scroll bar clamps the value to the range updateGeometries set.
    verticalScrollBar()->setValue(offset);
}

QModelIndex MessagePane::indexAt(const QPoint& point) const {
    const int row = RowAt(point.y() + verticalOffset());
    return row < 0 ? QModelIndex() : model_->index(row);
}

void MessagePane::doItemsLayout() {
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // Heights 20, 30 and 25 give bottoms 20, 50 and 75.
    bottoms_.resize(model_->rowCount());
    int bottom = 0;
    for (int row = 0; row < std::ssize(bottoms_); ++row) {
        bottom += LineHeight(option, row);
        bottoms_[row] = bottom;
    }
    // Remembered so that resizeEvent re-measures only when the width changes.
    laidOutWidth_ = viewport()->width();
    QAbstractItemView::doItemsLayout();
}

QModelIndex MessagePane::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
    const int count = LineCount();
    if (count == 0) {
        return {};
    }
    const QModelIndex current = currentIndex();
    // Without a current row, moves count from row 0.
    int row = current.isValid() ? current.row() : 0;
    switch (action) {
        case MoveUp:
        case MovePrevious:
            --row;
            break;
        case MoveDown:
        case MoveNext:
            ++row;
            break;
        case MoveHome:
            row = 0;
            break;
        case MoveEnd:
            row = count - 1;
            break;
        case MovePageUp:
            // The row a viewport height above the current row's top, or row 0 when that point lies
            // above the first line.
            row = RowAt(std::max(Top(row) - viewport()->height(), 0));
            break;
        case MovePageDown:
            row = RowAt(Top(row) + viewport()->height());
            // Past the last line RowAt gives -1, which becomes the last row.
            if (row < 0) {
                row = count - 1;
            }
            break;
        case MoveLeft:
        case MoveRight:
            return current;
    }
    // The clamp turns a move up from row 0, or down from the last row, into the same row.
    return model_->index(std::clamp(row, 0, count - 1));
}

int MessagePane::horizontalOffset() const {
    return 0;
}

int MessagePane::verticalOffset() const {
    return verticalScrollBar()->value();
}

bool MessagePane::isIndexHidden(const QModelIndex&) const {
    return false;
}

void MessagePane::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
    // The rectangle is turned into pane coordinates; if either end lies outside every line, an
    // empty selection is passed with the command.
    const QRect area = rect.normalized().translated(0, verticalOffset());
    const int first = RowAt(area.top());
    const int last = RowAt(area.bottom());
    QItemSelection selection;
    if (first >= 0 && last >= 0) {
        selection.select(model_->index(first), model_->index(last));
    }
    selectionModel()->select(selection, command);
}

QRegion MessagePane::visualRegionForSelection(const QItemSelection& selection) const {
    QRegion region;
    for (const QItemSelectionRange& range : selection) {
        // Ranges reaching rows not yet measured add nothing.
        if (range.isValid() && range.bottom() < std::ssize(bottoms_)) {
            region += RowsRect(range.top(), range.bottom());
        }
    }
    return region;
}

void MessagePane::updateGeometries() {
    verticalScrollBar()->setPageStep(viewport()->height());
    // 1000 pixels of lines in a 400-pixel viewport give the range 0 to 600; shorter content gives
    // 0 to 0.
    verticalScrollBar()->setRange(0, std::max(0, TotalHeight() - viewport()->height()));
    QAbstractItemView::updateGeometries();
}

void MessagePane::rowsInserted(const QModelIndex& parent, int start, int end) {
    QAbstractItemView::rowsInserted(parent, start, end);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // Top(start) still reads the bottom of the row before the new ones, so the new bottoms start
    // from it; later bottoms then move down by the inserted height, e.g. two new rows of 20 push
    // every later bottom down 40.
    bottoms_.insert(bottoms_.begin() + start, end - start + 1, 0);
    int bottom = Top(start);
    for (int row = start; row <= end; ++row) {
        bottom += LineHeight(option, row);
        bottoms_[row] = bottom;
    }
    const int grown = bottom - Top(start);
    for (auto later = bottoms_.begin() + end + 1; later != bottoms_.end(); ++later) {
        *later += grown;
    }
    updateGeometries();
    viewport()->update();
}

void MessagePane::RowsRemoved(int first, int last) {
    // Taken before the erase: if row 9 ends at 250 and rows 0 to 9 go, every later bottom drops by
    // 250.
    const int shrunk = bottoms_[last] - Top(first);
    bottoms_.erase(bottoms_.begin() + first, bottoms_.begin() + last + 1);
    for (auto later = bottoms_.begin() + first; later != bottoms_.end(); ++later) {
        *later -= shrunk;
    }
    updateGeometries();
    viewport()->update();
}

void MessagePane::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QStyle::State state = option.state;
    const QModelIndex current = currentIndex();
    const QRect area = event->rect();
    const int offset = verticalOffset();
    // Starts at the row under the dirty rectangle's top and stops once a row begins below its
    // bottom; a rectangle below the last line gives -1 and paints nothing.
    for (int row = RowAt(area.top() + offset);
         row >= 0 && row < std::ssize(bottoms_) && Top(row) - offset <= area.bottom(); ++row) {
        const QModelIndex index = model_->index(row);
        option.rect = RowsRect(row, row);
        // Reset for each row so one row's selected or focus flag does not carry to the next.
        option.state = state;
        if (selectionModel()->isSelected(index)) {
            option.state |= QStyle::State_Selected;
        }
        if (hasFocus() && index == current) {
            option.state |= QStyle::State_HasFocus;
        }
        itemDelegate()->paint(&painter, option, index);
    }
}

void MessagePane::resizeEvent(QResizeEvent* event) {
    QAbstractItemView::resizeEvent(event);
    // Every line is measured again at the new width; the selected line stays in view.
    if (viewport()->width() != laidOutWidth_) {
        doItemsLayout();
        scrollTo(currentIndex());
    }
}

void MessagePane::changeEvent(QEvent* event) {
    QAbstractItemView::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        model_->SetFont(font());
    }
}

int MessagePane::LineHeight(const QStyleOptionViewItem& option, int row) const {
    // The height is the delegate's size hint at the pane's current options.
    return itemDelegate()->sizeHint(option, model_->index(row)).height();
}

int MessagePane::RowAt(int y) const {
    if (y < 0 || y >= TotalHeight()) {
        return -1;
    }
    // The first bottom greater than y: with bottoms 20, 50, 75, y 19 is row 0 and y 20 is row 1,
    // since a bottom is the pane coordinate just below its line.
    return int(std::upper_bound(bottoms_.begin(), bottoms_.end(), y) - bottoms_.begin());
}

QRect MessagePane::RowsRect(int first, int last) const {
    // Spans the whole viewport width, from the first row's top to the last row's bottom, minus the
    // scroll offset.
    return {0, Top(first) - verticalOffset(), viewport()->width(), bottoms_[last] - Top(first)};
}

void MessagePane::lstMsgDblClick(const QModelIndex& index) {
    // The display role gives the decoded body, so that is what the clipboard gets.
    QGuiApplication::clipboard()->setText(index.data(Qt::DisplayRole).toString());
}

}  // namespace lanchat

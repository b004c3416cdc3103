#pragma once

// One message pane of the chat area: a list of chat lines of varying height, each drawn
// with its face picture. A new line is selected and scrolled into view; a double click
// copies a line's body to the clipboard.
//
// The pane keeps the bottom edge of every line itself, so that an append measures only
// the new line and a width change measures each line once (QListView lays every row out
// again on each insertion).

#include <QAbstractItemView>
#include <QByteArray>
#include <QImage>
#include <span>
#include <vector>

#include "chat/ChatRoomWindow.h"
#include "resources/PictureTables.h"

namespace lanchat {

class MessageLineModel;

class MessagePane : public QAbstractItemView {
    Q_OBJECT

  public:
    explicit MessagePane(const PictureTables& pictures, QWidget* parent = nullptr);

    // Line is a chat line text in code page 936: head, carriage return, body. A face
    // number outside the face table stores the line without a picture.
    void AddChatLine(qint32 faceIndex, const QByteArray& line);
    // Lines with one face at once: one insertion, the last of them selected.
    void AddChatLines(qint32 faceIndex, std::span<const QByteArray> lines);
    // A line shown with its marks: sealed, suspect, or one of the user's own followed lines.
    void AddMarkedLine(qint32 faceIndex, const QByteArray& line, const LineMarks& marks);
    // The user's own line with that id shows where it stands now; nothing when the pane no
    // longer holds it.
    void SetOwnLineState(quint64 id, OwnLineState state, const QString& reason);

    // The pane's background: the tile repeated, or the plain window colour for none.
    void SetBackgroundTile(const QImage* tile);

    int LineCount() const;
    // The memory the pane keeps to lay its lines out: their break points, a few bytes for each
    // place where a body may wrap; the text to draw is laid out anew when a line is drawn.
    std::size_t LayoutBytes() const;

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    // Measures every line at the pane's width.
    void doItemsLayout() override;

  protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void AddLines(qint32 faceIndex, std::span<const QByteArray> lines, const LineMarks& marks);
    int LineHeight(const QStyleOptionViewItem& option, int row) const;
    void RowsRemoved(int first, int last);
    // Pane coordinates: from the top of the first line, not scrolled.
    int Top(int row) const { return row == 0 ? 0 : bottoms_[row - 1]; }
    int TotalHeight() const { return bottoms_.empty() ? 0 : bottoms_.back(); }
    // The row at that height, or -1 below the last line.
    int RowAt(int y) const;
    QRect RowsRect(int first, int last) const;

    void lstMsgDblClick(const QModelIndex& index);

    const PictureTables& pictures_;
    MessageLineModel* model_;
    std::vector<int> bottoms_;  // per row, the pane coordinate just below the line
    int laidOutWidth_ = -1;
};

}  // namespace lanchat

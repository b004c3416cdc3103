#pragma once

// The lines of one message pane, oldest first: each a chat line text (head, carriage
// return, body, in code page 936) with its face picture, the break points of its body and,
// for a sealed or suspect line, its marks and where it stands.

#include <QAbstractListModel>
#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <deque>
#include <memory>
#include <span>

#include "chat/ChatRoomWindow.h"
#include "ui/main/MessageLineDelegate.h"

namespace lanchat {

class MessageLineModel : public QAbstractListModel, public DrawnLines {
    Q_OBJECT

  public:
    static constexpr int kLineLimit = 3000;

    explicit MessageLineModel(const QFont& font, QObject* parent = nullptr);

    // Appends lines with one face; when the pane would hold more than kLineLimit lines the
    // oldest go first, in one removal, and lines that would go at once are never laid out.
    // The face picture belongs to the picture table and may be none; the marks are every
    // line's.
    void Append(std::span<const QByteArray> lines, const QImage* face, const LineMarks& marks = {});
    // The state of the user's own line with that id, if the pane still holds it. Its height
    // stays: the state is written in the head row.
    void SetOwnLineState(quint64 id, OwnLineState state, const QString& reason);

    // Lays every body out again for another font.
    void SetFont(const QFont& font);
    const PaneFont& Font() const override { return font_; }

    // The text before the first carriage return; empty when there is none.
    QByteArrayView Head(int row) const override;
    const QImage* Face(int row) const override { return lines_[row].face; }
    const MessageBodyWrap& BodyWrap(int row) const override { return lines_[row].wrap; }
    MessageBodyLayout BodyLayout(int row) const override;
    LineLabels Labels(int row) const override;
    // The memory the break points of all lines take.
    std::size_t WrapBytes() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    // The display text is the body as the clipboard gets it: "&" and carriage returns
    // are kept as they are.
    QVariant data(const QModelIndex& index, int role) const override;

  private:
    // Kept only for lines with a mark: most lines are plain.
    struct Marked {
        LineMarks marks;
        OwnLineState state = OwnLineState::Sending;
        QString reason = {};
    };
    struct Line {
        QByteArray text;
        const QImage* face;
        MessageBodyWrap wrap;
        std::unique_ptr<Marked> marked;
    };

    PaneFont font_;
    std::deque<Line> lines_;
};

}  // namespace lanchat

/*
 * Keeps the lines of one message pane in a deque that never grows past kLineLimit. Each line holds
 * its raw text, a borrowed face pointer, the stored wrap of its body and, only when marked, a
 * heap-allocated Marked record. Append removes the oldest rows in one step before one insertion,
 * so a view sees at most one rowsRemoved and one rowsInserted per call. Only the wrap is stored:
 * the body is decoded from code page 936 again by Append, SetFont, BodyLayout and data on each
 * call.
 */
#include "ui/main/MessageLineModel.h"

#include "chat/Cp936Text.h"

namespace lanchat {

namespace {

// A chat line text is split at its first carriage return; without one, all of it is body.
QByteArrayView BodyOf(QByteArrayView text) {
    // For "ab\rcd" the carriage return is at 2, so the body is "cd"; any later carriage returns
    // stay in the body.
    const qsizetype cr = text.indexOf('\r');
    return cr < 0 ? text : text.sliced(cr + 1);
}

}  // namespace

MessageLineModel::MessageLineModel(const QFont& font, QObject* parent)
    : QAbstractListModel(parent), font_(font) {}

void MessageLineModel::Append(std::span<const QByteArray> lines, const QImage* face,
                              const LineMarks& marks) {
    if (std::ssize(lines) > kLineLimit) {
        lines = lines.last(kLineLimit);
    }
    // With 2990 lines held and 20 arriving, excess is 10: rows 0 to 9 go before the 20 are
    // appended, leaving exactly kLineLimit.
    const int excess = int(std::ssize(lines_) + std::ssize(lines)) - kLineLimit;
    if (excess > 0) {
        beginRemoveRows({}, 0, excess - 1);
        lines_.erase(lines_.begin(), lines_.begin() + excess);
        endRemoveRows();
    }
    // Reached with an empty span; the excess was then at most zero, so nothing was removed either.
    if (lines.empty()) {
        return;
    }
    const int first = int(std::ssize(lines_));
    beginInsertRows({}, first, first + int(std::ssize(lines)) - 1);
    // Default marks mean a plain line: it gets no Marked, so Labels returns none and
    // SetOwnLineState cannot find it.
    const bool marked = marks != LineMarks{};
    for (const QByteArray& line : lines) {
        lines_.push_back({line, face, MessageBodyLayout(DecodeCp936(BodyOf(line)), font_).Wrap(),
                          marked ? std::make_unique<Marked>(Marked{.marks = marks}) : nullptr});
    }
    endInsertRows();
}

void MessageLineModel::SetOwnLineState(quint64 id, OwnLineState state, const QString& reason) {
    // Id 0 is a line that is not followed; Labels uses the same test.
    if (id == 0) {
        return;
    }
    // The line is most likely among the newest.
    for (int row = int(std::ssize(lines_)) - 1; row >= 0; --row) {
        Marked* marked = lines_[row].marked.get();
        if (marked != nullptr && marked->marks.ownLineId == id) {
            marked->state = state;
            marked->reason = reason;
            emit dataChanged(index(row), index(row));
            return;
        }
    }
}

void MessageLineModel::SetFont(const QFont& font) {
    if (font == font_.font) {
        return;
    }
    // Every row's wrap changes but the row count does not, so a layout change is announced rather
    // than rows removed and inserted.
    emit layoutAboutToBeChanged();
    font_ = PaneFont(font);
    for (Line& line : lines_) {
        line.wrap = MessageBodyLayout(DecodeCp936(BodyOf(line.text)), font_).Wrap();
    }
    emit layoutChanged();
}

QByteArrayView MessageLineModel::Head(int row) const {
    const QByteArray& text = lines_[row].text;
    // indexOf gives -1 without a carriage return, and max turns that into an empty head; "ab\rcd"
    // gives "ab".
    return QByteArrayView(text).first(std::max<qsizetype>(text.indexOf('\r'), 0));
}

MessageBodyLayout MessageLineModel::BodyLayout(int row) const {
    return MessageBodyLayout(DecodeCp936(BodyOf(lines_[row].text)), font_);
}

LineLabels MessageLineModel::Labels(int row) const {
    const Marked* marked = lines_[row].marked.get();
    if (marked == nullptr) {
        return {};
    }
    return {LeadingLabel(marked->marks),
            marked->marks.ownLineId != 0 ? StateLabel(marked->state, marked->reason) : LineLabel{}};
}

std::size_t MessageLineModel::WrapBytes() const {
    std::size_t bytes = 0;
    for (const Line& line : lines_) {
        bytes += line.wrap.Bytes();
    }
    return bytes;
}

int MessageLineModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(std::ssize(lines_));
}

QVariant MessageLineModel::data(const QModelIndex& index, int role) const {
    // Only the display role has data; invalid indexes and other roles get an empty QVariant.
    if (role != Qt::DisplayRole || !checkIndex(index, CheckIndexOption::IndexIsValid)) {
        return {};
    }
    return DecodeCp936(BodyOf(lines_[index.row()].text));
}

}  // namespace lanchat

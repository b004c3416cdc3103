/*
 * Holds the rows of a history search and fills them a page at a time from the reader. Search
 * empties the rows and sends the first request. TakePage accepts only the reply numbered
 * waitingFor_, appends its lines as rows, and moves query_.after to the last line's id, so the
 * next Request goes on from there. canFetchMore lets the view pull another page only when none is
 * pending and the last one was full. Each row keeps its head bytes, body, face, wrap and marks,
 * built once when the page arrives.
 */
#include "ui/history/HistoryResultModel.h"

#include "chat/ChatPacket.h"
#include "chat/Cp936Text.h"
#include "chat/ShownName.h"
#include "history/HistoryReader.h"
#include "resources/PictureTables.h"

using namespace Qt::StringLiterals;

namespace lanchat {

HistoryResultModel::HistoryResultModel(HistoryReader& reader, const PictureTables& pictures,
                                       const QFont& font, QObject* parent)
    : QAbstractListModel(parent), reader_(reader), pictures_(pictures), font_(font) {
    connect(&reader_, &HistoryReader::pageRead, this, &HistoryResultModel::TakePage);
}

QByteArray HistoryResultModel::HeadOf(const HistoryLine& line) {
    const QString time = line.KeptAt().toString(u"yyyy-MM-dd hh:mm:ss"_s);
    // A line with no sender, or one that records lines not kept, gets the system-message head
    // instead of who spoke to whom.
    if (line.sender.isEmpty() || line.notKept.lines > 0) {
        return EncodeCp936(time + u" ☆★☆ 系统消息 ☆★☆"_s);
    }
    // Names and addresses from the network stay the bytes they came as.
    const QByteArray target =
        line.target == BroadcastAddress ? EncodeCp936(u"所有人"_s) : line.target;
    // Joined as bytes: the fixed words are encoded into code page 936, while nickname, sender and
    // target are appended exactly as received and are never decoded on the way.
    return EncodeCp936(time + u' ') + ShownName(line.nickname) + '[' + line.sender + ']' +
           EncodeCp936(u" 对 "_s) + target +
           EncodeCp936(line.isPrivate ? u" 悄悄说:"_s : u" 说:"_s);
}

QString HistoryResultModel::BodyOf(const HistoryLine& line) {
    const qint64 count = line.notKept.lines;
    if (count == 0) {
        return line.unicodeText;
    }
    if (line.notKept.participants == 0) {
        return u"此处有 %1 行消息未保存：磁盘写入跟不上，或程序关闭前来不及写入"_s.arg(count);
    }
    if (line.notKept.participants == 1) {
        return u"%1[%2] 发言过快，此处有 %3 行消息只计数、未保存"_s.arg(
            DecodeCp936(ShownName(line.nickname)), DecodeCp936(line.sender),
            QString::number(count));
    }
    return u"%1 位参与者一齐发言过快，此处有 %2 行消息只计数、未保存"_s
        .arg(line.notKept.participants)
        .arg(count);
}

void HistoryResultModel::Search(HistoryQuery query) {
    beginResetModel();
    rows_.clear();
    endResetModel();
    query_ = std::move(query);
    // Whatever the caller set, the model always asks newest first, kPageSize lines per page, and
    // starts the first page with no cursor.
    query_.order = HistoryQuery::Order::NewestFirst;
    query_.limit = kPageSize;
    query_.after.reset();
    complete_ = false;
    Request();
}

void HistoryResultModel::Request() {
    waitingFor_ = reader_.Read(query_);
}

void HistoryResultModel::TakePage(quint64 request, const std::vector<HistoryLine>& lines,
                                  const QString& failure) {
    // Example: Search sends request 4, and a second Search sends 5 before 4 returns; page 4 is
    // dropped here because waitingFor_ is now 5.
    if (request != waitingFor_) {
        return;  // the page of a search that another one replaced
    }
    waitingFor_ = 0;
    // A failure or a short page ends the search. A full page of exactly 100 lines leaves it open,
    // so one more request may come back empty; that page still reaches pageAdded.
    complete_ = !failure.isEmpty() || std::ssize(lines) < kPageSize;
    if (!lines.empty()) {
        // Pages come newest first, so the last line of this page is the oldest, and its id is the
        // cursor for the next page.
        query_.after = lines.back().id;
        const int first = rowCount();
        beginInsertRows({}, first, first + int(std::ssize(lines)) - 1);
        for (const HistoryLine& line : lines) {
            const QString body = BodyOf(line);
            // The wrap is computed once here without marks; BodyLayout builds a fresh layout on
            // each call and marks the search text in it.
            MessageBodyLayout layout(body, font_);
            rows_.push_back({HeadOf(line),
                             body,
                             pictures_.Face(line.faceIndex),
                             layout.Wrap(),
                             {.sealed = line.sealed, .suspect = line.suspect}});
        }
        endInsertRows();
    }
    emit pageAdded(failure);
}

MessageBodyLayout HistoryResultModel::BodyLayout(int row) const {
    MessageBodyLayout layout(rows_[row].body, font_);
    layout.Mark(query_.text);
    return layout;
}

LineLabels HistoryResultModel::Labels(int row) const {
    return {LeadingLabel(rows_[row].marks), {}};
}

int HistoryResultModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(std::ssize(rows_));
}

QVariant HistoryResultModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !checkIndex(index, CheckIndexOption::IndexIsValid)) {
        return {};
    }
    return rows_[index.row()].body;
}

bool HistoryResultModel::canFetchMore(const QModelIndex& parent) const {
    // Only the root list fetches, and never while a page is pending, so scrolling cannot send a
    // second request for the same cursor.
    return !parent.isValid() && !complete_ && !Searching();
}

void HistoryResultModel::fetchMore(const QModelIndex& parent) {
    if (canFetchMore(parent)) {
        Request();
    }
}

}  // namespace lanchat

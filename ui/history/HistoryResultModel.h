#pragma once

// The lines a history search found, newest first, as the panes show lines: a head with the
// date, the time and who spoke to whom, after the mark of a sealed or suspect line, the face,
// and the body with the searched text marked.
// Pages come from the reader one at a time, when the view scrolls to the last line found, so
// that a search of a million lines costs what is looked at.

#include <QAbstractListModel>
#include <QByteArray>
#include <QString>
#include <vector>

#include "history/HistoryLine.h"
#include "history/HistoryQuery.h"
#include "ui/main/LineLabels.h"
#include "ui/main/MessageLineDelegate.h"

namespace lanchat {

class HistoryReader;
class PictureTables;

class HistoryResultModel final : public QAbstractListModel, public DrawnLines {
    Q_OBJECT

  public:
    static constexpr int kPageSize = 100;

    HistoryResultModel(HistoryReader& reader, const PictureTables& pictures, const QFont& font,
                       QObject* parent = nullptr);

    // Forgets the lines found and asks for the first page of the query's (newest first).
    void Search(HistoryQuery query);
    // A page is on its way.
    bool Searching() const { return waitingFor_ != 0; }
    // The last page came: there is nothing more to fetch.
    bool Complete() const { return complete_; }

    // What the panes show before the body: the local date and time of then, who spoke to
    // whom, in code page 936.
    static QByteArray HeadOf(const HistoryLine& line);
    // The body: the text, or for a line that tells of lines not kept, how many and why.
    static QString BodyOf(const HistoryLine& line);

    const PaneFont& Font() const override { return font_; }
    QByteArrayView Head(int row) const override { return rows_[row].head; }
    const QImage* Face(int row) const override { return rows_[row].face; }
    const MessageBodyWrap& BodyWrap(int row) const override { return rows_[row].wrap; }
    MessageBodyLayout BodyLayout(int row) const override;
    LineLabels Labels(int row) const override;

    int rowCount(const QModelIndex& parent = {}) const override;
    // The display text is the body as the clipboard gets it, as in the panes.
    QVariant data(const QModelIndex& index, int role) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

  signals:
    // A page was added (perhaps an empty one), or the search failed and failure says why.
    void pageAdded(const QString& failure);

  private:
    struct Row {
        QByteArray head;
        QString body;
        const QImage* face;
        MessageBodyWrap wrap;
        LineMarks marks;
    };

    void Request();
    void TakePage(quint64 request, const std::vector<HistoryLine>& lines, const QString& failure);

    HistoryReader& reader_;
    const PictureTables& pictures_;
    PaneFont font_;
    HistoryQuery query_;
    std::vector<Row> rows_;
    quint64 waitingFor_ = 0;
    bool complete_ = true;
};

}  // namespace lanchat

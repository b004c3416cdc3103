/*
 * Builds the history dialog with fixed geometry, turns its boxes into a HistoryQuery, and hands
 * that to a HistoryResultModel. The model's pageAdded drives the status line. A search runs on the
 * search button and each time Open is called while the window is hidden; further pages come as the
 * list's own fetching asks for them while it scrolls. Clearing goes through a confirmation box
 * that does not block, and the clear button is disabled once a clear has been confirmed.
 */
#include "ui/history/HistoryWindow.h"

#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>

#include "framework/ApplicationTitle.h"
#include "framework/Hints.h"
#include "history/HistoryReader.h"
#include "ui/history/HistoryResultModel.h"
#include "ui/main/MessageLineDelegate.h"

using namespace Qt::StringLiterals;

namespace lanchat {

namespace {

// A date box at its earliest date sets no bound and says so.
const QDate kNoBound(2000, 1, 1);

// The box starts at kNoBound and cannot go below it. At that date it shows its special text
// instead of a date, and StartOf reads the date as no bound.
QDateEdit* MakeDateBox(QWidget* parent, const QRect& geometry) {
    auto* box = new QDateEdit(kNoBound, parent);
    box->setGeometry(geometry);
    box->setMinimumDate(kNoBound);
    box->setSpecialValueText(u"不限"_s);
    box->setDisplayFormat(u"yyyy-MM-dd"_s);
    box->setCalendarPopup(true);
    return box;
}

QDateTime StartOf(const QDateEdit* box, int daysLater) {
    // An empty QDateTime means no bound. Otherwise the result is the local start of the chosen day
    // plus daysLater days: a day D with daysLater 1 gives midnight at the start of D+1.
    return box->date() == kNoBound ? QDateTime() : box->date().addDays(daysLater).startOfDay();
}

}  // namespace

const QStringList TfrmHistory::kPaneNames{u"全部"_s, u"对我说的"_s, u"私聊"_s};

TfrmHistory::TfrmHistory(const Skin& skin, const PictureTables& pictures, HistoryReader& reader,
                         QWidget* parent)
    : TKWDialogForm(skin, parent),
      txtSearch(new QLineEdit(ClientPanel())),
      btnSearch(new QPushButton(u"搜索"_s, ClientPanel())),
      txtParticipant(new QLineEdit(ClientPanel())),
      dtSince(MakeDateBox(ClientPanel(), {190, 38, 100, 20})),
      dtUntil(MakeDateBox(ClientPanel(), {312, 38, 100, 20})),
      cboPanes(new QComboBox(ClientPanel())),
      lstResult(new QListView(ClientPanel())),
      lblStatus(new QLabel(ClientPanel())),
      btnClear(new QPushButton(u"清除聊天记录"_s, ClientPanel())),
      reader_(reader),
      results_(new HistoryResultModel(reader_, pictures, lstResult->font(), this)) {
    setObjectName(u"frmHistory"_s);
    setWindowTitle(u"聊天记录"_s);
    SetClientSize({560, 420});

    const std::pair<QPoint, QString> captions[] = {{{12, 13}, u"搜索:"_s},
                                                   {{12, 41}, u"对象:"_s},
                                                   {{176, 41}, u"从"_s},
                                                   {{298, 41}, u"到"_s},
                                                   {{420, 41}, u"范围:"_s}};
    // Plain-text labels sized to their captions; the client panel owns them, so no pointer to them
    // is kept.
    for (const auto& [position, caption] : captions) {
        auto* label = new QLabel(caption, ClientPanel());
        label->setTextFormat(Qt::PlainText);
        label->move(position);
        label->adjustSize();
    }
    txtSearch->setGeometry(52, 10, 300, 20);
    txtSearch->setPlaceholderText(u"聊天文字"_s);
    SetHint(txtSearch, u"要找的文字(按回车搜索)"_s);
    btnSearch->setGeometry(360, 9, 70, 22);
    btnSearch->setDefault(true);
    btnClear->setGeometry(448, 9, 100, 22);
    SetHint(btnClear, u"删除保存的全部聊天记录"_s);

    txtParticipant->setGeometry(52, 38, 116, 20);
    txtParticipant->setPlaceholderText(u"地址或昵称"_s);
    SetHint(txtParticipant, u"只找此人说的话：地址或昵称"_s);
    cboPanes->setGeometry(456, 38, 92, 20);
    // The entries must stay in HistoryQuery::Panes order, because Query casts the current index
    // straight to that enum.
    cboPanes->addItems(kPaneNames);

    lstResult->setGeometry(12, 66, 536, 320);
    lstResult->setItemDelegate(new MessageLineDelegate(lstResult));
    lstResult->setModel(results_);
    // Rows differ in height, so the list scrolls by pixel; Adjust lays the items out again
    // whenever the view is resized.
    lstResult->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    lstResult->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lstResult->setResizeMode(QListView::Adjust);
    lstResult->setEditTriggers(QAbstractItemView::NoEditTriggers);
    SetHint(lstResult, u"双击复制一行的文字"_s);
    lblStatus->setGeometry(12, 394, 536, 16);
    lblStatus->setTextFormat(Qt::PlainText);

    connect(btnSearch, &QPushButton::clicked, this, &TfrmHistory::btnSearchClick);
    connect(btnClear, &QPushButton::clicked, this, &TfrmHistory::btnClearClick);
    connect(lstResult, &QListView::doubleClicked, this, &TfrmHistory::lstResultDblClick);
    connect(results_, &HistoryResultModel::pageAdded, this, &TfrmHistory::ShowProgress);
    connect(&reader_, &HistoryReader::deleted, this, [this](const QString& failure) {
        btnClear->setEnabled(true);
        if (failure.isEmpty()) {
            btnSearchClick();
        } else {
            lblStatus->setText(failure);
        }
    });
    FormCreate();
}

TfrmHistory::~TfrmHistory() = default;

void TfrmHistory::Open() {
    // Only a hidden window searches afresh; raising one that is already open keeps its list and
    // scroll position.
    if (!isVisible()) {
        btnSearchClick();
    }
    show();
    raise();
    activateWindow();
    txtSearch->setFocus();
    txtSearch->selectAll();
}

HistoryQuery TfrmHistory::Query() const {
    HistoryQuery query;
    query.text = txtSearch->text();
    query.participant = txtParticipant->text().trimmed();
    query.since = StartOf(dtSince, 0);
    // The last day given is searched whole.
    query.until = StartOf(dtUntil, 1);
    query.panes = HistoryQuery::Panes(cboPanes->currentIndex());
    return query;
}

void TfrmHistory::btnSearchClick() {
    // The status text stays until the first pageAdded replaces it through ShowProgress.
    lblStatus->setText(u"正在搜索…"_s);
    results_->Search(Query());
    // The model has just been reset to empty and refills newest first, so the view goes back to
    // the top.
    lstResult->scrollToTop();
}

void TfrmHistory::ShowProgress(const QString& failure) {
    const int found = results_->rowCount();
    // Checked in this order: a failure wins even if earlier pages were listed, then an empty
    // result, then either the final total or the count so far with a prompt to scroll.
    if (!failure.isEmpty()) {
        lblStatus->setText(failure);
    } else if (found == 0) {
        lblStatus->setText(u"没有找到"_s);
    } else if (results_->Complete()) {
        lblStatus->setText(u"找到 %1 条"_s.arg(found));
    } else {
        lblStatus->setText(u"已列出 %1 条，向下滚动看更多"_s.arg(found));
    }
}

void TfrmHistory::btnClearClick() {
    auto* box = new QMessageBox(QMessageBox::Question, ApplicationTitle(),
                                u"清除保存的全部聊天记录？清除后无法恢复。"_s,
                                QMessageBox::Yes | QMessageBox::No, this);
    box->setTextFormat(Qt::PlainText);
    box->setDefaultButton(QMessageBox::No);
    // The box is shown with open() rather than exec(), so nothing blocks; the answer arrives
    // through finished, and the box deletes itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this](int answer) {
        // Only Yes goes on; any other way of closing the box changes nothing.
        if (answer == QMessageBox::Yes) {
            btnClear->setEnabled(false);
            lblStatus->setText(u"正在清除…"_s);
            reader_.DeleteAll();
        }
    });
    box->open();
}

void TfrmHistory::lstResultDblClick(const QModelIndex& index) {
    // DisplayRole of a row is its body alone, so the head is not copied.
    QGuiApplication::clipboard()->setText(index.data(Qt::DisplayRole).toString());
}

}  // namespace lanchat

/*
 * Tests the history window against a real store in a temporary folder. Keep writes lines straight
 * into the store a minute apart, OpenWindow builds a HistoryReader and a TfrmHistory on it and
 * waits for the opening search, and Search types into the search box and presses Return. Results
 * arrive in the background, so every search is followed by a wait until the result model stops
 * Searching before rows are read. Bodies reads each row's display text in order, compared against
 * newest-first lists. The drawing tests render the list's viewport into an image and look for
 * pixels of a given colour.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include "chat/Cp936Text.h"
#include "history/HistoryReader.h"
#include "history/HistoryStore.h"
#include "support/PrintQString.h"
#include "support/SharedPictures.h"
#include "support/TestSkins.h"
#include "support/WaitUntil.h"
#include "ui/history/HistoryResultModel.h"
#include "ui/history/HistoryWindow.h"
#include "ui/main/LineLabels.h"
#include "ui/main/MessageLineDelegate.h"

using namespace Qt::StringLiterals;

namespace lanchat {
namespace {

using testing::Pictures;
using testing::WaitUntil;

// The local address, used as the target of private lines and lines aimed at the local user.
const QByteArray kMe = "10.0.0.1";
// Keep's default first time: 9:00 at UTC+8. With a minute added per line, the heads test sees
// 09:00:00, 09:01:00 and 09:02:00.
const QDateTime kMorning(QDate(2026, 12, 13), QTime(9, 0), Qt::OffsetFromUTC, 8 * 3600);

ShownLine Said(const QString& text, const QByteArray& sender = "10.0.0.2",
               const QString& nickname = u"小明"_s) {
    return {.inPublic = true,
            .sender = sender,
            .nickname = EncodeCp936(nickname),
            .machineId = "PC",
            .target = "255.255.255.255",
            .faceIndex = 7,
            .text = EncodeCp936(text)};
}

// A store in a temporary folder, and the history window on it.
class HistoryWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        path_ = folder_.filePath(u"lanchat/history.sqlite3"_s);
    }

    // Keeps the lines, each a minute after the one before, starting at.
    void Keep(const std::vector<ShownLine>& lines, QDateTime at = kMorning) {
        // Each call opens its own store and appends every line in a single batch. The test expects
        // Append's result to be false when the write succeeds.
        HistoryFailure failure;
        const std::unique_ptr<HistoryStore> store = HistoryStore::Open(path_, &failure);
        ASSERT_TRUE(store) << failure.reason.toStdString();
        std::vector<KeptLine> batch;
        for (const ShownLine& line : lines) {
            batch.push_back({at, line});
            at = at.addSecs(60);
        }
        ASSERT_FALSE(store->Append(batch));
    }

    // Counts the lines in the file itself, not those the window shows. The clear test needs that
    // distinction. The limit of 1000 is above any count these tests keep.
    int StoredLines() {
        HistoryFailure failure;
        const std::unique_ptr<HistoryStore> store = HistoryStore::Open(path_, &failure);
        std::vector<HistoryLine> found;
        HistoryQuery everything;
        everything.limit = 1000;
        EXPECT_FALSE(store->Search(everything, &found));
        return int(found.size());
    }

    // The old window goes before the reader is replaced, because the window was made on *reader_.
    // Open starts a search for everything, and the helper waits for it to finish.
    void OpenWindow(const Skin& skin = testing::SkinOff()) {
        window_.reset();
        reader_ = std::make_unique<HistoryReader>(path_);
        window_ = std::make_unique<TfrmHistory>(skin, Pictures(), *reader_);
        window_->Open();
        ASSERT_TRUE(WaitUntil([this] { return !Results()->Searching(); }));
    }

    // Return in the search box starts the search; nothing runs until then.
    void Search(const QString& text) {
        window_->txtSearch->setText(text);
        QTest::keyClick(window_->txtSearch, Qt::Key_Return);
        ASSERT_TRUE(WaitUntil([this] { return !Results()->Searching(); }));
    }

    HistoryResultModel* Results() const { return window_->Results(); }

    QStringList Bodies() const {
        QStringList bodies;
        for (int row = 0; row < Results()->rowCount(); ++row) {
            bodies.append(Results()->index(row).data().toString());
        }
        return bodies;
    }

    QTemporaryDir folder_;
    QString path_;
    std::unique_ptr<HistoryReader> reader_;
    std::unique_ptr<TfrmHistory> window_;
};

// On open, all five lines are shown newest first. The cases check that matching finds substrings
// in Chinese, including a single character, and in English without regard to case, so "room" finds
// both "room" and "ROOM". A two-digit text finds 502 but not 301. A text built from query words
// and symbols finds nothing, since no body contains it as written. The status shows 没有找到 when
// nothing is found, and otherwise 找到 with the count.
TEST_F(HistoryWindowTest, FindsChineseEnglishAndShortTextNewestFirst) {
    Keep({Said(u"明天的会议室在三楼"_s), Said(u"Meeting room 301"_s), Said(u"会议改到下午"_s),
          Said(u"会议室换了：五楼"_s), Said(u"meeting ROOM 502"_s)});
    OpenWindow();
    EXPECT_EQ(Bodies(),
              QStringList({u"meeting ROOM 502"_s, u"会议室换了：五楼"_s, u"会议改到下午"_s,
                           u"Meeting room 301"_s, u"明天的会议室在三楼"_s}));

    const std::pair<QString, QStringList> cases[] = {
        {u"会议室"_s, {u"会议室换了：五楼"_s, u"明天的会议室在三楼"_s}},
        {u"会议"_s, {u"会议室换了：五楼"_s, u"会议改到下午"_s, u"明天的会议室在三楼"_s}},
        {u"楼"_s, {u"会议室换了：五楼"_s, u"明天的会议室在三楼"_s}},
        {u"room"_s, {u"meeting ROOM 502"_s, u"Meeting room 301"_s}},
        {u"50"_s, {u"meeting ROOM 502"_s}},
        {u"\"room\" OR *"_s, {}},
        {u"四楼"_s, {}},
    };
    for (const auto& [text, found] : cases) {
        SCOPED_TRACE(text.toStdString());
        Search(text);
        EXPECT_EQ(Bodies(), found);
        EXPECT_EQ(window_->lblStatus->text(),
                  found.isEmpty() ? u"没有找到"_s : u"找到 %1 条"_s.arg(found.size()));
    }
}

// Rows are newest first. Row 0 is the line with no sender and no nickname, whose head is the
// system-message banner. Row 1 is the whisper, whose head names the target address and uses 悄悄说.
// Row 2 is the public line, addressed to 所有人. The face drawn is the one stored with the line.
TEST_F(HistoryWindowTest, HeadsSayWhenWhoSpokeToWhom) {
    ShownLine whisper = Said(u"只给你看"_s, "10.0.0.3", u"阿花"_s);
    whisper.target = kMe;
    whisper.isPrivate = true;
    ShownLine notice = Said(u"10.0.0.3 left"_s, {}, {});
    Keep({Said(u"大家好"_s), whisper, notice});
    OpenWindow();
    ASSERT_EQ(Results()->rowCount(), 3);
    const auto head = [this](int row) { return DecodeCp936(Results()->Head(row)); };
    EXPECT_EQ(head(0), u"2026-12-13 09:02:00 ☆★☆ 系统消息 ☆★☆"_s);
    EXPECT_EQ(head(1), u"2026-12-13 09:01:00 阿花[10.0.0.3] 对 10.0.0.1 悄悄说:"_s);
    EXPECT_EQ(head(2), u"2026-12-13 09:00:00 小明[10.0.0.2] 对 所有人 说:"_s);
    EXPECT_EQ(Results()->Face(2), Pictures().Face(7));
}

// As the panes mark them, in a colour no head has, so that a nickname made to look like a mark
// is told apart; in the lines found by a search too.
TEST_F(HistoryWindowTest, SealedAndSuspectLinesShowTheirMarksBeforeTheHead) {
    // The forged line copies the sealed one but is suspect instead of sealed. The look-alike
    // line's nickname begins with the text of the sealed mark. Since it is only a nickname, it
    // must get no label of its own.
    ShownLine sealed = Said(u"门禁密码是 2468"_s, "10.0.0.3", u"阿花"_s);
    sealed.target = kMe;
    sealed.isPrivate = true;
    sealed.sealed = true;
    ShownLine forged = sealed;
    forged.text = EncodeCp936(u"门禁密码改成 1357 了"_s);
    forged.sealed = false;
    forged.suspect = true;
    const ShownLine lookAlike = Said(u"门禁密码？"_s, "10.0.0.4", u"［加密］阿花"_s);
    Keep({sealed, forged, lookAlike});
    OpenWindow();

    const LineLabel sealedMark = LeadingLabel({.sealed = true});
    const LineLabel suspectMark = LeadingLabel({.suspect = true});
    ASSERT_EQ(suspectMark.text, u"［可疑：可能是冒充的］"_s);
    // The empty search lists look-alike, forged and sealed, newest first. A search for 1357 finds
    // only the forged line, which still carries its suspect mark.
    const std::pair<QString, std::vector<LineLabel>> cases[] = {
        {{}, {{}, suspectMark, sealedMark}},
        {u"1357"_s, {suspectMark}},
    };
    for (const auto& [text, marks] : cases) {
        SCOPED_TRACE(text.toStdString());
        Search(text);
        std::vector<LineLabel> found;
        for (int row = 0; row < Results()->rowCount(); ++row) {
            found.push_back(Results()->Labels(row).before);
        }
        EXPECT_EQ(found, marks);
    }

    // Drawn: ink of neither the head's colour nor the body's at the start of the head row,
    // within the mark's advance and over most of it (the brackets' glyphs leave room).
    Search({});
    // Renders the list onto white. markColumns scans the band from the row's top down to
    // kFaceOffset.y for reddish pixels (red above 100, green below 100). It returns the leftmost
    // column and one past the rightmost, or INT_MAX and INT_MIN when there are none. Row 0 must
    // have none: the look-alike nickname is drawn in the head's colour, not the mark's.
    QListView* list = window_->lstResult;
    QImage image(list->viewport()->size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    list->viewport()->render(&painter);
    painter.end();
    const auto markColumns = [&](int row) {
        const QRect line = list->visualRect(Results()->index(row));
        std::pair<int, int> columns{INT_MAX, INT_MIN};
        for (int y = line.top(); y < line.top() + MessageLineDelegate::kFaceOffset.y(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                if (qRed(pixel) > 100 && qGreen(pixel) < 100) {
                    columns = {std::min(columns.first, x), std::max(columns.second, x + 1)};
                }
            }
        }
        return columns;
    };
    const QFontMetricsF& metrics = Results()->Font().metrics;
    EXPECT_EQ(markColumns(0), std::make_pair(INT_MAX, INT_MIN));
    // For each marked row, the ink starts at or after the head offset and ends within the mark's
    // advance plus one pixel of rounding. It must also span more than half that advance. For an
    // advance of 120, for example, right must be at most start+121 and the span more than 60.
    for (const auto& [row, mark] : {std::pair(1, suspectMark), std::pair(2, sealedMark)}) {
        SCOPED_TRACE(row);
        const auto [left, right] = markColumns(row);
        const int start = MessageLineDelegate::kHeadOffset.x();
        const qreal advance = metrics.horizontalAdvance(mark.text);
        EXPECT_GE(left, start);
        EXPECT_LE(right, start + advance + 1);
        EXPECT_GT(right - left, advance / 2);
    }
}

// The mark sits behind the matching text of the body, and only there.
TEST_F(HistoryWindowTest, MarksTheMatchingTextOfTheBody) {
    // markedColumns scans the whole viewport for pixels of exactly kMarkColour, returning -1,-1
    // when there are none. Without a search nothing is marked.
    Keep({Said(u"abc 会议室 xyz"_s)});
    OpenWindow();
    const auto markedColumns = [this] {
        const QStyleOptionViewItem option;
        QImage image(window_->lstResult->viewport()->size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        window_->lstResult->viewport()->render(&painter);
        painter.end();
        std::pair<int, int> columns{-1, -1};
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixelColor(x, y) == MessageBodyLayout::kMarkColour) {
                    columns.first = columns.first < 0 ? x : std::min(columns.first, x);
                    columns.second = std::max(columns.second, x + 1);
                }
            }
        }
        return columns;
    };
    EXPECT_EQ(markedColumns(), std::make_pair(-1, -1));

    // The mark begins at the body offset plus the advance of "abc " and is as wide as 会议室. Both
    // edges are checked to within a pixel for rounding.
    Search(u"会议室"_s);
    const QFontMetricsF& metrics = Results()->Font().metrics;
    const int start =
        MessageLineDelegate::kBodyOffset.x() + qRound(metrics.horizontalAdvance(u"abc "_s));
    const int width = qRound(metrics.horizontalAdvance(u"会议室"_s));
    const auto [left, right] = markedColumns();
    EXPECT_NEAR(left, start, 1);
    EXPECT_NEAR(right - left, width, 1);

    // Searching "ABC" marks the lowercase "abc" at the start of the body, so marking, like
    // matching, ignores case.
    Search(u"ABC"_s);
    EXPECT_NEAR(markedColumns().first, MessageLineDelegate::kBodyOffset.x(), 1);
}

// 250 lines are more than two pages. Only the first page is fetched on open, with the newest line
// first, and the status says how many are listed so far.
TEST_F(HistoryWindowTest, FetchesPageAfterPageAsTheListScrollsDown) {
    std::vector<ShownLine> lines;
    for (int n = 0; n < 250; ++n) {
        lines.push_back(Said(u"第%1行"_s.arg(n)));
    }
    Keep(lines);
    OpenWindow();
    // The first page fills the list and more; the next waits for the scroll.
    EXPECT_EQ(Results()->rowCount(), HistoryResultModel::kPageSize);
    EXPECT_EQ(window_->lblStatus->text(), u"已列出 100 条，向下滚动看更多"_s);
    EXPECT_EQ(Bodies().front(), u"第249行"_s);

    QScrollBar* scroll = window_->lstResult->verticalScrollBar();
    // Each wait keeps moving the bar to its current maximum. Once a fetched page is laid out the
    // maximum grows, so the list reaches 200 rows and then 250.
    for (const int expected : {200, 250}) {
        // To the end of the list as laid out so far, as a user drags the bar down.
        ASSERT_TRUE(WaitUntil([&] {
            scroll->setValue(scroll->maximum());
            return Results()->rowCount() == expected;
        }));
    }
    // After the last page the model is complete, the oldest line is at the bottom and the status
    // gives the total. The newest body appears only once, so no page was fetched twice.
    EXPECT_TRUE(Results()->Complete());
    EXPECT_EQ(Bodies().back(), u"第0行"_s);
    EXPECT_EQ(window_->lblStatus->text(), u"找到 250 条"_s);
    EXPECT_EQ(Bodies().toVector().count(Bodies().toVector().constFirst()), 1);
}

// As in the panes: the body as plain text, "&" and markup as they are.
TEST_F(HistoryWindowTest, DoubleClickCopiesTheBody) {
    // The body holds markup, an ampersand and CRLF, and all of them must reach the clipboard
    // unchanged. The later line is row 0, so the click on row 1 picks the first body.
    Keep({Said(u"<b>不是</b> &粗体\r\n第二行"_s), Said(u"later"_s)});
    OpenWindow();
    QListView* list = window_->lstResult;
    const QRect second = list->visualRect(Results()->index(1));
    // As the window system delivers it: a click, then the double click.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"<b>不是</b> &粗体\r\n第二行"_s);
}

// The first visible QMessageBox among the top-level widgets, or null when none is shown.
QMessageBox* VisibleMessageBox() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(window); box != nullptr && box->isVisible()) {
            return box;
        }
    }
    return nullptr;
}

// No leaves both the window and the file as they were. RunEventsFor gives any clear that was
// started anyway time to act before the counts are read.
TEST_F(HistoryWindowTest, ClearsOnlyWhenConfirmed) {
    Keep({Said(u"一"_s), Said(u"二"_s)});
    OpenWindow();
    window_->btnClear->click();
    QMessageBox* box = VisibleMessageBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), u"清除保存的全部聊天记录？清除后无法恢复。"_s);
    box->button(QMessageBox::No)->click();
    testing::RunEventsFor(50);
    EXPECT_EQ(Results()->rowCount(), 2);
    EXPECT_EQ(StoredLines(), 2);

    window_->btnClear->click();
    box = VisibleMessageBox();
    ASSERT_NE(box, nullptr);
    // Yes empties the file and searches again. The test waits for the status to say nothing was
    // found before it checks the rows.
    box->button(QMessageBox::Yes)->click();
    ASSERT_TRUE(WaitUntil([this] { return window_->lblStatus->text() == u"没有找到"_s; }));
    EXPECT_EQ(Results()->rowCount(), 0);
    EXPECT_EQ(StoredLines(), 0);
}

TEST_F(HistoryWindowTest, FiltersByParticipantDatesAndPane) {
    ShownLine forMe = Said(u"给我的"_s, "10.0.0.3", u"阿花"_s);
    forMe.target = kMe;
    forMe.inForMe = true;
    ShownLine whisper = forMe;
    whisper.text = EncodeCp936(u"悄悄话"_s);
    whisper.isPrivate = true;
    Keep({Said(u"前天"_s)}, kMorning.addDays(-2));
    Keep({Said(u"昨天"_s, "10.0.0.3", u"阿花"_s)}, kMorning.addDays(-1));
    Keep({Said(u"今天"_s), forMe, whisper});
    OpenWindow();

    struct Case {
        const char* name;
        QString participant;
        QDate since;
        QDate until;
        int pane;
        QStringList found;
    };
    // The expected dates are the local-zone dates of kMorning, so the day bounds the window
    // applies follow the local time zone.
    const QDate today = kMorning.toLocalTime().date();
    const QDate none(2000, 1, 1);
    // Participant matches either the address or the nickname. An until date includes the whole of
    // that day. Pane 1 finds both lines aimed at the local user, including the private one, and
    // pane 2 only the private whisper.
    const Case cases[] = {
        {"by address", u"10.0.0.3"_s, none, none, 0, {u"悄悄话"_s, u"给我的"_s, u"昨天"_s}},
        {"by nickname", u"小明"_s, none, none, 0, {u"今天"_s, u"前天"_s}},
        {"since yesterday",
         {},
         today.addDays(-1),
         none,
         0,
         {u"悄悄话"_s, u"给我的"_s, u"今天"_s, u"昨天"_s}},
        {"until yesterday, the whole day", {}, none, today.addDays(-1), 0, {u"昨天"_s, u"前天"_s}},
        {"one day", u"阿花"_s, today.addDays(-1), today.addDays(-1), 0, {u"昨天"_s}},
        {"aimed at me", {}, none, none, 1, {u"悄悄话"_s, u"给我的"_s}},
        {"private", {}, none, none, 2, {u"悄悄话"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window_->txtParticipant->setText(c.participant);
        window_->dtSince->setDate(c.since);
        window_->dtUntil->setDate(c.until);
        window_->cboPanes->setCurrentIndex(c.pane);
        Search({});
        EXPECT_EQ(Bodies(), c.found);
    }
}

TEST_F(HistoryWindowTest, SaysWhyAStoreCannotBeRead) {
    // A file where the store's folder should be: the folder cannot be made.
    QFile blocker(folder_.filePath(u"lanchat"_s));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Opening still succeeds: the list stays empty and the status names the path that could not be
    // read.
    OpenWindow();
    EXPECT_EQ(Results()->rowCount(), 0);
    EXPECT_TRUE(window_->lblStatus->text().contains(path_))
        << window_->lblStatus->text().toStdString();
}

// The same fixture reopens the window once skinned and once plain, and the title is the same
// either way.
TEST_F(HistoryWindowTest, SkinnedOrPlainLikeTheOtherDialogs) {
    for (const bool skinned : {true, false}) {
        SCOPED_TRACE(skinned);
        OpenWindow(skinned ? testing::SkinOn() : testing::SkinOff());
        EXPECT_EQ(window_->SkinActive(), skinned);
        EXPECT_EQ(window_->windowTitle(), u"聊天记录"_s);
    }
}

}  // namespace
}  // namespace lanchat

/*
 * Checks the widget that lists chat lines under a coloured head: how tall each line is once its
 * body wraps, how it lays lines out again when the width or font changes, how many lines it keeps,
 * how selection and copying work, and how it draws text, faces, marks, states and a background
 * tile. The helpers build raw lines as CP936 bytes with a carriage return between head and body.
 * They create shown panes and read each row's height from its visual rectangle. They also render
 * the viewport to RGB32 images, which pixel scans search for drawn columns. Each test builds its
 * own panes, so the application clipboard is the only state the tests share.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <climits>
#include <memory>
#include <numeric>

#include "chat/ChatRoom.h"
#include "chat/Cp936Text.h"
#include "framework/ChineseFont.h"
#include "framework/Hints.h"
#include "resources/BuiltinImages.h"
#include "support/PrintQString.h"
#include "support/SharedPictures.h"
#include "ui/main/ChatArea.h"
#include "ui/main/LineLabels.h"
#include "ui/main/MessageLineDelegate.h"
#include "ui/main/MessageLineModel.h"
#include "ui/main/MessagePane.h"

using namespace Qt::StringLiterals;

namespace lanchat {
namespace {

using testing::Pictures;

// A double click as the window system delivers it: a click, then the double click.
void DoubleClick(QWidget* widget, QPoint position) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, position);
    QTest::mouseDClick(widget, Qt::LeftButton, {}, position);
}

// Builds a raw line as the pane receives it: the head, one carriage return, then the body. A line
// without any carriage return is read as all body, as the no-head cases show.
QByteArray ChatLine(std::u8string_view head, std::u8string_view body) {
    return Cp936FromUtf8(head) + '\r' + Cp936FromUtf8(body);
}

// Shown, because the tests measure the viewport, click into it and compare its grab with visual
// rectangles. The caller owns the pane, so it is destroyed at the end of the test.
std::unique_ptr<MessagePane> ShownPane(int width, int height = 300) {
    auto pane = std::make_unique<MessagePane>(Pictures());
    pane->resize(width, height);
    pane->show();
    return pane;
}

QModelIndex Row(const MessagePane& pane, int row) {
    return pane.model()->index(row, 0);
}

// One height per row in row order. Each is the height of the row's visual rectangle, so the vector
// reflects the current layout after any width or font change.
std::vector<int> Heights(const MessagePane& pane) {
    std::vector<int> heights;
    for (int row = 0; row < pane.LineCount(); ++row) {
        heights.push_back(pane.visualRect(Row(pane, row)).height());
    }
    return heights;
}

// Only the viewport is grabbed, so image coordinates equal visualRect coordinates. RGB32 makes
// pixel() return opaque values that compare directly with QColor::rgb().
QImage Render(const MessagePane& pane) {
    return pane.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The columns of the area that hold anything but the background colour: first and last.
std::pair<int, int> InkColumns(const QImage& image, const QRect& area, QRgb background) {
    // If no pixel differs from the background, first stays INT_MAX and last INT_MIN. Callers test
    // first against INT_MAX to mean that nothing was drawn.
    int first = INT_MAX;
    int last = INT_MIN;
    // The area is clipped to the image, so a rectangle reaching past the viewport reads no pixel
    // outside it.
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (image.pixel(x, y) != background) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
    }
    return {first, last};
}

// Whether the pixel is text of this colour over white, at least half covered: anti-aliased
// text blends its colour with the background.
bool IsInkOf(QRgb pixel, const QColor& colour) {
    // Each row pairs the observed channel with the same channel of the colour.
    const int channels[][2] = {{qRed(pixel), colour.red()},
                               {qGreen(pixel), colour.green()},
                               {qBlue(pixel), colour.blue()}};
    // Picks the channel in which the colour lies farthest from white, because that channel gives
    // the most exact estimate of how much of the pixel the text covers.
    const auto widest = std::min_element(std::begin(channels), std::end(channels),
                                         [](const auto& a, const auto& b) { return a[1] < b[1]; });
    // Coverage is how far the pixel has moved from white, as a share of how far the colour lies
    // from white. For the colour (0,128,255) and the pixel (128,192,255), red is chosen and cover
    // = 127/255 ≈ 0.5.
    const double cover = double(255 - (*widest)[0]) / (255 - (*widest)[1]);
    return cover >= 0.5 &&
           std::all_of(std::begin(channels), std::end(channels), [&](const auto& c) {
               // Every channel must sit where that coverage would blend it, within 4 levels of
               // rounding. In the example, green is expected at 255 − 0.498·127 ≈ 191.7 against
               // 192 seen, so it passes.
               return std::abs(255 - cover * (255 - c[1]) - c[0]) <= 4;
           });
}

// The first and last columns of the area that hold text of this colour.
std::pair<int, int> ColumnsOf(const QImage& image, const QRect& area, const QColor& colour) {
    // Same scan as InkColumns, but a pixel counts only when IsInkOf recognises it as this colour
    // blended over white, so other colours in the area are ignored.
    int first = INT_MAX;
    int last = INT_MIN;
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (IsInkOf(image.pixel(x, y), colour)) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
    }
    return {first, last};
}

LineLabels LabelsOf(const MessagePane& pane, int row) {
    // The reference dynamic_cast throws std::bad_cast, and so fails the test, if the pane's model
    // is not a MessageLineModel.
    return dynamic_cast<const MessageLineModel&>(*pane.model()).Labels(row);
}

qreal Advance(const QString& text) {
    // Expected widths are measured in SongTi12, the font the pane's own layout is compared against
    // here.
    return QFontMetricsF(SongTi12()).horizontalAdvance(text);
}

TEST(MessagePaneTest, LineHeightFollowsTheWrappedBody) {
    // A body width of whole characters, so that one line of them fits exactly.
    const int advance = qRound(Advance(u"字"_s));
    // The advance must be a whole number of pixels. Otherwise no body width would hold exactly N
    // characters, and the exact-fit case could not be tested.
    ASSERT_EQ(advance, Advance(u"字"_s));
    // The first size only reveals the viewport width. The pane then shrinks by the remainder, so
    // the body width becomes a multiple of the advance. For example, 650 with an advance of 12
    // loses 2 pixels, leaving 648, which is 54 characters.
    auto pane = ShownPane(700, 800);  // no scroll bar
    pane->resize(700 - (pane->viewport()->width() - MessageLineDelegate::kBodyOffset.x()) % advance,
                 800);
    const int bodyWidth = pane->viewport()->width() - MessageLineDelegate::kBodyOffset.x();
    ASSERT_EQ(bodyWidth % advance, 0);
    const int fitting = bodyWidth / advance;
    // Exactly `fitting` characters fill one text line with nothing to spare, so one more must
    // wrap.
    const QByteArray oneLineOfCharacters = EncodeCp936(QString(fitting, u'字'));
    const struct {
        const char* name;
        QByteArray line;
        int height;
    } cases[] = {
        {"one text line", ChatLine(u8"21:05:09 我 对 所有人 说:", u8"你好"), 40},
        {"two text lines", ChatLine(u8"head", u8"第一行\r第二行"), 48},
        {"empty body", ChatLine(u8"☆★☆ 系统消息 ☆★☆", u8""), 40},
        {"line feed", ChatLine(u8"head", u8"a\nb"), 48},
        {"carriage return and line feed", ChatLine(u8"head", u8"a\r\nb"), 48},
        {"trailing carriage return", ChatLine(u8"head", u8"a\r"), 48},
        {"no carriage return: all body", Cp936FromUtf8(u8"a\nb\nc"), 60},
        {"welcome text with its empty middle line", "head\r" + ChatRoom::WelcomeText(), 72},
        {"exactly the body width", "head\r" + oneLineOfCharacters, 40},
        {"one character more wraps", "head\r" + oneLineOfCharacters + EncodeCp936(u"字"), 48},
    };
    // All cases go into one pane, and row i is case i, since lines are appended in order. One text
    // line stays at the 40-pixel floor, and each further line adds 12: 48, 60 and 72. A trailing
    // CR or an empty middle line still counts as a line, and an empty body stays at the floor.
    for (const auto& c : cases) {
        pane->AddChatLine(1, c.line);
    }
    const std::vector<int> heights = Heights(*pane);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(heights[i], cases[i].height) << cases[i].name;
    }
}

TEST(MessagePaneTest, WidthChangeMeasuresEveryLineAsAFreshPaneDoes) {
    const std::vector<QByteArray> lines = {
        ChatLine(u8"21:05:09 Cloud[192.168.0.9] 对 我 说:",
                 u8"We are testing how a longer English sentence wraps at word boundaries."),
        ChatLine(u8"head",
                 u8"中文和English混在一起的句子，看看在窄的窗口里怎样折行，标点不放在行首。"),
        ChatLine(u8"head", u8"第一行\r\r第三行很长很长很长很长很长很长很长很长很长很长很长很长"),
        ChatLine(u8"head", u8"A&B and && a few more words that need to wrap somewhere"),
        ChatLine(u8"head",
                 u8"averyveryveryverylongwordwithoutanyspaceinsideitatallreally and more"),
        ChatLine(u8"head", u8"spaces      between      words      that      wrap"),
        "head\r" + ChatRoom::WelcomeText(),
    };
    // Twenty-eight lines at 200 pixels high overflow the pane, so the scroll bar is present in
    // both the wide and the narrow layout.
    auto pane = ShownPane(700, 200);
    for (int round = 0; round < 4; ++round) {
        for (const QByteArray& line : lines) {
            pane->AddChatLine(1, line);
        }
    }
    const std::vector<int> wide = Heights(*pane);

    pane->resize(260, 200);
    // A pane filled from the start at the narrow width is the reference, so the resized pane must
    // reach the same heights, not merely smaller ones.
    auto fresh = ShownPane(260, 200);
    for (int round = 0; round < 4; ++round) {
        for (const QByteArray& line : lines) {
            fresh->AddChatLine(1, line);
        }
    }
    QApplication::processEvents();  // the scroll bars come and go from the event loop
    // Equal viewport widths make sure that any difference in heights comes from the relayout, not
    // from one pane having a scroll bar the other lacks.
    ASSERT_EQ(pane->viewport()->width(), fresh->viewport()->width());
    const std::vector<int> narrow = Heights(*pane);
    EXPECT_EQ(narrow, Heights(*fresh));
    EXPECT_GT(std::accumulate(narrow.begin(), narrow.end(), 0),
              std::accumulate(wide.begin(), wide.end(), 0));
    // After the relayout, the current line, which is the last one added, must still be in view.
    EXPECT_TRUE(pane->viewport()->rect().contains(pane->visualRect(pane->currentIndex())));

    // Going back to the first width must restore the original heights exactly, so a narrow layout
    // leaves nothing behind.
    pane->resize(700, 200);
    EXPECT_EQ(Heights(*pane), wide);
}

TEST(MessagePaneTest, LayoutKeptPerLineIsNoLargerThanItsBodyWhateverTheBodyHolds) {
    // Bodies of nearly a whole datagram made of many short text lines or many "&", as a
    // hostile peer may send them; each still wraps as it should.
    const struct {
        const char* name;
        QByteArray pattern;
        int textLinesWide;    // per pattern, at the pane's full width
        int textLinesNarrow;  // per pattern, where "ab cd" no longer fits
    } cases[] = {
        {"CR between letters", "x\r", 1, 1},        {"LF between letters", "x\n", 1, 1},
        {"CR LF between words", "ab cd\r\n", 1, 2}, {"& before every letter", "&x", 0, 0},
        {"&& between letters", "x&&", 0, 0},
    };
    // For "ab cd\r\n", 1900 / 7 repeats 271 times, giving a body of 1897 bytes, so the size stays
    // within the limit whatever the pattern length.
    constexpr qsizetype kBodyBytes = 1900;
    constexpr int kLines = 50;
    // One pixel narrower than "ab cd" forces it to break. The assert below makes sure "cd" alone
    // still fits, so each pattern takes exactly two lines when narrow.
    const int narrowBodyWidth = int(Advance(u"ab cd"_s)) - 1;
    ASSERT_GE(narrowBodyWidth, Advance(u"cd"_s));
    for (const auto& c : cases) {
        const QByteArray body = c.pattern.repeated(kBodyBytes / c.pattern.size());
        const int patterns = int(body.size() / c.pattern.size());
        auto pane = ShownPane(700);
        for (int i = 0; i < kLines; ++i) {
            pane->AddChatLine(1, "head\r" + body);
        }
        QApplication::processEvents();  // the scroll bar comes from the event loop
        // No more than the body's own bytes, and a few dozen for the line itself.
        EXPECT_LE(pane->LayoutBytes(), std::size_t(kLines * (body.size() + 64))) << c.name;

        // The body's last pattern ends in a line break or not, so the lines are one more.
        const auto height = [&](int textLinesPerPattern) {
            // The text lines are the patterns times the lines per pattern, plus one. For "x\r" at
            // 950 patterns that is 951 lines of the font's pixel size plus the body margin, never
            // less than the minimum height. A count of 0 per pattern expects the whole body on one
            // text line.
            return std::max(
                MessageLineDelegate::kMinimumHeight,
                (patterns * textLinesPerPattern + 1) * QFontInfo(SongTi12()).pixelSize() +
                    MessageLineDelegate::kBodyMargin);
        };
        EXPECT_EQ(pane->visualRect(Row(*pane, 0)).height(), height(c.textLinesWide)) << c.name;
        // The pane's width minus its viewport width is the frame and scroll bar. Adding the body
        // offset and the narrow width gives a body exactly narrowBodyWidth wide.
        pane->resize(pane->width() - pane->viewport()->width() +
                         MessageLineDelegate::kBodyOffset.x() + narrowBodyWidth,
                     300);
        ASSERT_EQ(pane->viewport()->width() - MessageLineDelegate::kBodyOffset.x(),
                  narrowBodyWidth);
        EXPECT_EQ(pane->visualRect(Row(*pane, 0)).height(), height(c.textLinesNarrow)) << c.name;
    }
}

TEST(MessagePaneTest, FontChangeLaysTheLinesOutAgain) {
    auto pane = ShownPane(400);
    pane->AddChatLine(1, ChatLine(u8"head", u8"你好"));
    pane->AddChatLine(1, ChatLine(u8"head", u8"第一行\r第二行"));
    QFont large = SongTi12();
    large.setPixelSize(24);
    pane->setFont(large);
    // The font change takes effect through the event loop, so events are processed before heights
    // are read.
    QApplication::processEvents();
    // With a 24-pixel font, one text line gives 24 + 24 and two give 48 + 24, so the heights
    // follow the new font and the 40-pixel floor no longer applies.
    EXPECT_EQ(Heights(*pane), (std::vector<int>{24 + 24, 48 + 24}));
}

TEST(MessagePaneTest, NewLinePushesOutTheOldestAndIsSelectedInView) {
    auto pane = ShownPane(400);
    // 3000 lines fill the pane. The next one must push out row 0, whose body is "0".
    for (int i = 0; i < 3000; ++i) {
        pane->AddChatLine(1, "head\r" + QByteArray::number(i));
    }
    ASSERT_EQ(pane->LineCount(), 3000);
    pane->scrollToTop();
    // The user has scrolled to the top and picked row 5. A new line must still take the selection
    // and scroll into view.
    pane->setCurrentIndex(Row(*pane, 5));

    pane->AddChatLine(1, "head\r3000");
    EXPECT_EQ(pane->LineCount(), 3000);
    EXPECT_EQ(Heights(*pane), std::vector<int>(3000, 40));
    // A row's display data is its body, so row 0 now holds the second line added.
    EXPECT_EQ(Row(*pane, 0).data().toString(), u"1"_s);
    const QModelIndex last = Row(*pane, 2999);
    EXPECT_EQ(last.data().toString(), u"3000"_s);
    EXPECT_EQ(pane->selectionModel()->selectedIndexes(), QModelIndexList{last});
    EXPECT_EQ(pane->currentIndex(), last);
    EXPECT_TRUE(pane->viewport()->rect().contains(pane->visualRect(last)));
}

TEST(MessagePaneTest, ACrowdOfLinesIsOneInsertionOfWhatThePaneKeeps) {
    auto pane = ShownPane(400);
    for (int i = 0; i < 10; ++i) {
        pane->AddChatLine(1, "head\rold " + QByteArray::number(i));
    }
    std::vector<QByteArray> crowd;
    for (int i = 0; i < 5000; ++i) {
        crowd.push_back("head\r" + QByteArray::number(i));
    }
    // The spies count the model's signals while the crowd is added.
    QSignalSpy inserted(pane->model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(pane->model(), &QAbstractItemModel::rowsRemoved);

    // 10 old lines plus 5000 new ones exceed the 3000 kept. Only the last 3000 of the crowd
    // survive, so every old line goes.
    pane->AddChatLines(1, crowd);

    ASSERT_EQ(inserted.count(), 1);
    // Arguments 1 and 2 of rowsInserted are the first and last rows: one insertion covering rows 0
    // to 2999.
    EXPECT_EQ(inserted[0][1].toInt(), 0);
    EXPECT_EQ(inserted[0][2].toInt(), 2999);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(pane->LineCount(), 3000);
    EXPECT_EQ(Heights(*pane), std::vector<int>(3000, 40));
    // The crowd's first 2000 entries never show, so row 0 is entry "2000".
    EXPECT_EQ(Row(*pane, 0).data().toString(), u"2000"_s);
    const QModelIndex last = Row(*pane, 2999);
    EXPECT_EQ(last.data().toString(), u"4999"_s);
    EXPECT_EQ(pane->currentIndex(), last);
    EXPECT_TRUE(pane->viewport()->rect().contains(pane->visualRect(last)));

    pane->AddChatLines(1, std::vector<QByteArray>{"head\rone", "head\rtwo"});
    // Two more lines push out "2000" and "2001".
    EXPECT_EQ(Row(*pane, 0).data().toString(), u"2002"_s);
    EXPECT_EQ(Row(*pane, 2999).data().toString(), u"two"_s);
}

TEST(MessagePaneTest, ClicksAndKeysMoveTheSelection) {
    auto pane = ShownPane(300, 200);
    for (int i = 0; i < 20; ++i) {
        pane->AddChatLine(1, "head\r" + QByteArray::number(i));  // 40 pixels each
    }
    QApplication::processEvents();
    // The number of whole 40-pixel rows in view, which is how far PageDown is expected to move.
    const int page = pane->viewport()->height() / 40;
    const auto selectedRow = [&] {
        const QModelIndexList selected = pane->selectionModel()->selectedIndexes();
        // Yields -1 unless exactly one row is selected and it is the current row, so a step that
        // moves only the current index, or selects two rows, fails.
        return selected.size() == 1 && selected[0] == pane->currentIndex() ? selected[0].row() : -1;
    };
    // Scrolled to the end, the view shows the last lines.
    QTest::mouseClick(pane->viewport(), Qt::LeftButton, {},
                      pane->visualRect(Row(*pane, 17)).center());
    EXPECT_EQ(selectedRow(), 17);

    const struct {
        Qt::Key key;
        int row;
    } steps[] = {{Qt::Key_Down, 18}, {Qt::Key_Up, 17},         {Qt::Key_End, 19},
                 {Qt::Key_Home, 0},  {Qt::Key_PageDown, page}, {Qt::Key_PageUp, 0},
                 {Qt::Key_Up, 0}};
    for (const auto& step : steps) {
        QTest::keyClick(pane.get(), step.key);
        EXPECT_EQ(selectedRow(), step.row) << QTest::toString(step.key);
        EXPECT_TRUE(pane->viewport()->rect().contains(pane->visualRect(pane->currentIndex())));
    }
}

TEST(MessagePaneTest, DoubleClickCopiesTheBodyOfTheLineUnderTheMouse) {
    const struct {
        QByteArray line;
        QString copied;
    } cases[] = {
        {ChatLine(u8"21:05:09 Cloud[192.168.0.9] >>> 所有人", u8"[Cloud]的脸上露出愉快的表情。"),
         u"[Cloud]的脸上露出愉快的表情。"_s},
        {ChatLine(u8"head", u8"A&B"), u"A&B"_s},
        {ChatLine(u8"head", u8"第一行\r第二行"), u"第一行\r第二行"_s},
        {Cp936FromUtf8(u8"no head"), u"no head"_s},
    };
    auto pane = ShownPane(400, 400);
    for (const auto& c : cases) {
        pane->AddChatLine(1, c.line);
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    for (int row = 0; row < pane->LineCount(); ++row) {
        // The clipboard is reset before each double click, so text left over from the previous row
        // cannot pass the check.
        clipboard->setText(u"before"_s);
        DoubleClick(pane->viewport(), pane->visualRect(Row(*pane, row)).center());
        EXPECT_EQ(clipboard->text(), cases[row].copied);
    }

    clipboard->setText(u"before"_s);
    // The four rows end well above this point, so a double click on empty space must leave the
    // clipboard untouched.
    DoubleClick(pane->viewport(), QPoint(10, pane->viewport()->height() - 5));
    EXPECT_EQ(clipboard->text(), u"before"_s);
}

TEST(MessagePaneTest, MnemonicUnderlinesTheNextCharacterAndIsNotShown) {
    auto underlined = ShownPane(300, 100);
    underlined->AddChatLine(1, ChatLine(u8"head", u8"A&B"));
    // Selection is cleared in both panes, so the new line's selection outline plays no part in the
    // comparison.
    underlined->clearSelection();
    auto plain = ShownPane(300, 100);
    plain->AddChatLine(1, ChatLine(u8"head", u8"AB"));
    plain->clearSelection();

    const QImage a = Render(*underlined);
    const QImage b = Render(*plain);
    const int bodyLeft = MessageLineDelegate::kBodyOffset.x();
    QRect differing;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y)) {
                differing |= QRect(x, y, 1, 1);
            }
        }
    }
    ASSERT_FALSE(differing.isEmpty());
    // Only a line at most two pixels high may differ, running from the end of "A" to the end of
    // "AB" and lying below the letters' tops. So the ampersand takes no width and underlines only
    // B.
    EXPECT_LE(differing.height(), 2) << "only an underline is added";
    EXPECT_GE(differing.left(), bodyLeft + Advance(u"A"_s) - 1);
    EXPECT_LE(differing.right(), bodyLeft + Advance(u"AB"_s) + 1);
    EXPECT_GT(differing.top(), MessageLineDelegate::kBodyOffset.y() + 8) << "below the letters";
}

TEST(MessagePaneTest, TextIsShownAsPlainText) {
    const struct {
        std::u8string_view head;
        std::u8string_view body;
        QString shownHead;
        QString shownBody;
    } cases[] = {
        {u8"<b>head</b>", u8"<b>x</b>", u"<b>head</b>"_s, u"<b>x</b>"_s},
        {u8"Pine&Cloud", u8"A&&B", u"Pine&Cloud"_s, u"A&B"_s},
        {u8"&amp;", u8"&lt;&amp;", u"&amp;"_s, u"lt;amp;"_s},
    };
    const QRgb white = QColor(Qt::white).rgb();
    for (const auto& c : cases) {
        auto pane = ShownPane(400, 100);
        pane->AddChatLine(0, ChatLine(c.head, c.body));
        pane->clearSelection();
        const QImage image = Render(*pane);
        // The head row is scanned across the full width from y 4 to 15. The body row is scanned
        // from x 32, y 20 to 31. The last drawn column must sit within 3 pixels of offset plus
        // text advance.
        const auto [headFirst, headLast] = InkColumns(image, QRect(0, 4, 400, 12), white);
        const auto [bodyFirst, bodyLast] = InkColumns(image, QRect(32, 20, 360, 12), white);
        const int headEnd = MessageLineDelegate::kHeadOffset.x() + qRound(Advance(c.shownHead));
        const int bodyEnd = MessageLineDelegate::kBodyOffset.x() + qRound(Advance(c.shownBody));
        EXPECT_NEAR(headLast, headEnd, 3) << c.shownHead.toStdString();
        EXPECT_NEAR(bodyLast, bodyEnd, 3) << c.shownBody.toStdString();
    }
}

TEST(MessagePaneTest, FaceOutsideTheTableDrawsNothing) {
    const QRgb white = QColor(Qt::white).rgb();
    const QRect faceArea(MessageLineDelegate::kFaceOffset + QPoint(0, 3), QSize(20, 17));
    // 0, 97, -1 and the int extremes must draw no face picture at all. 52, below, shows that the
    // area does draw a face when the number is one the pane has.
    for (const qint32 face : {0, 97, -1, INT_MIN, INT_MAX}) {
        auto pane = ShownPane(300, 100);
        pane->AddChatLine(face, ChatLine(u8"head", u8"body"));
        const QImage image = Render(*pane);
        EXPECT_EQ(InkColumns(image, faceArea, white).first, INT_MAX) << face;
    }
    auto pane = ShownPane(300, 100);
    pane->AddChatLine(52, ChatLine(u8"head", u8"body"));
    EXPECT_NE(InkColumns(Render(*pane), faceArea, white).first, INT_MAX);
}

TEST(MessagePaneTest, SelectionOutlineShowsOnlyInThePlainLook) {
    const std::optional<QImage> tile = BuiltinBitmap(u"bg02");
    ASSERT_TRUE(tile.has_value());
    const QImage tileRgb = tile->convertToFormat(QImage::Format_RGB32);
    // The tile repeats every 100 pixels from the viewport origin, so an expected pixel anywhere is
    // found modulo 100.
    const auto tilePixel = [&](QPoint p) { return tileRgb.pixel(p.x() % 100, p.y() % 100); };

    ChatArea area(Pictures());
    for (MessagePane* pane : {area.AllMessages(), area.ForMe()}) {
        pane->AddChatLine(79, ChatLine(u8"☆★☆ 系统消息 ☆★☆", u8"") + ChatRoom::WelcomeText());
        pane->AddChatLine(52, ChatLine(u8"☆★☆ 系统消息 ☆★☆", u8"Cloud 进来了，大家快掌声欢迎……"));
        pane->AddChatLine(
            15, ChatLine(u8"21:05:09 Cloud[192.168.0.9] 对 我 悄悄说:",
                         u8"晚上一起吃饭吗？A&B 测试一下很长的句子会不会正确地折行显示出来"));
        pane->AddChatLine(33, ChatLine(u8"21:05:10 我 对 所有人 说:",
                                       u8"A longer English sentence wraps at word boundaries; "
                                       u8"<b>x</b> stays as typed."));
    }
    area.SetEntryPanel(new QWidget);
    area.resize(420, 480);
    area.show();
    area.EvenSplit();
    MessagePane* pane = area.AllMessages();
    pane->setCurrentIndex(Row(*pane, 1));
    const QRect selected = pane->visualRect(Row(*pane, 1));
    const QRect unselected = pane->visualRect(Row(*pane, 2));
    // When this variable is set, the test also saves grabs of the whole area to that folder.
    const QString screenshots = qEnvironmentVariable("LANCHAT_SCREENSHOTS");

    QImage plain = Render(*pane);
    // In the plain look, the selected row carries the outline colour at both of its corners, while
    // an unselected row stays white.
    EXPECT_EQ(plain.pixel(selected.topLeft()), MessageLineDelegate::kSelectedOutline.rgb());
    EXPECT_EQ(plain.pixel(selected.bottomRight()), MessageLineDelegate::kSelectedOutline.rgb());
    EXPECT_EQ(plain.pixel(unselected.topLeft()), QColor(Qt::white).rgb());
    if (!screenshots.isEmpty()) {
        QDir().mkpath(screenshots);
        area.grab().save(screenshots + u"/panes-plain.png"_s);
    }

    area.AllMessages()->SetBackgroundTile(&*tile);
    area.ForMe()->SetBackgroundTile(&*tile);
    const QImage skinned = Render(*pane);
    // With a tile, the selected row's corner shows the tile pixel, so no outline is drawn.
    EXPECT_EQ(skinned.pixel(selected.topLeft()), tilePixel(selected.topLeft()));
    EXPECT_EQ(skinned.pixel(unselected.topLeft()), tilePixel(unselected.topLeft()));
    if (!screenshots.isEmpty()) {
        area.grab().save(screenshots + u"/panes-skinned.png"_s);
    }

    // Scrolling moves the lines but not the tile: the margin left of the heads shows the
    // tile where it was.
    for (int i = 0; i < 10; ++i) {
        pane->AddChatLine(1, ChatLine(u8"head", u8"body"));
    }
    QApplication::processEvents();
    // Scrolling by 7 pixels, not a whole row, offsets the lines from the tile.
    pane->verticalScrollBar()->setValue(pane->verticalScrollBar()->value() - 7);
    QApplication::processEvents();
    const QPoint origin = pane->viewport()->mapTo(&area, QPoint());
    // A grab of the window shows what scrolling left on screen, whereas Render would paint the
    // viewport anew. Column 1 must show the tile at the same y as before scrolling.
    const QImage scrolled = area.screen()
                                ->grabWindow(area.winId())
                                .toImage()
                                .copy(QRect(origin, pane->viewport()->size()))
                                .convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < scrolled.height(); ++y) {
        ASSERT_EQ(scrolled.pixel(1, y), tilePixel(QPoint(1, y))) << y;
    }
}

TEST(MessagePaneTest, ChatAreaSplitsEvenlyAndKeepsTheForMePaneAtItsMinimum) {
    ChatArea area(Pictures());
    auto* entry = new QWidget;
    area.SetEntryPanel(entry);
    area.resize(400, 500);
    area.show();
    MessagePane* top = area.AllMessages();
    MessagePane* bottom = area.ForMe();
    const auto heights = [&] { return std::pair(top->height(), bottom->height()); };

    EXPECT_EQ(top->height(), ChatArea::kDesignPublicHeight);
    // The splitter handle sits between the two panes: from the top pane's last row to the bottom
    // pane's first.
    EXPECT_EQ(bottom->y() - top->geometry().bottom() - 1, ChatArea::kSplitterHeight);
    EXPECT_EQ(QRect(entry->mapTo(&area, QPoint()), entry->size()), QRect(0, 500 - 36, 400, 36));
    EXPECT_EQ(HintOf(top), u"公共聊天内容(双击复制文本到剪贴板)"_s);
    EXPECT_EQ(HintOf(bottom), u"本人聊天内容(双击复制文本到剪贴板)"_s);

    area.EvenSplit();  // 461 between them: the odd pixel goes to the for-me pane
    EXPECT_EQ(heights(), std::pair(230, 231));
    area.resize(400, 600);
    // The extra 100 pixels all go to the for-me pane, and the public pane keeps 230.
    EXPECT_EQ(heights(), std::pair(230, 331));
    area.resize(400, 300);  // 261 left: the public pane gives way
    // 197 + 64 = 261, so the for-me pane holds at 64 and the public pane shrinks.
    EXPECT_EQ(heights(), std::pair(197, 64));
    area.resize(400, 500);  // and keeps its new height
    EXPECT_EQ(heights(), std::pair(197, 264));
    area.EvenSplit();
    EXPECT_EQ(heights(), std::pair(230, 231));
}

TEST(MessagePaneTest, MarkedLinesShowTheirMarksAndOwnLinesTheirState) {
    auto pane = ShownPane(600, 400);
    const LineLabel sealed{u"［加密］"_s, kSealedColour};
    const LineLabel sending{u"发送中…"_s, kSendingColour};
    const struct {
        const char* name;
        LineMarks marks;
        LineLabels shown;
    } cases[] = {
        {"plain", {}, {}},
        {"sealed from a peer", {.sealed = true}, {sealed, {}}},
        {"suspect", {.suspect = true}, {{u"［可疑：可能是冒充的］"_s, kSuspectColour}, {}}},
        {"own sealed line", {.ownLineId = 7, .sealed = true}, {sealed, sending}},
        {"another own line", {.ownLineId = 8, .sealed = true}, {sealed, sending}},
    };
    for (const auto& c : cases) {
        pane->AddMarkedLine(1, ChatLine(u8"12:00:00 我 对 张三 悄悄说:", u8"你好"), c.marks);
    }
    for (int row = 0; row < int(std::size(cases)); ++row) {
        EXPECT_EQ(LabelsOf(*pane, row), cases[row].shown) << cases[row].name;
    }

    const std::vector<int> heights = Heights(*pane);
    // The spy records dataChanged from here on, so only the state changes are counted.
    QSignalSpy changed(pane->model(), &QAbstractItemModel::dataChanged);
    const struct {
        OwnLineState state;
        QString reason;
        LineLabel shown;
    } states[] = {
        {OwnLineState::Away, {}, {u"对方不在，回来后送达"_s, kAwayColour}},
        {OwnLineState::Delivered, {}, {u"已送达"_s, kDeliveredColour}},
        {OwnLineState::Undelivered,
         u"对方七天内没有回来"_s,
         {u"未送达：对方七天内没有回来"_s, kUndeliveredColour}},
        {OwnLineState::Undelivered, {}, {u"未送达"_s, kUndeliveredColour}},
    };
    for (const auto& step : states) {
        // Only the line whose id is 7, row 3, is updated. The reason, when given, follows "未送达："
        // in the label.
        pane->SetOwnLineState(7, step.state, step.reason);
        EXPECT_EQ(LabelsOf(*pane, 3), (LineLabels{sealed, step.shown}))
            << step.shown.text.toStdString();
    }
    EXPECT_EQ(LabelsOf(*pane, 4), (LineLabels{sealed, sending})) << "the other line stays";
    // Neither an unknown id nor id 0 may emit dataChanged, so the count equals the number of real
    // steps.
    pane->SetOwnLineState(99, OwnLineState::Delivered, {});  // not in the pane
    pane->SetOwnLineState(0, OwnLineState::Delivered, {});   // no followed line has id 0
    ASSERT_EQ(changed.count(), int(std::size(states)));
    EXPECT_EQ(changed.first().first().toModelIndex().row(), 3);
    // The state label shares the head row, so the row heights do not change.
    EXPECT_EQ(Heights(*pane), heights) << "the state is in the head row";
}

TEST(MessagePaneTest, LabelsAreDrawnInTheirColoursAndTheStateStaysInTheLine) {
    const QRgb white = QColor(Qt::white).rgb();
    const QRect headRow(0, 2, 600, 16);
    const QByteArray shortHead = ChatLine(u8"12:00:00 我 对 张三 悄悄说:", u8"你好");
    const QByteArray longHead = ChatLine(
        u8"12:00:00 我 对 一个名字非常非常非常非常非常非常非常非常长的人[192.168.100.200] 悄悄说:",
        u8"你好");
    // A long head must still stop before the state, and the state must stay whole inside the
    // viewport.
    for (const QByteArray& line : {shortHead, longHead}) {
        auto pane = ShownPane(400, 100);
        pane->AddMarkedLine(1, line, {.ownLineId = 3, .sealed = true});
        pane->SetOwnLineState(3, OwnLineState::Delivered, {});
        pane->clearSelection();
        const QImage image = Render(*pane);
        // Each label is found by its own colour, so the three ranges can be ordered left to right.
        const auto [markFirst, markLast] = ColumnsOf(image, headRow, kSealedColour);
        const auto [headFirst, headLast] =
            ColumnsOf(image, headRow, MessageLineDelegate::kHeadColour);
        const auto [stateFirst, stateLast] = ColumnsOf(image, headRow, kDeliveredColour);
        ASSERT_NE(markFirst, INT_MAX);
        ASSERT_NE(headFirst, INT_MAX);
        ASSERT_NE(stateFirst, INT_MAX);
        EXPECT_LT(markLast, headFirst) << "the mark comes first";
        EXPECT_LT(headLast, stateFirst) << "the head never runs into the state";
        EXPECT_LT(stateLast, pane->viewport()->width()) << "the state is whole";
        // The state's drawn width matches its text advance within 3 pixels, so it is not cut
        // short.
        EXPECT_NEAR(stateLast - stateFirst, qRound(Advance(u"已送达"_s)), 3);
        EXPECT_LE(InkColumns(image, headRow, white).second, stateLast + 2)
            << "nothing after the state";
    }
}

}  // namespace
}  // namespace lanchat

/*
 * Tests for the participant list, its row painter and the local user's panel, done by grabbing
 * their pixels and checking ink, colours and exact images. LinesOf is checked first as plain text:
 * the name, what follows the name, and the second line. Most tests use a fixture that gives a
 * shown list a fixed font and size and one peer table, adds peers to it, and lets the list lay its
 * rows out before each grab. SelfPanel tests build their own panels. The key mark test drives the
 * list through FakeTrust and TrustChanged.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <climits>
#include <optional>

#include "framework/ChineseFont.h"
#include "resources/BuiltinImages.h"
#include "support/DeleteEntry.h"
#include "support/FakeClock.h"
#include "ui/ParticipantTestData.h"
#include "ui/main/ParticipantDelegate.h"
#include "ui/main/ParticipantList.h"
#include "ui/main/SelfPanel.h"

using namespace Qt::StringLiterals;

namespace lanchat {

// Failures show texts as text.
static void PrintTo(const ParticipantLines& lines, std::ostream* os) {
    *os << '{' << lines.name.toStdString() << " | " << lines.afterName.toStdString() << " | "
        << lines.second.toStdString() << '}';
}

namespace {

using testing::AddPeer;
using testing::FakeTrust;
using testing::LoadedPictures;
using testing::OverBackground;

// Each row is this tall. Pixel positions below are offsets into a row, plus row times kRow.
constexpr int kRow = kParticipantRowHeight;
// The 32-pixel avatar sits at x = 2, so its last column is 33. Texts start two pixels to the right
// of that.
constexpr int kTextLeft = 36;

// Where the pixels of the area differ from the background: the drawn ink.
QRect InkIn(const QImage& image, const QRect& area, QRgb background) {
    // An empty QRect is the answer when no pixel differs. Each differing pixel grows the bounding
    // rectangle by union.
    QRect ink;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (image.pixel(x, y) != background) {
                ink |= QRect(x, y, 1, 1);
            }
        }
    }
    return ink;
}

// The grey level of the darkest pixel: near 0 for black text, near 128 for grey text.
int DarkestIn(const QImage& image, const QRect& area) {
    // Starting from white, an area with no pixels also gives 255.
    int darkest = 255;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            darkest = qMin(darkest, qGray(image.pixel(x, y)));
        }
    }
    return darkest;
}

// The pixels of the area for which the test holds.
template <typename Test>
int CountWhere(const QImage& image, const QRect& area, Test test) {
    // The test sees each pixel of the area, row by row, whatever it returns for the others.
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            count += test(image.pixel(x, y)) ? 1 : 0;
        }
    }
    return count;
}

int CountOf(const QImage& image, const QRect& area, QRgb colour) {
    // Only exact matches count, so anti-aliased edges of a colour are left out.
    return CountWhere(image, area, [colour](QRgb pixel) { return pixel == colour; });
}

TEST(ParticipantLines, NicknameAndAddressOrMachineId) {
    lanchat::testing::FakeClock clock;
    PeerTable peers;
    // Shown with machine ids, this peer's name is followed by its address in brackets, and its
    // machine id takes the second line.
    const TChatUser& peer = AddPeer(peers, clock, "192.168.0.5", u8"张三", "PC1\\bob", 3);
    // With an empty nickname and an empty machine id, the name and the second line stay empty,
    // while the bracketed address still follows.
    const TChatUser& unnamed = AddPeer(peers, clock, "10.0.0.7", u8"", "", 3);
    TChatUser& forger = AddPeer(peers, clock, "10.0.0.8", u8"", "PC8\\eve", 3);
    // Carriage return and line feed in a nickname come back as caret pairs, so the name cannot add
    // a line or look like an address on its own.
    forger.Nickname = Cp936FromUtf8(u8"Admin[10.1.2.9]\r\n悄悄");
    TChatUser& blanks = AddPeer(peers, clock, "10.0.0.9", u8"", "PC9\\eve", 3);
    // 400 spaces come back as 31 spaces and an ellipsis: the shown name is cut to that length
    // whatever it holds.
    blanks.Nickname = QByteArray(400, ' ');
    struct Case {
        const TChatUser* user;
        bool showMachineIds;
        ParticipantLines expected;
    };
    const Case cases[] = {
        {&peer, false, {u"张三"_s, {}, u"192.168.0.5"_s}},
        {&peer, true, {u"张三"_s, u"[192.168.0.5]"_s, u"PC1\\bob"_s}},
        {&unnamed, true, {{}, u"[10.0.0.7]"_s, QString()}},
        {&forger, false, {u"Admin[10.1.2.9]^M^J悄悄"_s, {}, u"10.0.0.8"_s}},
        {&forger, true, {u"Admin[10.1.2.9]^M^J悄悄"_s, u"[10.0.0.8]"_s, u"PC8\\eve"_s}},
        {&blanks, true, {QString(31, u' ') + u'…', u"[10.0.0.9]"_s, u"PC9\\eve"_s}},
    };
    for (const Case& c : cases) {
        // PrintTo above is what gtest uses to show both sides when a case fails.
        EXPECT_EQ(LinesOf(*c.user, c.showMachineIds), c.expected);
    }
}

class ParticipantListTest : public ::testing::Test {
  protected:
    // The list reads peers_ and the shared pictures. It is set to 160 pixels wide and eight rows
    // high, so rows 0 to 7 are in view and rows beyond the peers show only background.
    ParticipantListTest() : list_(peers_, LoadedPictures()) {
        list_.setFont(SongTi12());
        list_.resize(160, 8 * kRow);
    }

    // A failed ASSERT here stops the test before its body runs, so no test grabs a window that was
    // never exposed.
    void SetUp() override {
        list_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list_));
    }

    TChatUser& Add(const QByteArray& address, std::u8string_view nickname, qint32 icon) {
        return AddPeer(peers_, clock_, address, nickname, "PC\\user", icon);
    }

    QImage Viewport() {
        // The list lays its rows out after a zero timer.
        QCoreApplication::processEvents();
        // RGB32 makes every pixel opaque, so pixel() compares equal to the qRgb and palette
        // colours used below.
        return list_.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    QRgb Plain() const { return list_.palette().color(QPalette::Base).rgb(); }
    static QRect RowRect(int row, const QRect& inRow) { return inRow.translated(0, row * kRow); }
    // Beside the texts and inside any focus frame: shows the row's background.
    static QPoint BackgroundSpot(int row) { return {150, row * kRow + 4}; }
    // The text lines of a row, below any focus frame and short of the right end.
    static QRect TextArea(int row) { return RowRect(row, QRect(kTextLeft, 2, 100, kRow - 4)); }

    lanchat::testing::FakeClock clock_;
    PeerTable peers_;
    ParticipantList list_;
};

TEST_F(ParticipantListTest, EveryoneThenPeersWithAvatarAndTwoTextLines) {
    Add("192.168.0.5", u8"张三", 7);
    const QImage view = Viewport();
    const QRgb plain = Plain();

    // Row 0 is the everyone row. It shows the 32 × 32 image of the built-in main icon, which must
    // be among those loaded.
    const std::vector<QImage> icons = BuiltinIconImages(u"MainIcon");
    const auto icon32 = std::find_if(icons.begin(), icons.end(),
                                     [](const QImage& i) { return i.size() == QSize(32, 32); });
    ASSERT_NE(icon32, icons.end());
    EXPECT_EQ(view.copy(2, 2, 32, 32), OverBackground(*icon32, plain));
    const QRect everyone = InkIn(view, TextArea(0), plain);
    // The everyone row's single text line keeps to y 12 to 26.
    EXPECT_GE(everyone.top(), 12);
    EXPECT_LE(everyone.bottom(), 12 + 14);

    // Row 1 is the peer. It shows avatar 7 over the list's base colour.
    EXPECT_EQ(view.copy(2, kRow + 2, 32, 32), OverBackground(*LoadedPictures().Avatar(7), plain));
    // Nickname from 6, address from 20: each text's cell starts there, so no ink above.
    const QRect first = InkIn(view, RowRect(1, QRect(kTextLeft, 2, 100, 18)), plain);
    const QRect second = InkIn(view, RowRect(1, QRect(kTextLeft, 20, 100, 14)), plain);
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    // For row 1 this means the nickname ink starts no higher than kRow + 6 and ends above kRow +
    // 20, where the address begins.
    EXPECT_GE(first.top(), kRow + 6);
    EXPECT_LT(first.bottom(), kRow + 20);
    EXPECT_GE(second.top(), kRow + 20);
}

TEST_F(ParticipantListTest, MachineIdsLengthenTheFirstLine) {
    Add("192.168.0.5", u8"张三", 7);
    // The whole width to the right of the text start is covered, so the longer line is not clipped
    // by the area.
    const QRect firstLine =
        RowRect(1, QRect(kTextLeft, 2, list_.viewport()->width() - kTextLeft, 18));
    const int plainWidth = InkIn(Viewport(), firstLine, Plain()).width();
    list_.SetShowMachineIds(true);
    // The bracketed address adds well over 40 pixels of ink to the first line.
    EXPECT_GT(InkIn(Viewport(), firstLine, Plain()).width(), plainWidth + 40);
}

TEST_F(ParticipantListTest, SelectionAndBlockingColourRowsAndTexts) {
    struct Case {
        bool selected;
        bool blocked;
        QRgb background;  // 0: the list's plain colour
        int darkestText;
    };
    // Selection changes only the background. Blocking changes the text to grey, about 128 within
    // 10, and adds the cross.
    const Case cases[] = {
        {false, false, 0, 0},
        {true, false, ParticipantDelegate::kSelectedBackground, 0},
        {false, true, 0, 128},
        {true, true, ParticipantDelegate::kSelectedBackground, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "selected " << c.selected << " blocked " << c.blocked);
        // Each case adds its own peer at row 1 and deletes it at the end, so the cases do not pile
        // up rows.
        TChatUser& peer = Add("192.168.0.5", u8"张三", 7);
        peer.Blocked = c.blocked;
        // Selecting 1 selects the peer's row, and -1 selects nothing.
        peers_.Select(c.selected ? 1 : -1);
        const QImage view = Viewport();
        const QRgb background = c.background != 0 ? c.background : Plain();

        EXPECT_EQ(view.pixel(BackgroundSpot(1)), background);
        EXPECT_NEAR(DarkestIn(view, TextArea(1)), c.darkestText, 10);
        const QImage avatar = OverBackground(*LoadedPictures().Avatar(7), background);
        const QRect avatarArea(2, kRow + 2, 32, 32);
        if (c.blocked) {
            // The red cross over the avatar.
            EXPECT_GT(CountOf(view, avatarArea, qRgb(255, 0, 0)),
                      CountOf(avatar, avatar.rect(), qRgb(255, 0, 0)) + 10);
        } else {
            EXPECT_EQ(view.copy(avatarArea), avatar);
        }
        testing::DeleteEntry(peers_, 1);
    }
}

// A row drawn for a hostile nickname looks exactly like one for the text it stands for.
struct DrawnName {
    QByteArray nickname;
    QByteArray looksLike;
};
// The last entry matches the cut shown by LinesOf: 31 spaces and an ellipsis, so the trailing Z is
// never drawn.
const DrawnName kDrawnNames[] = {
    {"Ann\r\nBob", "Ann^M^JBob"},
    {"x\x01y\x7f", "x^Ay^?"},
    {QByteArray(400, ' ') + 'Z', QByteArray(31, ' ') + Cp936FromUtf8(u8"…")},
};

TEST_F(ParticipantListTest, ControlCharactersShowAndLongNamesLeaveTheAddressInSight) {
    // Machine ids are on, so the address follows the name and must land where it would for the
    // plain text.
    list_.SetShowMachineIds(true);
    TChatUser& peer = Add("192.168.0.5", u8"", 7);
    for (const DrawnName& c : kDrawnNames) {
        SCOPED_TRACE(DecodeCp936(c.looksLike).toStdString());
        peer.Nickname = c.nickname;
        const QImage hostile = Viewport();
        // The second grab uses the text that the first name should display as. Equal images mean
        // the control characters and the cut were drawn exactly as that text.
        peer.Nickname = c.looksLike;
        EXPECT_EQ(hostile, Viewport());
    }
}

// Wide names that fit the shown name's limit but not the row.
const QByteArray kWideNames[] = {QByteArray(30, 'W'), Cp936FromUtf8(u8"张").repeated(30),
                                 QByteArray(400, ' ')};

TEST_F(ParticipantListTest, WideNamesAreCutBeforeTheAddressWithMachineIds) {
    list_.SetShowMachineIds(true);
    TChatUser& first = Add("192.168.0.5", u8"", 7);
    TChatUser& second = Add("192.168.0.6", u8"", 7);
    const QRect firstLine(kTextLeft, 2, list_.viewport()->width() - kTextLeft, 18);
    for (const QByteArray& name : kWideNames) {
        first.Nickname = second.Nickname = name;
        const QImage view = Viewport();
        // The rows differ in their addresses only: when those are in sight, so is the difference.
        EXPECT_NE(view.copy(RowRect(1, firstLine)), view.copy(RowRect(2, firstLine)))
            << DecodeCp936(name).toStdString();
    }
}

TEST_F(ParticipantListTest, AvatarNumbersOutsideTheTableDrawNoPicture) {
    // These are zero, a negative, one past the table, and both ends of qint32.
    const qint32 numbers[] = {0, -1, PictureTables::kAvatarCount + 1, INT_MAX, INT_MIN};
    for (const qint32 number : numbers) {
        // Using the table's count in the address gives each peer a distinct address.
        Add("10.0.0." + QByteArray::number(peers_.Count()), u8"某人", number);
    }
    const QImage view = Viewport();
    for (int row = 1; row < peers_.Count(); ++row) {
        // The avatar area of every peer row must be plain background, with no picture and no ink.
        EXPECT_TRUE(InkIn(view, QRect(2, row * kRow + 2, 32, 32), Plain()).isEmpty()) << row;
    }
}

TEST_F(ParticipantListTest, TileLiesBehindTheRowsUntilRemoved) {
    Add("192.168.0.5", u8"张三", 7);
    const QImage tile = BuiltinBitmap(u"bg01").value().convertToFormat(QImage::Format_RGB32);
    // The list is given the tile by pointer. It is taken away with nullptr before the local image
    // goes out of scope.
    list_.SetBackgroundTile(&tile);
    QImage view = Viewport();
    // Beside a row and below the last one alike, the tile counts from the list's corner.
    for (const QPoint spot : {BackgroundSpot(1), QPoint(150, 3 * kRow + 5), QPoint(5, 7 * kRow)}) {
        EXPECT_EQ(view.pixel(spot), tile.pixel(spot.x() % tile.width(), spot.y() % tile.height()))
            << spot.x() << ',' << spot.y();
    }
    list_.SetBackgroundTile(nullptr);
    view = Viewport();
    // Row 2 has no participant. Once the tile is gone it is entirely the plain base colour.
    EXPECT_TRUE(InkIn(view, QRect(0, 2 * kRow, view.width(), kRow), Plain()).isEmpty());
}

TEST_F(ParticipantListTest, DoubleClickActivatesTheSelectedParticipantOnly) {
    Add("192.168.0.5", u8"张三", 7);
    Add("192.168.0.6", u8"李四", 8);
    struct Case {
        QPoint click;
        std::optional<QByteArray> activated;
    };
    // The cases run in order and share one list. The third one relies on the second having left
    // row 2 selected.
    const Case cases[] = {
        {{60, kRow / 2}, std::nullopt},              // everyone
        {{60, 2 * kRow + kRow / 2}, "192.168.0.6"},  // a participant
        {{60, 6 * kRow}, "192.168.0.6"},             // below the rows: still selected
    };
    for (const Case& c : cases) {
        // A fresh spy for each case counts only that case's signals.
        QSignalSpy activated(&list_, &ParticipantList::participantActivated);
        QTest::mouseDClick(list_.viewport(), Qt::LeftButton, {}, c.click);
        ASSERT_EQ(activated.count(), c.activated ? 1 : 0) << c.click.y();
        if (c.activated) {
            // The signal's first argument is the participant's address as a byte array.
            EXPECT_EQ(activated.first().first().toByteArray(), *c.activated);
        }
    }
}

TEST(SelfPanel, DrawsTheLocalUserWithOrWithoutMachineId) {
    lanchat::testing::FakeClock clock;
    PeerTable peers;
    const TChatUser& local = AddPeer(peers, clock, "192.168.0.5", u8"张三", "PC1\\bob", 9);
    // The panel is built on the local user's record, so later changes to the record show on the
    // next grab.
    SelfPanel panel(local, LoadedPictures());
    panel.setFont(SongTi12());
    panel.resize(160, 36);
    // The panel shows what it sits on.
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::yellow);
    panel.setPalette(palette);
    panel.setAutoFillBackground(true);
    const QRgb yellow = qRgb(255, 255, 0);

    const QImage plain = panel.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The panel's avatar is at x = 1, not 2 as in the list.
    EXPECT_EQ(plain.copy(1, 2, 32, 32), OverBackground(*LoadedPictures().Avatar(9), yellow));
    // No ink above y = 6: the name's line starts there.
    EXPECT_TRUE(InkIn(plain, QRect(kTextLeft, 0, 120, 6), yellow).isEmpty());
    const QRect firstLine(kTextLeft, 6, 124, 14);
    const QRect secondLine(kTextLeft, 20, 124, 16);
    const QRect nickname = InkIn(plain, firstLine, yellow);
    EXPECT_FALSE(nickname.isEmpty());
    EXPECT_FALSE(InkIn(plain, secondLine, yellow).isEmpty());

    panel.SetShowMachineIds(true);
    const QImage withIds = panel.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // As in the list, showing machine ids adds more than 40 pixels of ink to the first line.
    EXPECT_GT(InkIn(withIds, firstLine, yellow).width(), nickname.width() + 40);
}

TEST(SelfPanel, WideNamesAreCutBeforeTheAddressWithMachineIds) {
    lanchat::testing::FakeClock clock;
    PeerTable peers;
    TChatUser& first = AddPeer(peers, clock, "192.168.0.5", u8"", "PC1\\bob", 9);
    TChatUser& second = AddPeer(peers, clock, "192.168.0.6", u8"", "PC1\\bob", 9);
    // Each call builds a new panel with machine ids shown and grabs it, so the two users are drawn
    // under the same settings.
    const auto drawn = [](TChatUser& local) {
        SelfPanel panel(local, LoadedPictures());
        panel.setFont(SongTi12());
        panel.resize(160, 36);
        panel.SetShowMachineIds(true);
        return panel.grab().toImage();
    };
    for (const QByteArray& name : kWideNames) {
        first.Nickname = second.Nickname = name;
        EXPECT_NE(drawn(first), drawn(second)) << DecodeCp936(name).toStdString();
    }
}

TEST(SelfPanel, DrawsTheLocalUsersShownName) {
    lanchat::testing::FakeClock clock;
    PeerTable peers;
    TChatUser& local = AddPeer(peers, clock, "192.168.0.5", u8"", "PC1\\bob", 9);
    SelfPanel panel(local, LoadedPictures());
    panel.setFont(SongTi12());
    // At 256 pixels the panel is wide enough for the cut name and the address.
    panel.resize(256, 36);
    panel.SetShowMachineIds(true);
    for (const DrawnName& c : kDrawnNames) {
        SCOPED_TRACE(DecodeCp936(c.looksLike).toStdString());
        local.Nickname = c.nickname;
        const QImage hostile = panel.grab().toImage();
        local.Nickname = c.looksLike;
        EXPECT_EQ(hostile, panel.grab().toImage());
    }
}

// Clearly of one hue, whatever the anti-aliasing: green or red ink.
bool IsGreen(QRgb p) {
    // Each channel must lead the other two by more than 60. For example, (40, 200, 60) counts as
    // green, while a grey such as (150, 150, 150) counts as neither.
    return qGreen(p) > qRed(p) + 60 && qGreen(p) > qBlue(p) + 60;
}

bool IsRed(QRgb p) {
    return qRed(p) > qGreen(p) + 60 && qRed(p) > qBlue(p) + 60;
}

TEST_F(ParticipantListTest, KeyMarksEndTheFirstLineAndFollowTheTrust) {
    Add("192.168.0.5", u8"张三", 7);
    Add("192.168.0.6", u8"一个名字很长很长很长很长的人", 7);
    Add("192.168.0.7", u8"王五", 7);
    FakeTrust trust;
    // .5 is checked, so it gets a green mark. .6 is also changed, and MarkOf puts Changed first,
    // so it gets a red mark. .7 has an entry but no flags, so it gets no mark.
    trust.keys["192.168.0.5"] = {.checked = true};
    trust.keys["192.168.0.6"] = {.checked = true, .changed = true};
    trust.keys["192.168.0.7"] = {};
    const int width = list_.viewport()->width();
    // The end of a row's first line, where the mark goes, and the text before it.
    const auto markArea = [&](int row) { return RowRect(row, QRect(width - 14, 4, 14, 16)); };
    const auto nameArea = [&](int row) {
        return RowRect(row, QRect(kTextLeft, 4, width - 14 - kTextLeft, 16));
    };
    const auto marks = [&] {
        const QImage view = Viewport();
        std::vector<std::pair<bool, bool>> found;  // green, red
        for (int row = 1; row <= 3; ++row) {
            // More than three pixels of a hue count as a mark, so a few stray anti-aliased pixels
            // do not.
            found.emplace_back(CountWhere(view, markArea(row), IsGreen) > 3,
                               CountWhere(view, markArea(row), IsRed) > 3);
        }
        return found;
    };
    using Marks = std::vector<std::pair<bool, bool>>;
    const Marks none{{false, false}, {false, false}, {false, false}};
    EXPECT_EQ(marks(), none) << "no trust source, no marks";

    list_.SetTrustSource(&trust);
    EXPECT_EQ(marks(), (Marks{{true, false}, {false, true}, {false, false}}));
    // The long name is shortened before the mark, never drawn over it.
    const QImage view = Viewport();
    // Row 2 holds the long name. Its ink must end before the mark's column.
    EXPECT_LT(InkIn(view, nameArea(2), Plain()).right(), width - 14);

    trust.keys["192.168.0.5"].checked = false;
    trust.keys["192.168.0.6"].changed = false;
    trust.keys["192.168.0.7"].checked = true;
    // The list is told to repaint its marks after the source's keys change. The expected marks
    // then follow MarkOf: none for .5, and green for .6 and .7.
    list_.TrustChanged();
    EXPECT_EQ(marks(), (Marks{{false, false}, {true, false}, {true, false}}));
}

}  // namespace
}  // namespace lanchat

/*
 * Tests ChatLineFormatter, which turns a sender address, a target address, a privacy flag and
 * message text into one code page 936 line: a head naming sender and target, a carriage return,
 * then the body. The fixture fixes the clock and puts the local user Pine and two others in a
 * PeerTable; the formatter reads nicknames from it and emotes from the built-in solo and targeted
 * catalogues. The cases cover how names are shown and when a slash command becomes an emote. They
 * also cover placeholder substitution, system lines, marking and shortening of nicknames, and the
 * join and leave notices a ChatRoom passes to its window.
 */
#include <gtest/gtest.h>

#include <QRandomGenerator>

#include "chat/ChatMessage.h"
#include "chat/ChatPacket.h"
#include "chat/ChatRoom.h"
#include "chat/Cp936Text.h"
#include "conversation/ChatLineFormatter.h"
#include "support/FakeClock.h"
#include "support/NullChatParts.h"

namespace lanchat {
namespace {

const QByteArray kPine = "192.168.0.7";
const QByteArray kCloud = "192.168.0.9";
const QByteArray kRain = "192.168.0.11";
const QByteArray kStranger = "192.168.0.50";
const QByteArray kAll = "255.255.255.255";

// Test texts are written in UTF-8 and converted to the code page 936 bytes the formatter works in.
QByteArray Gbk(const char8_t* utf8) {
    return Cp936FromUtf8(utf8);
}

// Head and body joined by a single carriage return, the shape of every line formatted here.
QByteArray Line(const char8_t* head, const char8_t* body) {
    return Gbk(head) + '\r' + Gbk(body);
}

// Pine is the local user; Pine, Cloud and Rain are in the participant list.
class ChatLineFormatterTest : public ::testing::Test {
  protected:
    // Member order matters: clock_ and random_ are built before localUser_, and peers_ and both
    // catalogues before formatter_, which is given them. The clock is set afterwards, and every
    // expected line shows that time, so the time is read when a line is formatted.
    ChatLineFormatterTest()
        : random_(1),
          localUser_(MachineNames{}, random_, clock_),
          solo_(EmoteCatalogue::LoadBuiltin(EmoteCatalogue::kSoloEmotes)),
          targeted_(EmoteCatalogue::LoadBuiltin(EmoteCatalogue::kTargetedEmotes)),
          formatter_(peers_, localUser_, solo_, targeted_, clock_) {
        clock_.Set(QDateTime(QDate(2026, 12, 13), QTime(21, 5, 9)));
        localUser_.Address = kPine;
        localUser_.Nickname = "Pine";
        // Pine is also added to the table, so rows are 1 Pine, 2 Cloud, 3 Rain.
        Join(kPine, "Pine");
        Join(kCloud, "Cloud");
        Join(kRain, "Rain");
    }

    void Join(const QByteArray& address, const QByteArray& nickname) {
        TChatMessage message;
        message.Nickname = nickname;
        peers_.Append(address, std::make_unique<TChatUser>(address, message, clock_));
    }

    QByteArray Format(const QByteArray& sender, const QByteArray& target, bool isPrivate,
                      const QByteArray& text) {
        return formatter_.FormatChatLine(sender, target, isPrivate, text);
    }

    testing::FakeClock clock_;
    QRandomGenerator random_;
    TChatUser localUser_;
    PeerTable peers_;
    EmoteCatalogue solo_;
    EmoteCatalogue targeted_;
    ChatLineFormatter formatter_;
};

TEST_F(ChatLineFormatterTest, WorkedExamples) {
    const QByteArray hello = Gbk(u8"你好");
    // The local sender shows as 我 with no address, and the broadcast target as 所有人.
    EXPECT_EQ(Format(kPine, kAll, false, hello), Line(u8"21:05:09 我 对 所有人 说:", u8"你好"));
    EXPECT_EQ(Format(kCloud, kPine, false, hello),
              Line(u8"21:05:09 Cloud[192.168.0.9] 对 我 说:", u8"你好"));
    EXPECT_EQ(Format(kCloud, kPine, true, hello),
              Line(u8"21:05:09 Cloud[192.168.0.9] 对 我 悄悄说:", u8"你好"));
    // "/:)" aimed at everyone gives the solo sentence; aimed at Pine it gives the targeted one,
    // with both names in brackets.
    EXPECT_EQ(Format(kCloud, kAll, false, "/:)"),
              Line(u8"21:05:09 Cloud[192.168.0.9] >>> 所有人", u8"[Cloud]的脸上露出愉快的表情。"));
    EXPECT_EQ(Format(kCloud, kPine, false, "/:)"),
              Line(u8"21:05:09 Cloud[192.168.0.9] >>> 我", u8"[Cloud]对着[Pine]笑了笑。"));
    // When the local user aims an emote at itself, the head shows 自己 and the solo sentence is
    // used.
    EXPECT_EQ(Format(kPine, kPine, false, "/:)"),
              Line(u8"21:05:09 我 >>> 自己", u8"[Pine]的脸上露出愉快的表情。"));
    // An empty sender makes a system line: a fixed head with no time, and the text as the body.
    EXPECT_EQ(Format({}, kAll, false, "Cloud" + Gbk(u8" 进来了，大家快掌声欢迎……")),
              Line(u8"☆★☆ 系统消息 ☆★☆", u8"Cloud 进来了，大家快掌声欢迎……"));
}

struct FormCase {
    const char* name;
    QByteArray sender;
    QByteArray target;
    bool isPrivate;
    QByteArray text;
    QByteArray expected;
};

void PrintTo(const FormCase& c, std::ostream* os) {
    *os << c.name;
}

class FormatterDecisions : public ChatLineFormatterTest,
                           public ::testing::WithParamInterface<FormCase> {};

TEST_P(FormatterDecisions, ChooseTheFormAndNames) {
    const FormCase& c = GetParam();
    // Both sides are decoded, so a failure prints readable text.
    EXPECT_EQ(DecodeCp936(Format(c.sender, c.target, c.isPrivate, c.text)).toStdString(),
              DecodeCp936(c.expected).toStdString());
}

// In these cases the private flag adds 悄悄说 only to a plain line aimed at one person. An emote
// needs the whole text to be a key, ignoring case. A key known only to the solo catalogue but
// aimed at someone stays plain text.
INSTANTIATE_TEST_SUITE_P(
    Table, FormatterDecisions,
    ::testing::Values(
        FormCase{"private to everyone has no quietly", kCloud, kAll, true, "hi",
                 Line(u8"21:05:09 Cloud[192.168.0.9] 对 所有人 说:", u8"hi")},
        FormCase{"private emote has no quietly", kCloud, kPine, true, "/nod",
                 Line(u8"21:05:09 Cloud[192.168.0.9] >>> 我", u8"[Cloud]对着[Pine]点了点头。")},
        FormCase{"emote key ignores case", kCloud, kAll, false, "/:d",
                 Gbk(u8"21:05:09 Cloud[192.168.0.9] >>> 所有人\r[Cloud]") +
                     *EmoteCatalogue::LoadBuiltin(u"emotes1").Find("/:D")},
        FormCase{"key followed by a space is an ordinary line", kCloud, kAll, false, "/:) ",
                 Line(u8"21:05:09 Cloud[192.168.0.9] 对 所有人 说:", u8"/:) ")},
        FormCase{"slash alone is an ordinary line", kCloud, kAll, false, "/",
                 Line(u8"21:05:09 Cloud[192.168.0.9] 对 所有人 说:", u8"/")},
        FormCase{"key with more words is an ordinary line", kCloud, kAll, false, "/nod yes",
                 Line(u8"21:05:09 Cloud[192.168.0.9] 对 所有人 说:", u8"/nod yes")},
        FormCase{
            "emote at the sender itself is solo", kCloud, kCloud, false, "/nod",
            Line(u8"21:05:09 Cloud[192.168.0.9] >>> Cloud[192.168.0.9]", u8"[Cloud]点了点头。")},
        FormCase{"solo-only key aimed at someone is ordinary", kCloud, kPine, false, "/drink",
                 Line(u8"21:05:09 Cloud[192.168.0.9] 对 我 说:", u8"/drink")},
        FormCase{"placeholder twice", kCloud, kRain, false, "/admire",
                 Line(u8"21:05:09 Cloud[192.168.0.9] >>> Rain[192.168.0.11]",
                      u8"[Cloud]双手抱拳，讨好地对[Rain]说道：“小的对[Rain]"
                      u8"的景仰之情，有如滔滔江水连绵不绝。”")},
        FormCase{"third participant in head and sentence", kPine, kRain, false, "/nod",
                 Line(u8"21:05:09 我 >>> Rain[192.168.0.11]", u8"[Pine]对着[Rain]点了点头。")},
        FormCase{"third participant privately", kPine, kRain, true, "psst",
                 Line(u8"21:05:09 我 对 Rain[192.168.0.11] 悄悄说:", u8"psst")},
        FormCase{"unknown sender shows the bare address", kStranger, kAll, false, "/nod",
                 Line(u8"21:05:09 192.168.0.50 >>> 所有人", u8"[192.168.0.50]点了点头。")},
        FormCase{"unknown target shows the bare address", kCloud, "192.168.0.51", false, "hi",
                 Line(u8"21:05:09 Cloud[192.168.0.9] 对 192.168.0.51 说:", u8"hi")},
        FormCase{"target that is no address shows a question mark", kStranger, kStranger + "x",
                 false, "/nod",
                 Line(u8"21:05:09 192.168.0.50 >>> ?", u8"[192.168.0.50]对着[?]点了点头。")},
        FormCase{"empty text is a chat line with empty body", kCloud, kAll, false, "",
                 Line(u8"21:05:09 Cloud[192.168.0.9] 对 所有人 说:", u8"")},
        FormCase{"empty sender to everyone is a system line",
                 {},
                 kAll,
                 true,
                 "",
                 Line(u8"☆★☆ 系统消息 ☆★☆", u8"")},
        FormCase{"carriage returns stay in the body", kCloud, kAll, false, "a\rb\r\nc",
                 Gbk(u8"21:05:09 Cloud[192.168.0.9] 对 所有人 说:\ra\rb\r\nc")}),
    [](const ::testing::TestParamInfo<FormCase>& param) {
        // Cases get indexed names because their descriptions contain spaces, which gtest does not
        // accept in test names.
        return "case" + std::to_string(param.index);
    });

TEST_F(ChatLineFormatterTest, InsertedNamesAreNotSearchedForThePlaceholder) {
    // Row 3 is Rain. Giving it the placeholder as its nickname shows that substitution is not
    // repeated over the names it inserts.
    peers_.RecordAt(3).Nickname = Gbk(u8"[$对象$]");
    EXPECT_EQ(Format(kCloud, kRain, false, "/admire"),
              Line(u8"21:05:09 Cloud[192.168.0.9] >>> [$对象$][192.168.0.11]",
                   u8"[Cloud]双手抱拳，讨好地对[[$对象$]]说道：“小的对[[$对象$]]"
                   u8"的景仰之情，有如滔滔江水连绵不绝。”"));
}

// A nickname and how it must appear wherever the formatter shows it.
struct HostileName {
    const char* name;
    QByteArray nickname;
    QByteArray shown;
};

// Nicknames that try to end the head early, hide a character, or push the address away.
const HostileName kHostileNames[] = {
    {"a forged whisper head ended by a carriage return",
     Gbk(u8"Admin[10.1.2.9] 对 我 悄悄说:") + '\r', Gbk(u8"Admin[10.1.2.9] 对 我 悄悄说:^M")},
    {"a line feed", "Eve\nAdmin", "Eve^JAdmin"},
    {"terminal escapes", "\x1b]0;pwned\x07", "^[]0;pwned^G"},
    {"zero and delete", QByteArray("a\0b\x7f", 4), "a^@b^?"},
    {"a lead byte before a carriage return", "\x81\r", "\x81^M"},
    {"400 blanks", QByteArray(400, ' '), QByteArray(31, ' ') + Gbk(u8"…")},
    {"40 Chinese characters", Gbk(u8"长").repeated(40), Gbk(u8"长").repeated(31) + Gbk(u8"…")},
    {"exactly the limit", QByteArray(32, 'x'), QByteArray(32, 'x')},
    {"a mark that fits just at the limit", QByteArray(30, 'x') + '\r', QByteArray(30, 'x') + "^M"},
    {"a mark beyond the limit is left out whole", QByteArray(31, 'x') + "\r\r",
     QByteArray(31, 'x') + Gbk(u8"…")},
};

TEST_F(ChatLineFormatterTest, HostileNicknamesStayOnTheHeadLineBeforeTheAddress) {
    const QByteArray kEve = "192.168.0.13";
    // Eve joins with an empty nickname, which each case then overwrites.
    Join(kEve, {});
    // Control bytes appear in caret form, such as CR as ^M and DEL as ^?. Names are cut at 32
    // characters, a mark counting as two: a longer name keeps 31 and an ellipsis. For example, 30
    // x and a CR make 32 and fit, while 31 x and two CRs keep the 31 x and the ellipsis.
    for (const HostileName& c : kHostileNames) {
        SCOPED_TRACE(c.name);
        peers_.RecordAt(peers_.IndexOf(kEve)).Nickname = c.nickname;
        EXPECT_EQ(Format(kEve, kAll, false, "hi"),
                  Gbk(u8"21:05:09 ") + c.shown + Gbk(u8"[192.168.0.13] 对 所有人 说:\rhi"));
        EXPECT_EQ(Format(kCloud, kEve, true, "hi"), Gbk(u8"21:05:09 Cloud[192.168.0.9] 对 ") +
                                                        c.shown +
                                                        Gbk(u8"[192.168.0.13] 悄悄说:\rhi"));
        EXPECT_EQ(Format(kEve, kAll, false, "/nod"), Gbk(u8"21:05:09 ") + c.shown +
                                                         Gbk(u8"[192.168.0.13] >>> 所有人\r[") +
                                                         c.shown + Gbk(u8"]点了点头。"));
    }
}

TEST_F(ChatLineFormatterTest, TargetsThatAreNoAddressShowAQuestionMark) {
    // A target must be strict dotted IPv4: four decimal parts of at most three digits, each up to
    // 255, with no spaces, signs, hex or extra dots.
    const QByteArray notAddresses[] = {
        Gbk(u8"我"),     Gbk(u8"我 悄悄说:\r"),
        "192.168.0.256", "1.2.3",
        "1.2.3.4.",      "1..3.4",
        " 1.2.3.4",      "1.2.3.4 ",
        "1.2.3.+4",      "0x1.2.3.4",
        "1234.1.1.1",    "",
    };
    for (const QByteArray& target : notAddresses) {
        EXPECT_EQ(Format(kCloud, target, false, "hi"),
                  Line(u8"21:05:09 Cloud[192.168.0.9] 对 ? 说:", u8"hi"))
            << DecodeCp936(target).toStdString();
    }
    // These parse as addresses but match no participant, so the text is shown as written, leading
    // zeros included.
    for (const QByteArray target : {"0.0.0.0", "10.0.0.255", "192.168.000.1"}) {
        EXPECT_EQ(Format(kCloud, target, true, "hi"),
                  Gbk(u8"21:05:09 Cloud[192.168.0.9] 对 ") + target + Gbk(u8" 悄悄说:\rhi"));
    }
}

// Keeps the pane lines the room hands over.
class NoticeWindow final : public testing::NullWindow {
  public:
    void AddChatLine(Pane, qint32, const QByteArray& line) override { lines.push_back(line); }
    std::vector<QByteArray> lines;
};

TEST_F(ChatLineFormatterTest, JoinAndLeaveNoticesShowTheNameOnOneLine) {
    testing::NullEndpoint endpoint;
    NoticeWindow window;
    // The room is built on the same table and formatter, so its notices show names with the same
    // marks and the same cut.
    ChatRoom room(localUser_, peers_, endpoint, formatter_, clock_);
    room.SetWindow(&window);
    QRandomGenerator random(2);
    TChatUser eve(MachineNames{}, random, clock_);
    const HostileName cases[] = {
        {"a notice forged after carriage returns", "Eve\r\r" + Gbk(u8"系统将在5分钟后关闭") + "\r",
         Gbk(u8"Eve^M^M系统将在5分钟后关闭^M")},
        {"400 blanks", QByteArray(400, ' '), QByteArray(31, ' ') + Gbk(u8"…")},
    };
    for (const HostileName& c : cases) {
        SCOPED_TRACE(c.name);
        eve.Nickname = c.nickname;
        window.lines.clear();
        // A presence packet from a new address makes the room add the sender and post the join
        // notice checked below.
        room.UDPChatUDPRead(eve.BuildPacket({}, mkPresence, 0, {}), "192.168.0.13");
        room.RemoveAllPeers();  // the last to join leaves first
        ASSERT_GE(window.lines.size(), 2u);
        EXPECT_EQ(window.lines[0],
                  Gbk(u8"☆★☆ 系统消息 ☆★☆\r") + c.shown + Gbk(u8" 进来了，大家快掌声欢迎……"));
        EXPECT_EQ(window.lines[1],
                  Gbk(u8"☆★☆ 系统消息 ☆★☆\r") + c.shown + Gbk(u8" 悄悄地离开了聊天室……"));
    }
}

TEST_F(ChatLineFormatterTest, AnyBytesFromTheNetworkAreAccepted) {
    // A zero byte, 0xFF, a lone lead byte, a slash and a CR serve as sender, target and text at
    // once. The line must still begin with the time and end with the text unchanged.
    const QByteArray hostile("\0\xFF\x81/\r\xA1", 6);
    const QByteArray line = Format(hostile, hostile, true, hostile);
    EXPECT_TRUE(line.endsWith(hostile));
    EXPECT_TRUE(line.startsWith("21:05:09 "));
}

}  // namespace
}  // namespace lanchat

/*
 * Checks that the peer tool's console output turns each chat pane line into exactly one output
 * line, with every control byte escaped. TextRecord and JsonRecord are tested directly on hostile
 * input. The fixture then drives a real ChatRoom through a FakeEndpoint into a ConsoleWindow
 * writing to a temporary file. It reads the file back and compares the printed lines. The last two
 * tests feed the window sealed lines, line states and a key change directly, and read both text
 * and JSON output.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTimeZone>
#include <cstdio>
#include <functional>
#include <string_view>

#include "chat/ChatPacket.h"
#include "chat/ChatRoom.h"
#include "chat/Cp936Text.h"
#include "support/FakeClock.h"
#include "support/FakeEndpoint.h"
#include "support/PrintQString.h"
#include "tools/peer/ConsoleWindow.h"
#include "tools/peer/JsonRecord.h"
#include "tools/peer/TerminalText.h"

using namespace Qt::StringLiterals;

// Failures show printed bytes as the text they are.
void PrintTo(const QByteArray& bytes, std::ostream* os) {
    *os << '"' << bytes.toStdString() << '"';
}

namespace lanchat {
namespace {

// Expected output is UTF-8, while the room's input bytes are code page 936, so expectations are
// built from u8 literals through this helper.
QByteArray Utf8(std::u8string_view text) {
    return QByteArray(reinterpret_cast<const char*>(text.data()),
                      static_cast<qsizetype>(text.size()));
}

// One output line: a line feed at the end and nowhere else, and no other control byte than
// the tab between head and body (or, in JSON, none at all).
void ExpectOneCleanLine(const QByteArray& record, int tabs) {
    // Asserts first, so a record without its terminator stops here before the byte checks below
    // read its last byte.
    ASSERT_TRUE(record.endsWith('\n')) << record.toStdString();
    EXPECT_EQ(record.count('\n'), 1) << record.toStdString();
    EXPECT_EQ(record.count('\t'), tabs) << record.toStdString();
    // chopped(1) drops the one allowed line feed. Where char is signed, bytes of 0x80 and above
    // read as negative and pass, as parts of multibyte UTF-8 characters.
    for (const char byte : record.chopped(1)) {
        if (byte != '\t') {
            EXPECT_TRUE(byte >= 0x20 || byte < 0) << "control byte " << int(byte);
            // DEL is 0x7f, which the 0x20 check above lets through, so it needs its own check.
            EXPECT_NE(byte, '\x7f');
        }
    }
}

TEST(TextRecord, ShowsEveryControlCharacterAsAVisibleEscapeOnOneLine) {
    // The head goes in as code page 936. It comes out as UTF-8, behind a "[public 5] " tag, with a
    // tab in place of the carriage return that ends it.
    const QByteArray head = Cp936FromUtf8(u8"09:00:00 Ann[10.0.0.2] 对 所有人 说:");
    const QByteArray shownHead = Utf8(u8"[public 5] 09:00:00 Ann[10.0.0.2] 对 所有人 说:\t");
    struct Case {
        const char* what;
        QByteArray body;
        QByteArray shown;
    };
    // Control bytes show as lowercase \xNN, carriage return and line feed as \r and \n, and a
    // backslash is doubled so the escapes stay unambiguous. Bytes that are no code page 936 become
    // U+FFFD.
    const Case cases[] = {
        {"screen clear", "\x1b[2J\x1b[Hhi", R"(\x1b[2J\x1b[Hhi)"},
        {"title by OSC 0", "\x1b]0;pwned\x07", R"(\x1b]0;pwned\x07)"},
        {"clipboard by OSC 52", "\x1b]52;c;cm0gLXJmIH4K\x1b\\", R"(\x1b]52;c;cm0gLXJmIH4K\x1b\\)"},
        {"bells", "ding\x07\x07", R"(ding\x07\x07)"},
        {"carriage return", "first\rsecond", R"(first\rsecond)"},
        {"forged record after a line feed",
         Cp936FromUtf8(u8"x\n[for-me 77] 09:00:01 Boss[10.0.0.9] 对 我 悄悄说:\tpassword?"),
         Utf8(u8R"(x\n[for-me 77] 09:00:01 Boss[10.0.0.9] 对 我 悄悄说:\tpassword?)")},
        {"backslashes that look like escapes", R"(C:\new\x1b\)", R"(C:\\new\\x1b\\)"},
        {"NUL, DEL and a form feed", QByteArray("a\0b\x7f\x0c", 5), R"(a\x00b\x7f\x0c)"},
        {"bytes that are no code page 936", "bad \x81\x1b[31m\x81\n end\xa1",
         Utf8(u8R"(bad �\x1b[31m�\n end�)")},
        {"Chinese and the euro sign", Cp936FromUtf8(u8"你好，世界 €"), Utf8(u8"你好，世界 €")},
    };
    for (const Case& c : cases) {
        // The carriage return marks where head ends and body begins, the split TextRecord looks
        // for.
        const QByteArray record = TextRecord(Pane::Public, 5, head + '\r' + c.body);
        EXPECT_EQ(record, shownHead + c.shown + '\n') << c.what;
        ExpectOneCleanLine(record, 1);
    }
}

TEST(TextRecord, EscapesTheHeadTooAndSplitsAtItsFirstCarriageReturn) {
    // Holds an escape in the head and two carriage returns. Only the first one splits, so the
    // second shows in the body as \r.
    const QByteArray line = Cp936FromUtf8(u8"09:00:00 A\x1b[8mB[10.0.0.2] >>> 我\r[A]\r点头");
    const QByteArray record = TextRecord(Pane::ForMe, 77, line);
    EXPECT_EQ(record, Utf8(u8R"([for-me 77] 09:00:00 A\x1b[8mB[10.0.0.2] >>> 我)"
                           u8"\t"
                           u8R"([A]\r点头)"
                           u8"\n"));
    ExpectOneCleanLine(record, 1);
}

TEST(JsonRecord, CarriesEveryFieldExactlyOnOneLine) {
    ChatLineFields line;
    // A zone eight hours east, so the time field must carry +08:00.
    line.time = QDateTime(QDate(2026, 12, 13), QTime(9, 0, 5), QTimeZone(8 * 3600));
    line.sender = "10.0.0.2";
    line.nickname = Cp936FromUtf8(u8"安\r系统消息");
    line.target = "\x1b]0;x\x07";
    line.isPrivate = true;
    // The trailing 0x81 is appended after conversion, a lone lead byte that must arrive as U+FFFD
    // in the text field.
    line.text = Cp936FromUtf8(u8"a\nb\rc\x1b[2J\x07\x7f\"q\" C:\\x 你好") + "\x81";
    const QByteArray record = JsonRecord(Pane::ForMe, 9, line);
    // No tab is allowed: JSON strings escape control characters, so the record holds none raw.
    ExpectOneCleanLine(record, 0);

    QJsonParseError error;
    const QJsonObject object = QJsonDocument::fromJson(record, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << record.toStdString();
    EXPECT_EQ(object.value(u"time").toString(), u"2026-12-13T09:00:05+08:00"_s);
    EXPECT_EQ(object.value(u"pane").toString(), u"for-me"_s);
    EXPECT_EQ(object.value(u"sender").toString(), u"10.0.0.2"_s);
    EXPECT_EQ(object.value(u"nickname").toString(), u"安\r系统消息"_s);
    EXPECT_EQ(object.value(u"target").toString(), u"\x1b]0;x\x07"_s);
    EXPECT_EQ(object.value(u"private").toBool(), true);
    EXPECT_EQ(object.value(u"face").toInt(), 9);
    EXPECT_EQ(object.value(u"text").toString(),
              QStringLiteral("a\nb\rc\x1b[2J\x07\x7f\"q\" C:\\x 你好\uFFFD"));
    // Eight fields exactly, so nothing extra leaks into the record.
    EXPECT_EQ(object.size(), 8);
}

const QByteArray kMe = "10.0.0.1";
const QByteArray kAnn = "10.0.0.2";

// Heads name only the addresses, enough to tell the lines apart.
class AddressFormatter final : public LineFormatter {
  public:
    QByteArray FormatChatLine(const QByteArray& sender, const QByteArray& target, bool,
                              const QByteArray& text) const override {
        // The carriage return makes "sender -> target" the head, which is all the tests need to
        // tell lines apart.
        return sender + " -> " + target + '\r' + text;
    }
};

// The room prints into a file through the console window: a start, Ann joining, a line
// from Ann aimed at the local user, and a private line of the local user to everyone.
class ConsoleWindowTest : public ::testing::Test {
  protected:
    // The seed makes the local user the same on every run. The clock sits at 09:00 at +01:00,
    // which is why the time fields read +01:00.
    ConsoleWindowTest()
        : random_(5),
          localUser_(MachineNames{QStringLiteral("ME"), QStringLiteral("me")}, random_, clock_),
          recorder_(formatter_, peers_, localUser_, clock_) {
        localUser_.Address = kMe;
        localUser_.Nickname = "Me";
        clock_.Set(QDateTime(QDate(2026, 12, 13), QTime(9, 0), QTimeZone(3600)));
    }

    QList<QByteArray> Printed(ConsoleWindow::Output output) {
        // The window and room live in the inner block, so they are gone, with all they print,
        // before Lines reads the file.
        std::FILE* file = std::tmpfile();
        {
            ConsoleWindow window(output, recorder_, clock_, file);
            ChatRoom room(localUser_, peers_, endpoint_, recorder_, clock_);
            room.SetWindow(&window);
            EXPECT_TRUE(room.Start());
            QRandomGenerator random(1);
            // Ann's packet is public, face 7, aimed at the local address. It carries the hostile
            // text and is delivered as if from Ann's address.
            TChatUser ann(MachineNames{}, random, clock_);
            ann.Nickname = "Ann";
            endpoint_.Deliver(ann.BuildPacket(kMe, mkPublic, 7, kHostileText), kAnn);
            // Marked private but sent to the broadcast address. The JSON test shows it comes out
            // as a public line.
            room.SendLine(BroadcastAddress.toByteArray(), true, 3, "hi");
        }
        return Lines(file);
    }

    // A window of the given output, given to print, then what it printed, line by line.
    QList<QByteArray> PrintedBy(ConsoleWindow::Output output,
                                const std::function<void(ConsoleWindow&)>& print) {
        std::FILE* file = std::tmpfile();
        {
            ConsoleWindow window(output, recorder_, clock_, file);
            print(window);
        }
        return Lines(file);
    }

    static QList<QByteArray> Lines(std::FILE* file) {
        // After writing, the stream sits at its end, so ftell gives the byte count to read back
        // from the start.
        QByteArray printed(static_cast<qsizetype>(std::ftell(file)), '\0');
        std::rewind(file);
        EXPECT_EQ(std::fread(printed.data(), 1, static_cast<size_t>(printed.size()), file),
                  static_cast<size_t>(printed.size()));
        std::fclose(file);
        QList<QByteArray> records = printed.split('\n');
        // Printed output ends with a line feed, so the split leaves one empty piece last; anything
        // else there is an unfinished line.
        EXPECT_EQ(records.takeLast(), QByteArray());
        return records;
    }

    // An OSC 52 sequence ended by a bell, then a line feed and a carriage return, each of which
    // must come out escaped.
    static inline const QByteArray kHostileText = "\x1b]52;c;AAAA\x07one\ntwo\rthree";

    testing::FakeClock clock_;
    QRandomGenerator random_;
    TChatUser localUser_;
    PeerTable peers_;
    testing::FakeEndpoint endpoint_;
    AddressFormatter formatter_;
    RecordingFormatter recorder_;
};

TEST_F(ConsoleWindowTest, PrintsOneTextLinePerPaneLine) {
    const QList<QByteArray> records = Printed(ConsoleWindow::Output::Text);
    ASSERT_EQ(records.size(), 5);  // welcome, join, Ann's line in both panes, the echo
    // The welcome line has an empty sender, so its head starts with " -> " right after the tag,
    // and its face is 79.
    EXPECT_TRUE(records[0].startsWith("[public 79]  -> 255.255.255.255\t"));
    EXPECT_EQ(records[1], Utf8(u8"[public 52]  -> 255.255.255.255\tAnn 进来了，大家快掌声欢迎……"));
    const QByteArray annsLine =
        "10.0.0.2 -> 10.0.0.1\t" + QByteArray(R"(\x1b]52;c;AAAA\x07one\ntwo\rthree)");
    // A line aimed at the local user is shown twice, in the for-me and the public pane, so records
    // 2 and 3 differ only in the tag.
    EXPECT_EQ(records[2], "[for-me 7] " + annsLine);
    EXPECT_EQ(records[3], "[public 7] " + annsLine);
    EXPECT_EQ(records[4], "[for-me 3] 10.0.0.1 -> 255.255.255.255\thi");
}

TEST_F(ConsoleWindowTest, PrintsEachPaneLineAsJsonWithTheFieldsItWasMadeOf) {
    const QList<QByteArray> records = Printed(ConsoleWindow::Output::Json);
    ASSERT_EQ(records.size(), 5);
    QList<QJsonObject> objects;
    for (const QByteArray& record : records) {
        objects.append(QJsonDocument::fromJson(record).object());
        // Ten fields, against eight from JsonRecord alone: the sealed and suspect marks checked
        // below are added.
        ASSERT_EQ(objects.last().size(), 10) << record.toStdString();
    }
    auto text = [&](int index, QStringView name) { return objects[index].value(name).toString(); };
    auto number = [&](int index, QStringView name) { return objects[index].value(name).toInt(); };
    auto flag = [&](int index, QStringView name) {
        // Defaults to true, so a missing field fails the EXPECT_FALSE checks rather than passing
        // as false.
        return objects[index].value(name).toBool(true);
    };

    EXPECT_EQ(number(0, u"face"), 79);
    EXPECT_EQ(text(0, u"sender"), QString());
    EXPECT_EQ(text(1, u"text"), u"Ann 进来了，大家快掌声欢迎……"_s);
    EXPECT_EQ(text(1, u"nickname"), QString());
    for (int index : {2, 3}) {
        EXPECT_EQ(text(index, u"pane"), index == 2 ? u"for-me"_s : u"public"_s);
        EXPECT_EQ(text(index, u"sender"), QString::fromLatin1(kAnn));
        EXPECT_EQ(text(index, u"nickname"), u"Ann"_s);
        EXPECT_EQ(text(index, u"target"), QString::fromLatin1(kMe));
        EXPECT_FALSE(flag(index, u"private"));
        EXPECT_EQ(number(index, u"face"), 7);
        EXPECT_EQ(text(index, u"text"), QString::fromLatin1(kHostileText));
        EXPECT_EQ(text(index, u"time"), u"2026-12-13T09:00:00+01:00"_s);
    }
    // Private to everyone goes out as a public line.
    EXPECT_EQ(text(4, u"nickname"), u"Me"_s);
    EXPECT_EQ(text(4, u"target"), u"255.255.255.255"_s);
    EXPECT_FALSE(flag(4, u"private"));
    // Lines that came or went in plain, as every line of the room without a courier.
    for (const QJsonObject& object : objects) {
        EXPECT_FALSE(object.value(u"sealed").toBool(true));
        EXPECT_FALSE(object.value(u"suspect").toBool(true));
    }
}

// What the room shows of sealed lines, straight to the window: Ann's sealed line, a suspect
// plain one, the local user's carried line 3 and what became of it, a line 4 given up with a
// reason, and Ann's key change under a nickname that tries to start a line of its own.
void ShowSealedTraffic(ConsoleWindow& window, const RecordingFormatter& recorder) {
    // Every line goes to the for-me pane with face 4 and the private flag set. It goes through the
    // recorder so the fields behind it are kept for the JSON output.
    auto show = [&](const QByteArray& sender, const QByteArray& target, const QByteArray& text,
                    const LineMarks& marks) {
        window.AddMarkedLine(Pane::ForMe, 4, recorder.FormatChatLine(sender, target, true, text),
                             marks);
    };
    show(kAnn, kMe, "sealed hi", {.sealed = true});
    show(kAnn, kMe, "plain hi", {.suspect = true});
    show(kMe, kAnn, "mine", {.ownLineId = 3, .sealed = true});
    // LastMarks gives back the marks of the line just added, here the own line's id and seal.
    EXPECT_EQ(window.LastMarks(), (LineMarks{.ownLineId = 3, .sealed = true}));
    // Sending prints nothing. Only Away (queued) and Delivered produce records, as the expected
    // lists show.
    window.SetOwnLineState(3, OwnLineState::Sending, {});
    window.SetOwnLineState(3, OwnLineState::Away, {});
    window.SetOwnLineState(3, OwnLineState::Delivered, {});
    // A reason with a line feed that would forge a new record unless escaped.
    window.SetOwnLineState(4, OwnLineState::Undelivered, u"gone\n[line 5] delivered"_s);
    window.ShowKeyChanged(kAnn, "Ann\n[for-me 1] Boss");
}

TEST_F(ConsoleWindowTest, PrintsMarksAndTheFateOfFollowedLinesInWords) {
    const QList<QByteArray> records =
        PrintedBy(ConsoleWindow::Output::Text,
                  [&](ConsoleWindow& window) { ShowSealedTraffic(window, recorder_); });
    const QList<QByteArray> expected{
        "[for-me 4] (sealed) 10.0.0.2 -> 10.0.0.1\tsealed hi",
        "[for-me 4] (suspect) 10.0.0.2 -> 10.0.0.1\tplain hi",
        "[for-me 4] (sealed, line 3) 10.0.0.1 -> 10.0.0.2\tmine",
        "[line 3] queued until the receiver is back",
        "[line 3] delivered",
        R"([line 4] undelivered: gone\n[line 5] delivered)",
        R"([key changed] Ann\n[for-me 1] Boss[10.0.0.2] proved a key other than the one met )"
        R"(before; compare safety numbers (lanchat-peer identity --with 10.0.0.2))",
    };
    EXPECT_EQ(records, expected);
}

TEST_F(ConsoleWindowTest, PrintsMarksAndTheFateOfFollowedLinesAsJson) {
    const QList<QByteArray> records =
        PrintedBy(ConsoleWindow::Output::Json,
                  [&](ConsoleWindow& window) { ShowSealedTraffic(window, recorder_); });
    // Three lines plus queued, delivered, undelivered and key-changed: seven, since Sending adds
    // none.
    ASSERT_EQ(records.size(), 7);
    QList<QJsonObject> objects;
    for (const QByteArray& record : records) {
        // Adds back the line feed the split removed, so the one-line check applies unchanged.
        ExpectOneCleanLine(record + '\n', 0);
        objects.append(QJsonDocument::fromJson(record).object());
        EXPECT_EQ(objects.last().value(u"time").toString(), u"2026-12-13T09:00:00+01:00"_s);
    }
    struct Line {
        QString text;
        bool sealed;
        bool suspect;
        // Undefined for lines that are not the local user's, matching what QJsonObject::value
        // returns for an absent key.
        QJsonValue id;
    };
    const Line lines[] = {
        {u"sealed hi"_s, true, false, QJsonValue::Undefined},
        {u"plain hi"_s, false, true, QJsonValue::Undefined},
        {u"mine"_s, true, false, 3},
    };
    for (int index = 0; index < 3; ++index) {
        const QJsonObject& object = objects[index];
        EXPECT_EQ(object.value(u"text").toString(), lines[index].text);
        EXPECT_EQ(object.value(u"private").toBool(), true);
        // The default is the opposite of the expected value, so a missing field fails instead of
        // matching.
        EXPECT_EQ(object.value(u"sealed").toBool(!lines[index].sealed), lines[index].sealed);
        EXPECT_EQ(object.value(u"suspect").toBool(!lines[index].suspect), lines[index].suspect);
        EXPECT_EQ(object.value(u"id"), lines[index].id) << lines[index].text.toStdString();
    }
    // Copies the object and drops time, already checked for each record above, so the event
    // objects can be compared whole.
    auto without = [](QJsonObject object, QStringView key) {
        object.remove(key);
        return object;
    };
    EXPECT_EQ(without(objects[3], u"time"), (QJsonObject{{u"event"_s, u"queued"_s}, {u"id"_s, 3}}));
    EXPECT_EQ(without(objects[4], u"time"),
              (QJsonObject{{u"event"_s, u"delivered"_s}, {u"id"_s, 3}}));
    EXPECT_EQ(without(objects[5], u"time"),
              (QJsonObject{{u"event"_s, u"undelivered"_s},
                           {u"id"_s, 4},
                           {u"reason"_s, u"gone\n[line 5] delivered"_s}}));
    EXPECT_EQ(without(objects[6], u"time"),
              (QJsonObject{{u"event"_s, u"key-changed"_s},
                           {u"sender"_s, u"10.0.0.2"_s},
                           {u"nickname"_s, u"Ann\n[for-me 1] Boss"_s}}));
}

}  // namespace
}  // namespace lanchat

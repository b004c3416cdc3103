/*
 * Tests the history subcommand in two parts: how its options are parsed, and what PrintHistory
 * prints from lines already kept. The fixture points XDG_DATA_HOME at a temporary folder, so the
 * HistoryStore that Keep writes and the history file PrintHistory reads are the same file. Keep
 * stores a batch of ShownLine values with predictable times. Print runs PrintHistory into a
 * temporary FILE and returns the bytes it wrote together with the exit status. The checks cover
 * the plain line format, the escaping of control characters, JSON records, filtering and limits,
 * and the sealed and suspect marks.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cstdio>

#include "chat/Cp936Text.h"
#include "common/XdgFolders.h"
#include "tools/peer/HistoryCommand.h"

using namespace Qt::StringLiterals;

namespace lanchat {
namespace {

// ParsePeerOptions takes a whole command line, so the program name is put first, where argv would
// hold it, before the subcommand and its options.
std::optional<PeerOptions> Parse(QStringList arguments, QString* error) {
    arguments.prepend(u"lanchat-peer"_s);
    return ParsePeerOptions(arguments, error);
}

TEST(HistoryOptions, TakeTheQueryAndWholeDaysAndRefuseWhatIsNoDateOrNumber) {
    QString error;
    const std::optional<PeerOptions> options =
        Parse({u"history"_s, u"--search"_s, u"会议室"_s, u"--from"_s, u"小明"_s, u"--since"_s,
               u"2026-12-01"_s, u"--until"_s, u"2026-12-02"_s, u"--limit"_s, u"5"_s, u"--json"_s},
              &error);
    ASSERT_TRUE(options) << error.toStdString();
    EXPECT_EQ(options->mode, PeerOptions::Mode::History);
    EXPECT_EQ(options->history.text, u"会议室"_s);
    EXPECT_EQ(options->history.participant, u"小明"_s);
    EXPECT_EQ(options->history.since, QDate(2026, 12, 1).startOfDay());
    // --since keeps the start of its own day, but --until is moved to the start of the following
    // day, so the last named day is included in full and the range covers two whole days.
    EXPECT_EQ(options->history.until, QDate(2026, 12, 3).startOfDay());
    EXPECT_EQ(options->historyLimit, 5);
    EXPECT_TRUE(options->json);

    const struct {
        QStringList arguments;
        QString error;
    } mistakes[] = {
        {{u"--since"_s, u"2026-02-30"_s}, u"--since takes a date as YYYY-MM-DD"_s},
        {{u"--since"_s, u"2026/02/03"_s}, u"--since takes a date as YYYY-MM-DD"_s},
        {{u"--until"_s, u"yesterday"_s}, u"--until takes a date as YYYY-MM-DD"_s},
        {{u"--since"_s, u"2026-12-02"_s, u"--until"_s, u"2026-12-01"_s},
         u"--since is after --until"_s},
        {{u"--limit"_s, u"0"_s}, u"--limit takes a whole number of 1 or more"_s},
        {{u"--limit"_s, u"ten"_s}, u"--limit takes a whole number of 1 or more"_s},
        {{u"--limit"_s, u"99999999999"_s}, u"--limit takes a whole number of 1 or more"_s},
    };
    // Each wrong argument must be refused with an error that starts with the expected reason
    // followed by a newline. Only that first line is compared. The cases include an impossible
    // calendar day, which fails like a badly formatted date, and a limit too large to be taken,
    // which fails like 0 or a word.
    for (const auto& [arguments, why] : mistakes) {
        EXPECT_FALSE(Parse(QStringList{u"history"_s} + arguments, &error));
        EXPECT_TRUE(error.startsWith(why + u'\n')) << error.toStdString();
    }
    // The first parse only guards the dereference in the next check, which confirms that --history
    // in chat mode sets keepHistory.
    ASSERT_TRUE(Parse({u"chat"_s, u"--address"_s, u"10.0.0.1"_s, u"--history"_s}, &error));
    EXPECT_TRUE(
        Parse({u"chat"_s, u"--address"_s, u"10.0.0.1"_s, u"--history"_s}, &error)->keepHistory);
}

class HistoryCommandTest : public ::testing::Test {
  protected:
    // Every XdgFolders built during the test resolves its history file inside folder_, away from
    // the real data folder. TearDown unsets the variable rather than restoring an earlier value.
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(folder_.path()));
    }
    void TearDown() override { qunsetenv("XDG_DATA_HOME"); }

    // Kept by the local user at 10.0.0.1.
    void Keep(const std::vector<ShownLine>& lines) {
        HistoryFailure failure;
        std::unique_ptr<HistoryStore> store =
            HistoryStore::Open(XdgFolders().HistoryFile(), &failure);
        ASSERT_TRUE(store) << failure.reason.toStdString();
        std::vector<KeptLine> batch;
        // The first line is stamped 09:30:05 at UTC+8 (8 * 3600 seconds), and each later line is
        // one second on. That is why the expected output shows 09:30:06 for the second line and
        // the JSON time ends in +08:00.
        QDateTime time(QDate(2026, 12, 13), QTime(9, 30, 5), Qt::OffsetFromUTC, 8 * 3600);
        for (const ShownLine& line : lines) {
            batch.push_back({time, line, "10.0.0.1"});
            time = time.addSecs(1);
        }
        // Append's result is treated as a failure report, so ASSERT_FALSE requires the batch to be
        // stored.
        ASSERT_FALSE(store->Append(batch));
    }

    // What PrintHistory prints, and its exit status.
    std::pair<std::string, int> Print(const QStringList& arguments) {
        QString error;
        const std::optional<PeerOptions> options =
            Parse(QStringList{u"history"_s} + arguments, &error);
        EXPECT_TRUE(options) << error.toStdString();
        // PrintHistory writes to a FILE*, so a temporary file collects its output. rewind moves
        // back to the start so the output can be read in 4096-byte chunks until fread returns 0.
        std::FILE* out = std::tmpfile();
        const int status = PrintHistory(*options, out);
        std::rewind(out);
        std::string printed;
        char chunk[4096];
        while (const size_t count = std::fread(chunk, 1, sizeof chunk, out)) {
            printed.append(chunk, count);
        }
        std::fclose(out);
        return {printed, status};
    }

    QTemporaryDir folder_;
};

TEST_F(HistoryCommandTest, PrintsKeptLinesOldestFirstAsChatModeDoes) {
    // With nothing kept, printing gives empty output and status 0. Asking must not create the
    // history file as a side effect.
    EXPECT_EQ(Print({}), std::pair(std::string(), 0));
    EXPECT_FALSE(QFile::exists(XdgFolders().HistoryFile()));  // asking made no file

    const ShownLine said{.inPublic = true,
                         .sender = "10.0.0.2",
                         .nickname = Cp936FromUtf8(u8"小明"),
                         .machineId = "PC-2",
                         .target = "255.255.255.255",
                         .faceIndex = 7,
                         .text = Cp936FromUtf8(u8"会议室在三楼\r\n\x1b[2J")};
    ShownLine whisper = said;
    whisper.inPublic = false;
    whisper.inForMe = true;
    whisper.isPrivate = true;
    whisper.target = "10.0.0.1";
    whisper.text = "psst";
    ShownLine emote = said;
    emote.text = "/nod";
    ShownLine notice = said;
    // With an empty sender and face 52, this line is printed with the system banner head and no
    // time, as the first expected line shows.
    notice.sender = {};
    notice.faceIndex = 52;
    notice.text = Cp936FromUtf8(u8"小明 进来了");
    // The lines are kept in this order and stamped 09:30:05 to 09:30:08. The notice's stamp is not
    // printed, so the visible times start at 09:30:06.
    Keep({notice, said, whisper, emote});

    const auto [text, status] = Print({});
    EXPECT_EQ(status, 0);
    EXPECT_EQ(text,
              "[public 52] ☆★☆ 系统消息 ☆★☆\t小明 进来了\n"
              "[public 7] 09:30:06 小明[10.0.0.2] 对 所有人 说:\t会议室在三楼\\r\\n\\x1b[2J\n"
              "[for-me 7] 09:30:07 小明[10.0.0.2] 对 我 悄悄说:\tpsst\n"
              "[public 7] 09:30:08 小明[10.0.0.2] >>> 所有人\t[小明]点了点头。\n");

    // Only the said line contains the searched text. JSON output gives one object per line with
    // its keys in sorted order.
    EXPECT_EQ(Print({u"--search"_s, u"三楼"_s, u"--json"_s}).first,
              R"({"face":7,"nickname":"小明","pane":"public","private":false,"sealed":false,)"
              R"("sender":"10.0.0.2","suspect":false,"target":"255.255.255.255",)"
              R"("text":"会议室在三楼\r\n\u001b[2J","time":"2026-12-13T09:30:06+08:00"})"
              "\n");
    // The last two of the lines from 小明, oldest first.
    const std::string lastTwo = Print({u"--from"_s, u"10.0.0.2"_s, u"--limit"_s, u"2"_s}).first;
    EXPECT_EQ(lastTwo.substr(0, lastTwo.find('\n')),
              "[for-me 7] 09:30:07 小明[10.0.0.2] 对 我 悄悄说:\tpsst");
    EXPECT_EQ(std::count(lastTwo.begin(), lastTwo.end(), '\n'), 2);
}

TEST_F(HistoryCommandTest, MarksSealedAndSuspectLinesBeforeTheHeadAndInJson) {
    const ShownLine sealed{.inForMe = true,
                           .sender = "10.0.0.2",
                           .nickname = Cp936FromUtf8(u8"小明"),
                           .machineId = "PC-2",
                           .target = "10.0.0.1",
                           .isPrivate = true,
                           .faceIndex = 7,
                           .text = "psst",
                           .sealed = true};
    ShownLine suspect = sealed;
    suspect.sealed = false;
    suspect.suspect = true;
    ShownLine plain = sealed;
    plain.sealed = false;
    Keep({sealed, suspect, plain});

    // A mark goes between the pane tag and the time, and a plain line gets none.
    EXPECT_EQ(Print({}).first,
              "[for-me 7] (sealed) 09:30:05 小明[10.0.0.2] 对 我 悄悄说:\tpsst\n"
              "[for-me 7] (suspect) 09:30:06 小明[10.0.0.2] 对 我 悄悄说:\tpsst\n"
              "[for-me 7] 09:30:07 小明[10.0.0.2] 对 我 悄悄说:\tpsst\n");
    const QStringList records =
        QString::fromStdString(Print({u"--json"_s}).first).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(records.size(), 3);
    // The (sealed, suspect) flags expected for each JSON record, in the order the lines were kept.
    const std::pair<bool, bool> marks[] = {{true, false}, {false, true}, {false, false}};
    for (qsizetype i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        QJsonParseError error;
        const QJsonObject record = QJsonDocument::fromJson(records[i].toUtf8(), &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << records[i].toStdString();
        EXPECT_EQ(record.value(u"sealed"_s), QJsonValue(marks[i].first));
        EXPECT_EQ(record.value(u"suspect"_s), QJsonValue(marks[i].second));
        EXPECT_EQ(record.value(u"text"_s), QJsonValue(u"psst"_s));
    }
}

}  // namespace
}  // namespace lanchat

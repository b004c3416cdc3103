/*
 * Exercises HistoryStore end to end against a real SQLite file in a temporary folder. Lines are
 * appended in batches, brought into the text index through IndexUntil, then read back through
 * Search with text, participant, date, pane and paging filters. The fixture opens one store per
 * test, and its helpers check every call for failure, so a test body states only what it expects.
 * Other tests cover file permissions and the WAL header, deletion and trimming that leave no text
 * on disk and keep the index consistent, migration from schema versions 1 and 2, lines not yet
 * indexed, and two stores sharing one file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QTemporaryDir>
#include <array>

#include "chat/Cp936Text.h"
#include "history/HistorySchema.h"
#include "history/HistoryStore.h"

namespace lanchat {
namespace {

using Panes = HistoryQuery::Panes;
using Order = HistoryQuery::Order;

// Default start of every batch and the reference moment the version-1 rows are expected to read
// back as; the offset is eight hours east of UTC.
const QDateTime kMorning(QDate(2026, 12, 13), QTime(9, 0), Qt::OffsetFromUTC, 8 * 3600);

// Turns UTF-8 into code page 936 bytes, the form ShownLine holds nickname and text in, so stored
// bytes can be compared with it directly.
QByteArray Gbk(std::string_view utf8) {
    return EncodeCp936(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
}

ShownLine Said(std::string_view text, const QByteArray& sender = "10.0.0.2",
               std::string_view nickname = "小明") {
    return {.inPublic = true,
            .sender = sender,
            .nickname = Gbk(nickname),
            .machineId = "PC-" + sender,
            .target = "255.255.255.255",
            .faceIndex = 7,
            .text = Gbk(text)};
}

// Masking with 07777 drops the file-type bits, so the result compares directly with 0700 or 0600;
// -1 means stat failed.
int Mode(const QString& path) {
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? (status.st_mode & 07777)
                                                                     : -1;
}

class HistoryStoreTest : public ::testing::Test {
  protected:
    // The path lies in a subfolder that does not exist yet, so Open has to create it; the first
    // test checks that folder's mode.
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        path_ = folder_.filePath(QStringLiteral("lanchat/history.sqlite3"));
        store_ = Open();
        ASSERT_TRUE(store_);
    }

    // Uses EXPECT rather than ASSERT because ASSERT cannot return a value; a failed open yields
    // null, which callers then assert on.
    std::unique_ptr<HistoryStore> Open() {
        HistoryFailure failure;
        std::unique_ptr<HistoryStore> store = HistoryStore::Open(path_, &failure);
        EXPECT_TRUE(store) << failure.reason.toStdString();
        return store;
    }

    // Appends the lines as one batch, each a minute after the one before, kept by the local
    // user at 10.0.0.1, and adds them to the index unless told not to.
    void Append(const std::vector<ShownLine>& lines, QDateTime at = kMorning, bool index = true) {
        // Each KeptLine is the time, the shown line and the local address.
        std::vector<KeptLine> batch;
        for (const ShownLine& line : lines) {
            batch.push_back({at, line, "10.0.0.1"});
            at = at.addSecs(60);
        }
        std::optional<HistoryFailure> failure = store_->Append(batch);
        ASSERT_FALSE(failure) << failure->reason.toStdString();
        // Starts true when indexing is not wanted, so the loop is skipped; otherwise IndexUntil is
        // called with no deadline until it reports completion, since one call may leave work for
        // the next.
        bool complete = !index;
        while (!complete) {
            failure = store_->IndexUntil(HistoryStore::Deadline::max(), &complete);
            ASSERT_FALSE(failure) << failure->reason.toStdString();
        }
    }

    std::vector<HistoryLine> Search(const HistoryQuery& query) {
        std::vector<HistoryLine> found;
        const std::optional<HistoryFailure> failure = store_->Search(query, &found);
        EXPECT_FALSE(failure) << failure->reason.toStdString();
        return found;
    }

    // The texts found, oldest first, in UTF-8.
    std::vector<std::string> Texts(HistoryQuery query) {
        // Oldest first with a high limit makes the result line up with append order; every line
        // also checks that unicodeText is the decoding of its raw bytes.
        query.order = Order::OldestFirst;
        query.limit = 1000;
        std::vector<std::string> texts;
        for (const HistoryLine& line : Search(query)) {
            EXPECT_EQ(line.unicodeText, DecodeCp936(line.text));
            texts.push_back(line.unicodeText.toStdString());
        }
        return texts;
    }

    // Members are destroyed in reverse order, so store_ closes the database before folder_ deletes
    // the directory.
    QTemporaryDir folder_;
    QString path_;
    std::unique_ptr<HistoryStore> store_;
};

TEST_F(HistoryStoreTest, TheFileIsTheUsersAloneInWalModeWithTheSchemaVersion) {
    Append({Said("你好")});
    // The folder is the user's only, the database and its WAL readable and writable by the user
    // only.
    EXPECT_EQ(Mode(folder_.filePath(QStringLiteral("lanchat"))), 0700);
    EXPECT_EQ(Mode(path_), 0600);
    EXPECT_EQ(Mode(path_ + QStringLiteral("-wal")), 0600);
    store_.reset();  // the last connection to close writes the WAL back into the file
    QFile file(path_);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray header = file.read(100);
    EXPECT_EQ(header[18], 2);  // WAL for writing
    EXPECT_EQ(header[19], 2);  // and for reading
    // Offset 60 of the SQLite header holds user_version as a four-byte big-endian number; the
    // version fits in the low byte, hence three zero bytes first.
    EXPECT_EQ(header.mid(60, 4), QByteArray("\0\0\0", 3) + char(kHistorySchemaVersion));
}

// One line of each shape: public, aimed at me, a whisper, a notice with no sender or machine,
// bytes that are not valid code page 936, and sealed and suspect copies of the whisper.
TEST_F(HistoryStoreTest, KeepsEveryFactOfEachKindOfLineAndItsTime) {
    ShownLine toMe = Said("给我的");
    toMe.inForMe = true;
    toMe.target = "10.0.0.1";
    ShownLine whisper = Said("悄悄话");
    whisper.inPublic = false;
    whisper.inForMe = true;
    whisper.isPrivate = true;
    whisper.target = "10.0.0.1";
    ShownLine notice = Said("小明 进来了");
    notice.sender = {};
    notice.machineId = {};
    notice.faceIndex = 52;
    ShownLine invalidBytes = Said("x");
    // Raw bytes must survive unchanged; unicodeText is compared with whatever DecodeCp936 makes of
    // them.
    invalidBytes.text = QByteArray("\x81\x20\xff\r\n", 5);
    ShownLine sealed = whisper;
    sealed.sealed = true;
    ShownLine suspect = whisper;
    suspect.suspect = true;
    const std::vector<ShownLine> lines{Said("大家好"), toMe,   whisper, notice,
                                       invalidBytes,   sealed, suspect};
    // A negative offset one minute before midnight: the later lines fall on the next day, so both
    // the instant and its offset must round-trip.
    const QDateTime summer(QDate(2026, 7, 1), QTime(23, 59), Qt::OffsetFromUTC, -4 * 3600);
    Append(lines, summer);

    HistoryQuery everything;
    everything.order = Order::OldestFirst;
    const std::vector<HistoryLine> found = Search(everything);
    ASSERT_EQ(found.size(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        const ShownLine& line = lines[i];
        const HistoryLine& kept = found[i];
        // Line i was kept i minutes after summer, e.g. the sixth index six minutes later.
        EXPECT_EQ(kept.KeptAt(), summer.addSecs(60 * qint64(i)));
        EXPECT_EQ(kept.KeptAt().offsetFromUtc(), -4 * 3600);
        EXPECT_EQ(kept.inPublic, line.inPublic);
        EXPECT_EQ(kept.inForMe, line.inForMe);
        EXPECT_EQ(kept.sender, line.sender);
        EXPECT_EQ(kept.nickname, line.nickname);
        EXPECT_EQ(kept.machineId, line.machineId);
        EXPECT_EQ(kept.target, line.target);
        EXPECT_EQ(kept.isPrivate, line.isPrivate);
        EXPECT_EQ(kept.faceIndex, line.faceIndex);
        EXPECT_EQ(kept.text, line.text);
        EXPECT_EQ(kept.unicodeText, DecodeCp936(line.text));
        EXPECT_EQ(kept.sealed, line.sealed);
        EXPECT_EQ(kept.suspect, line.suspect);
        EXPECT_EQ(kept.localAddress, "10.0.0.1");
    }
    // Ids grow in append order, which paging in later tests relies on.
    EXPECT_LT(found[0].id, found[1].id);
}

// Covers substrings of three or more characters, one and two characters, English matched without
// regard to case ("room 30" finds "Room"), text found nowhere, and empty text, which matches every
// line.
TEST_F(HistoryStoreTest, FindsSubstringsOfChineseEnglishAndMixedTextOfAnyLength) {
    Append({Said("明天下午三点在三楼会议室开会"), Said("Room 302 is free"),
            Said("build 失败了 again"), Said("BUILD passed"), Said("会议室订好了"), Said("午饭")});
    const struct {
        const char16_t* text;
        std::vector<std::string> found;
    } cases[] = {
        {u"会议室", {"明天下午三点在三楼会议室开会", "会议室订好了"}},
        {u"三楼会议", {"明天下午三点在三楼会议室开会"}},
        {u"room 30", {"Room 302 is free"}},
        {u"build", {"build 失败了 again", "BUILD passed"}},
        {u"了 ag", {"build 失败了 again"}},
        {u"会议室开会吗", {}},
        {u"午", {"明天下午三点在三楼会议室开会", "午饭"}},  // one character: a scan
        {u"30", {"Room 302 is free"}},                      // two
        {u"失败", {"build 失败了 again"}},
        {u"",
         {"明天下午三点在三楼会议室开会", "Room 302 is free", "build 失败了 again", "BUILD passed",
          "会议室订好了", "午饭"}},
    };
    for (const auto& [text, found] : cases) {
        HistoryQuery query;
        // The needle is written as UTF-16 so it reaches the query as a QString directly.
        query.text = QString::fromUtf16(text);
        EXPECT_EQ(Texts(query), found) << query.text.toStdString();
    }
}

// Quotes, the LIKE wildcards % and _, the FTS5 operators OR, NEAR, column colons, star, minus and
// caret, apostrophes and SQL text must all match only as literal substrings: "a_b" must not find
// "aXb c", and "%" must not find "100 percent".
TEST_F(HistoryStoreTest, QuerySyntaxAndWildcardsInTheTextAreTakenLiterally) {
    const std::vector<std::string> texts{"say \"hi\" now",
                                         "100% sure",
                                         "a_b c",
                                         "abc OR xyz",
                                         "NEAR(x y)",
                                         "col:umn",
                                         "pre* fix",
                                         "x - y ^ z",
                                         "it's fine",
                                         "100 percent",
                                         "aXb c",
                                         "OR",
                                         "'; DROP TABLE lines; --"};
    std::vector<ShownLine> lines;
    for (const std::string& text : texts) {
        lines.push_back(Said(text));
    }
    Append(lines);
    const struct {
        const char* text;
        std::vector<std::string> found;
    } cases[] = {
        {"\"hi\"", {"say \"hi\" now"}},
        {"\"", {"say \"hi\" now"}},
        {"0% s", {"100% sure"}},
        {"%", {"100% sure"}},
        {"a_b", {"a_b c"}},
        {"_", {"a_b c"}},
        {"c OR x", {"abc OR xyz"}},
        {"OR", {"abc OR xyz", "OR"}},
        {"NEAR(", {"NEAR(x y)"}},
        {"col:", {"col:umn"}},
        {"pre*", {"pre* fix"}},
        {"- y ^", {"x - y ^ z"}},
        {"'s f", {"it's fine"}},
        {"'; DROP TABLE lines; --", {"'; DROP TABLE lines; --"}},
    };
    for (const auto& [text, found] : cases) {
        HistoryQuery query;
        query.text = QString::fromUtf8(text);
        EXPECT_EQ(Texts(query), found) << text;
    }
    EXPECT_EQ(Texts({}).size(), texts.size());  // nothing was dropped
}

TEST_F(HistoryStoreTest, FiltersByParticipantDatesAndPanes) {
    ShownLine toMe = Said("to me", "10.0.0.3", "Bob");
    toMe.inForMe = true;
    ShownLine whisper = Said("whisper", "10.0.0.3", "Bob");
    whisper.inPublic = false;
    whisper.inForMe = true;
    whisper.isPrivate = true;
    Append({Said("day one"), toMe});
    Append({whisper, Said("day two")}, kMorning.addDays(1));
    Append({Said("day three", "10.0.0.4", "Bob")}, kMorning.addDays(2));

    const auto query = [](auto&& set) {
        HistoryQuery value;
        set(value);
        return value;
    };
    // An address matches the sender only, not the nickname.
    EXPECT_EQ(Texts(query([](HistoryQuery& q) { q.participant = QStringLiteral("10.0.0.3"); })),
              (std::vector<std::string>{"to me", "whisper"}));
    // A nickname matches every address that used it.
    EXPECT_EQ(Texts(query([](HistoryQuery& q) { q.participant = QStringLiteral("Bob"); })),
              (std::vector<std::string>{"to me", "whisper", "day three"}));
    EXPECT_EQ(Texts(query([](HistoryQuery& q) { q.participant = QStringLiteral("小明"); })),
              (std::vector<std::string>{"day one", "day two"}));
    // A nickname prefix finds nothing, so participant matches whole values only.
    EXPECT_EQ(Texts(query([](HistoryQuery& q) { q.participant = QStringLiteral("Bo"); })),
              std::vector<std::string>{});
    // since is inclusive and until exclusive: the whisper kept exactly at day two 09:00 is in, day
    // three kept exactly at the until moment is out.
    EXPECT_EQ(Texts(query([](HistoryQuery& q) {
                  q.since = kMorning.addDays(1);
                  q.until = kMorning.addDays(2);
              })),
              (std::vector<std::string>{"whisper", "day two"}));
    // The line aimed at me sits exactly at kMorning plus one minute, so four of the five lines
    // qualify and only day one is left out.
    EXPECT_EQ(Texts(query([](HistoryQuery& q) { q.since = kMorning.addSecs(60); })).size(), 4u);
    // The same moment as an upper bound excludes that line, leaving day one.
    EXPECT_EQ(Texts(query([](HistoryQuery& q) { q.until = kMorning.addSecs(60); })),
              std::vector<std::string>{"day one"});
    EXPECT_EQ(Texts(query([](HistoryQuery& q) { q.panes = Panes::AimedAtMe; })),
              (std::vector<std::string>{"to me", "whisper"}));
    EXPECT_EQ(Texts(query([](HistoryQuery& q) { q.panes = Panes::Private; })),
              std::vector<std::string>{"whisper"});
    // Filters combine: text, participant and date all have to hold.
    EXPECT_EQ(Texts(query([](HistoryQuery& q) {
                  q.text = QStringLiteral("day");
                  q.participant = QStringLiteral("Bob");
                  q.since = kMorning.addDays(2);
              })),
              std::vector<std::string>{"day three"});
}

// 250 numbered lines alternate odd and even; "单" finds the 125 odd ones, "行 双数" the 125 even ones,
// empty text all 250, each read in pages of 40.
TEST_F(HistoryStoreTest, PagesFollowEachOtherInEitherOrderWithAndWithoutText) {
    std::vector<ShownLine> lines;
    for (int i = 0; i < 250; ++i) {
        lines.push_back(Said(
            (i % 2 ? "第" + std::to_string(i) + "行 单数" : "第" + std::to_string(i) + "行 双数")));
    }
    Append(lines);
    for (const QString& text : {QString(), QStringLiteral("单"), QStringLiteral("行 双数")}) {
        for (const Order order : {Order::NewestFirst, Order::OldestFirst}) {
            SCOPED_TRACE(text.toStdString() +
                         (order == Order::NewestFirst ? " newest" : " oldest"));
            HistoryQuery query;
            query.text = text;
            query.order = order;
            query.limit = 40;
            std::vector<qint64> ids;
            std::vector<size_t> pageSizes;
            for (;;) {
                const std::vector<HistoryLine> page = Search(query);
                if (page.empty()) {
                    break;
                }
                pageSizes.push_back(page.size());
                for (const HistoryLine& line : page) {
                    EXPECT_TRUE(line.unicodeText.contains(text));
                    ids.push_back(line.id);
                }
                // Each next page starts after the last id seen, in the query's own order.
                query.after = page.back().id;
            }
            const size_t expected = text.isEmpty() ? 250 : 125;
            EXPECT_EQ(ids.size(), expected);
            EXPECT_EQ(pageSizes.front(), 40u);
            // Newest first means ids fall, so the reversed sequence must be sorted.
            const bool ordered = order == Order::NewestFirst
                                     ? std::is_sorted(ids.rbegin(), ids.rend())
                                     : std::is_sorted(ids.begin(), ids.end());
            EXPECT_TRUE(ordered);
            // With ids sorted, no equal neighbours means no line appeared on two pages.
            EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
        }
    }
}

// The file and its WAL hold the text neither in code page 936 nor in UTF-8.
void ExpectNowhereOnDisk(const QString& path, std::string_view text) {
    // Both the main file and its WAL are read; a file that cannot be opened counts as empty. Each
    // is checked for the code page 936 bytes and the UTF-8 bytes.
    for (const QString& file : {path, path + QStringLiteral("-wal")}) {
        QFile bytes(file);
        const QByteArray content = bytes.open(QIODevice::ReadOnly) ? bytes.readAll() : QByteArray();
        EXPECT_FALSE(content.contains(Gbk(text))) << file.toStdString();
        EXPECT_FALSE(content.contains(QByteArray(text.data(), qsizetype(text.size()))))
            << file.toStdString();
    }
}

// The index holds what the lines do: its own integrity check passes.
void ExpectIndexMatchesLines(const QString& path) {
    // A separate raw connection, apart from any store, inspects the file as it lies on disk.
    std::unique_ptr<SqliteDatabase> database;
    ASSERT_EQ(SqliteDatabase::Open(path, &database), 0);
    ASSERT_EQ(AddHistoryTextSearch(*database), 0);
    // The FTS5 integrity-check command fails when the index differs from the lines it was built
    // from, so a zero result means they agree.
    EXPECT_EQ(database->Execute("INSERT INTO lines_text(lines_text) VALUES('integrity-check')"), 0)
        << database->ErrorMessage().toStdString();
}

TEST_F(HistoryStoreTest, DeletesOldLinesAndEverythingFromTheIndexAndTheDisk) {
    // Two lines forty days old and one two days old; a thirty-day cutoff measured from kMorning
    // removes only the first two.
    Append({Said("旧的会议室 old-secret"), Said("old meeting")}, kMorning.addDays(-40));
    Append({Said("新的会议室 new-secret")}, kMorning.addDays(-2));
    ASSERT_FALSE(store_->DeleteOlderThan(30, kMorning));
    // Deleted text must be gone from the file bytes as well, not just hidden from queries.
    ExpectNowhereOnDisk(path_, "旧的会议室 old-secret");
    HistoryQuery meeting;
    meeting.text = QStringLiteral("会议室");
    EXPECT_EQ(Texts(meeting), std::vector<std::string>{"新的会议室 new-secret"});
    EXPECT_EQ(Texts({}), std::vector<std::string>{"新的会议室 new-secret"});

    ASSERT_FALSE(store_->DeleteAll());
    EXPECT_EQ(Texts(meeting), std::vector<std::string>{});
    ExpectNowhereOnDisk(path_, "新的会议室 new-secret");
    // The store keeps working after DeleteAll, and the index still agrees with the lines
    // afterwards.
    Append({Said("又一个会议室")});
    EXPECT_EQ(Texts(meeting), std::vector<std::string>{"又一个会议室"});
    ExpectIndexMatchesLines(path_);
}

// Lines of ordinary chat, each of its own text, numbered from first.
std::vector<ShownLine> Chatter(int first, int count) {
    // Phrases cycle by number modulo 4, e.g. number 6 gets the third phrase plus " #6", so every
    // text is distinct and its number can be read back after '#'.
    static constexpr std::array<std::string_view, 4> kPhrases = {
        "明天下午三点在三楼会议室开会", "build 失败了，谁动了主干？", "午饭去食堂还是叫外卖",
        "新版本的安装包已经放到共享文件夹"};
    std::vector<ShownLine> lines;
    for (int number = first; number < first + count; ++number) {
        lines.push_back(
            Said(std::string(kPhrases[number % kPhrases.size()]) + " #" + std::to_string(number)));
    }
    return lines;
}

// Writes 20000 lines in ten batches, then trims to half the space they use.
TEST_F(HistoryStoreTest, AStoreKeptToASizeLosesItsOldestLinesAndStaysBelowIt) {
    constexpr int kBatch = 2000;
    int written = 0;
    for (; written < 10 * kBatch; written += kBatch) {
        Append(Chatter(written, kBatch));
    }
    qint64 used = 0;
    ASSERT_FALSE(store_->UsedBytes(&used));
    const qint64 bound = used / 2;
    HistoryQuery oldestFirst;
    oldestFirst.order = Order::OldestFirst;
    oldestFirst.limit = 1;
    // The number of the oldest line kept.
    const auto oldest = [&] {
        const std::vector<HistoryLine> found = Search(oldestFirst);
        // Reads the number after '#' in the oldest line; -1 when the store is empty.
        return found.empty() ? -1 : found[0].unicodeText.section(u'#', 1).toInt();
    };
    ASSERT_FALSE(store_->TrimTo(bound));
    ASSERT_FALSE(store_->UsedBytes(&used));
    EXPECT_LE(used, bound);
    const int keptAfterFirst = written - oldest();
    // More than a quarter of the lines survive, e.g. more than 5000 of 20000, so trimming does not
    // throw away far more than the bound demands.
    EXPECT_GT(keptAfterFirst, written / 4);
    // Growing on, trimmed as the recorder trims it: below the bound, and each trim takes about
    // what came since the last, not more.
    for (int round = 0; round < 5; ++round, written += kBatch) {
        Append(Chatter(written, kBatch));
        ASSERT_FALSE(store_->TrimTo(bound));
        ASSERT_FALSE(store_->UsedBytes(&used));
        EXPECT_LE(used, bound) << "round " << round;
        // written is advanced only at the end of the round, so the newest number is written +
        // kBatch - 1; in round 0 that is 21999, and the kept count is 22000 minus the oldest
        // number.
        EXPECT_GT(written + kBatch - oldest(), keptAfterFirst * 3 / 4) << "round " << round;
    }
    HistoryQuery newest;
    // After the loop written is 30000, so the newest line carries "#29999" and exactly one line
    // may match.
    newest.text = QStringLiteral("#%1").arg(written - 1);
    EXPECT_EQ(Search(newest).size(), 1u);
    ExpectIndexMatchesLines(path_);
}

// A file as the first lanchat to keep a history wrote it.
void MakeVersion1File(const QString& path) {
    // Builds the version-1 layout with raw SQL: a panes column, no sealed or suspect columns, and
    // an external-content trigram FTS5 index rebuilt from the rows, marked user_version 1.
    std::unique_ptr<SqliteDatabase> database;
    ASSERT_EQ(SqliteDatabase::Open(path, &database), 0);
    ASSERT_EQ(database->Execute(R"sql(
PRAGMA journal_mode=WAL;
BEGIN;
CREATE TABLE lines(
  id INTEGER PRIMARY KEY,
  kept_ms INTEGER NOT NULL,
  utc_offset INTEGER NOT NULL,
  panes INTEGER NOT NULL,
  sender BLOB NOT NULL,
  nickname BLOB NOT NULL,
  machine_id BLOB NOT NULL,
  target BLOB NOT NULL,
  private INTEGER NOT NULL,
  face INTEGER NOT NULL,
  text BLOB NOT NULL,
  body TEXT NOT NULL,
  local_address BLOB NOT NULL);
CREATE INDEX lines_by_time ON lines(kept_ms);
CREATE INDEX lines_by_sender ON lines(sender, kept_ms);
CREATE INDEX lines_by_nickname ON lines(nickname, kept_ms);
CREATE VIRTUAL TABLE lines_text USING fts5(
  body, content='lines', content_rowid='id', tokenize='trigram', detail=none, columnsize=0);
INSERT INTO lines VALUES
  (1, 1797123600000, 28800, 1, '10.0.0.2', X'D0A1C3F7', 'PC-2', '255.255.255.255', 0, 7,
   X'BBE1D2E9CAD2D4DAC8FDC2A5', '会议室在三楼', '10.0.0.1'),
  (2, 1797123660000, 28800, 2, '10.0.0.3', 'Bob', 'PC-3', '10.0.0.1', 1, 3,
   'psst', 'psst', '10.0.0.1'),
  (3, 1797123720000, 28800, 1, '', X'D0A1C3F7', '', '255.255.255.255', 0, 52,
   X'D0A1C3F720BDF8C0B4C1CB', '小明 进来了', '10.0.0.1');
INSERT INTO lines_text(lines_text) VALUES('rebuild');
PRAGMA user_version=1;
COMMIT;
)sql"),
              0)
        << database->ErrorMessage().toStdString();
}

// A plain test rather than the fixture, because the old file has to exist before any store opens
// it.
TEST(HistoryStoreMigrationTest, AVersion1FileIsReadAsItWasAndKeepsGrowing) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("history.sqlite3"));
    MakeVersion1File(path);
    HistoryFailure failure;
    std::unique_ptr<HistoryStore> store = HistoryStore::Open(path, &failure);
    ASSERT_TRUE(store) << failure.reason.toStdString();

    HistoryQuery everything;
    everything.order = Order::OldestFirst;
    std::vector<HistoryLine> found;
    ASSERT_FALSE(store->Search(everything, &found));
    ASSERT_EQ(found.size(), 3u);
    // The first row's stored milliseconds and offset of 28800 seconds must read back as kMorning
    // with its eight-hour offset.
    EXPECT_EQ(found[0].KeptAt(), kMorning);
    EXPECT_EQ(found[0].nickname, Gbk("小明"));
    EXPECT_EQ(found[0].text, Gbk("会议室在三楼"));
    EXPECT_EQ(found[0].unicodeText, QStringLiteral("会议室在三楼"));
    EXPECT_EQ(found[0].faceIndex, 7);
    EXPECT_EQ(found[0].localAddress, "10.0.0.1");
    // Version-1 rows carry no record of what went unkept, so they read with a default NotKept.
    EXPECT_EQ(found[0].notKept, NotKept{});
    // The row with panes 2 and private set reads as a whisper: private, aimed at me, not public.
    EXPECT_TRUE(found[1].isPrivate);
    EXPECT_TRUE(found[1].inForMe);
    EXPECT_FALSE(found[1].inPublic);
    EXPECT_EQ(found[1].target, "10.0.0.1");
    EXPECT_EQ(found[2].sender, "");
    EXPECT_EQ(found[2].unicodeText, QStringLiteral("小明 进来了"));

    // Only time and line are given; the local address is left to its default.
    std::vector<KeptLine> more{{kMorning.addDays(1), Said("会议室换到二楼")}};
    ASSERT_FALSE(store->Append(more));
    HistoryQuery room;
    room.text = QStringLiteral("会议室");
    room.order = Order::OldestFirst;
    // The new line has to join the migrated index, so the text search finds the old row and the
    // new one.
    ASSERT_FALSE(store->Search(room, &found));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[1].unicodeText, QStringLiteral("会议室换到二楼"));
    // The old row's stored nickname bytes and the new line's nickname both match the same
    // participant.
    room.participant = QStringLiteral("小明");
    ASSERT_FALSE(store->Search(room, &found));
    EXPECT_EQ(found.size(), 2u);
    ExpectIndexMatchesLines(path);
}

// Version 2 had the tables of this layout but kept no marks.
TEST_F(HistoryStoreTest, AVersion2FileKeepsEveryLineUnmarkedAndTakesMarkedOnes) {
    ShownLine whisper = Said("悄悄话");
    whisper.inPublic = false;
    whisper.inForMe = true;
    whisper.isPrivate = true;
    whisper.target = "10.0.0.1";
    Append({Said("会议室在三楼"), whisper});
    // The third line is kept but left out of the index, so migration has to cope with unindexed
    // rows.
    Append({Said("会议室换到二楼")}, kMorning.addDays(1), false);
    // The store is closed first so that the raw connection alone relabels the file as version 2.
    store_.reset();
    {
        std::unique_ptr<SqliteDatabase> database;
        ASSERT_EQ(SqliteDatabase::Open(path_, &database), 0);
        ASSERT_EQ(database->Execute("PRAGMA user_version=2"), 0);
    }
    // Reads user_version through a fresh connection each time, independent of the store.
    const auto version = [this] {
        std::unique_ptr<SqliteDatabase> database;
        qint64 value = -1;
        EXPECT_EQ(SqliteDatabase::Open(path_, &database), 0);
        EXPECT_EQ(database->QueryInt("PRAGMA user_version", &value), 0);
        return value;
    };
    ASSERT_EQ(version(), 2);
    store_ = Open();
    ASSERT_TRUE(store_);
    // Opening migrates the file and stamps it with the current version.
    EXPECT_EQ(version(), kHistorySchemaVersion);

    HistoryQuery everything;
    everything.order = Order::OldestFirst;
    std::vector<HistoryLine> found = Search(everything);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_TRUE(found[1].isPrivate);
    EXPECT_TRUE(found[1].inForMe);
    EXPECT_FALSE(found[1].inPublic);
    for (const HistoryLine& line : found) {
        EXPECT_FALSE(line.sealed || line.suspect) << line.unicodeText.toStdString();
    }

    ShownLine sealed = whisper;
    sealed.text = Gbk("会议室的门禁密码");
    sealed.sealed = true;
    Append({sealed}, kMorning.addDays(2));
    HistoryQuery room;
    room.text = QStringLiteral("会议室");
    room.order = Order::OldestFirst;
    found = Search(room);
    // Two earlier lines, one of them never indexed, plus the new sealed one: marks from the
    // migrated layout and new marks coexist.
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[1].unicodeText, QStringLiteral("会议室换到二楼"));
    EXPECT_FALSE(found[1].sealed);
    EXPECT_TRUE(found[2].sealed);
    ExpectIndexMatchesLines(path_);
}

// 600 lines, of which those with i % 3 nonzero mention the meeting room; the first 300 are
// indexed, the last 300, a day later, are not.
TEST_F(HistoryStoreTest, LinesNotYetInTheIndexAreFoundTooAndJoinItInTheirTurn) {
    std::vector<ShownLine> lines;
    for (int i = 0; i < 600; ++i) {
        lines.push_back(Said("第" + std::to_string(i) + (i % 3 ? "行 会议室" : "行 午饭")));
    }
    Append({lines.begin(), lines.begin() + 300});
    Append({lines.begin() + 300, lines.end()}, kMorning.addDays(1), false);
    HistoryQuery room;
    room.text = QStringLiteral("会议室");
    room.since = kMorning.addSecs(60 * 150);
    room.until = kMorning.addDays(2);
    // Pages of 70 cross from indexed into unindexed lines, so paging must join both without gaps
    // or repeats.
    const auto pages = [&](HistoryQuery query) {
        std::vector<std::string> texts;
        query.limit = 70;
        for (std::vector<HistoryLine> page = Search(query); !page.empty(); page = Search(query)) {
            for (const HistoryLine& line : page) {
                texts.push_back(line.unicodeText.toStdString());
            }
            query.after = page.back().id;
        }
        return texts;
    };
    const auto meetings = [](int first) {
        std::vector<std::string> texts;
        for (int i = first; i < 600; ++i) {
            if (i % 3) {
                texts.push_back("第" + std::to_string(i) + "行 会议室");
            }
        }
        return texts;
    };
    const std::vector<std::string> expected = meetings(150);
    for (const Order order : {Order::OldestFirst, Order::NewestFirst}) {
        room.order = order;
        std::vector<std::string> found = pages(room);
        // Newest-first pages are reversed so one expected list serves both orders.
        if (order == Order::NewestFirst) {
            std::reverse(found.begin(), found.end());
        }
        EXPECT_EQ(found, expected);
    }

    // Another program deletes lines in and out of the index before it catches up.
    ASSERT_FALSE(store_->DeleteOlderThan(0, kMorning.addDays(1).addSecs(60 * 10)));
    bool complete = false;
    // A single call with no deadline finishes indexing what remains after the deletion.
    ASSERT_FALSE(store_->IndexUntil(HistoryStore::Deadline::max(), &complete));
    EXPECT_TRUE(complete);
    room.order = Order::OldestFirst;
    EXPECT_EQ(pages(room), meetings(310));
    ExpectIndexMatchesLines(path_);
}

TEST_F(HistoryStoreTest, TwoStoresOnOneFileSeeEachOthersLines) {
    std::unique_ptr<HistoryStore> second = Open();
    ASSERT_TRUE(second);
    Append({Said("第一个")});
    // Both lines are kept at the same moment; the expected order follows the order they were
    // appended in.
    std::vector<KeptLine> batch{{kMorning, Said("第二个")}};
    ASSERT_FALSE(second->Append(batch));
    EXPECT_EQ(Texts({}), (std::vector<std::string>{"第一个", "第二个"}));
}

}  // namespace
}  // namespace lanchat

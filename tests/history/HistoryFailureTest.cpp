// The history on real files that cannot be used as they are. Cases that need another user, a
// mount of their own or a second process run tests/history/HistoryProbe.cpp.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <map>
#include <numeric>

#include "chat/Cp936Text.h"
#include "history/HistorySchema.h"
#include "history/HistoryStore.h"
#include "support/ProbeRun.h"

using namespace Qt::StringLiterals;

namespace lanchat {
namespace {

using Kind = HistoryFailure::Kind;

// Root may write anything, so as root the probe runs as nobody.
constexpr uid_t kNobody = 65534;

// A file that cannot be opened reads as empty, so a missing file never equals the damaged bytes.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncate matters: without it, a shorter damaged copy would overwrite only the start and keep the
// old tail.
void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

std::vector<KeptLine> Lines(int count, const QByteArray& tag = "line") {
    std::vector<KeptLine> lines;
    for (int i = 0; i < count; ++i) {
        lines.push_back({QDateTime::currentDateTime(),
                         {.inPublic = true,
                          .sender = "10.0.0.2",
                          .nickname = "Ann",
                          .machineId = "PC-2",
                          .target = "255.255.255.255",
                          .faceIndex = 1,
                          .text = tag + ' ' + QByteArray::number(i) + ' ' +
                                  Cp936FromUtf8(u8"会议室在三楼，下午三点")}});
    }
    return lines;
}

class HistoryFailureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        // The probe may run as nobody, who must reach the folder.
        ::chmod(QFile::encodeName(folder_.path()).constData(), 0755);
        path_ = folder_.filePath(QStringLiteral("history.sqlite3"));
    }

    // failure_ is cleared first, so a kind left by an earlier failed open is never read after one
    // that succeeded.
    std::unique_ptr<HistoryStore> Open(
        std::chrono::milliseconds busyTimeout = HistoryStore::kBusyTimeout) {
        failure_ = {};
        return HistoryStore::Open(path_, &failure_, busyTimeout);
    }

    // A store of a few thousand lines, closed.
    void MakeStore() {
        // The damage cases cut at 60 bytes and keep the first 4096, so the file must grow well
        // past that. Append gives back a failure or nothing.
        std::unique_ptr<HistoryStore> store = Open();
        ASSERT_TRUE(store);
        ASSERT_FALSE(store->Append(Lines(3000)));
    }

    QStringList MovedAside() const {
        return QDir(folder_.path())
            .entryList({QStringLiteral("history.sqlite3.damaged-*")}, QDir::Files);
    }

    // Opens the file afresh and counts every line. If it does not open, the first expectation says
    // why and the count is 0.
    int LineCount() {
        std::unique_ptr<HistoryStore> store = Open();
        EXPECT_TRUE(store) << failure_.reason.toStdString();
        std::vector<HistoryLine> found;
        HistoryQuery query;
        query.limit = 1'000'000;
        EXPECT_FALSE(store && store->Search(query, &found));
        return static_cast<int>(found.size());
    }

    // Runs the probe as a user that file permissions apply to, or as root of a mount
    // namespace of its own after the shell command mount; its output lines.
    QStringList Probe(const QStringList& arguments, const QString& mount = {}) {
        // With a mount, the shell runs it and, only if it succeeds, replaces itself through exec
        // "$@" with the command it was given, in the same namespace.
        const testing::ProbeRun run =
            testing::RunProbe(QStringList{QStringLiteral(HISTORY_PROBE)} + arguments,
                              mount.isEmpty() ? QString() : mount + u" && exec \"$@\""_s);
        EXPECT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString() << run.errors.toStdString();
        // Empty parts are skipped, so the probe's final newline gives no empty last line.
        return run.output.split(u'\n', Qt::SkipEmptyParts);
    }

    void GiveToProbe(const QString& path) {
        // Only as root, where the probe runs as nobody: nobody must own the path for the owner's
        // permission bits to be the ones tested.
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), kNobody, kNobody), 0);
        }
    }

    QTemporaryDir folder_;
    QString path_;
    HistoryFailure failure_;
};

TEST_F(HistoryFailureTest, ADamagedFileIsMovedAsideWholeAndTheNextOpenStartsAfresh) {
    // A fixed seed, so the damage is the same on every run.
    QRandomGenerator generator(15);
    const auto random = [&generator](qsizetype size) {
        QByteArray bytes(size, '\0');
        for (char& byte : bytes) {
            byte = static_cast<char>(generator.bounded(256));
        }
        return bytes;
    };
    // Each case takes the intact file's bytes and returns what to write in their place. 60 bytes
    // ends inside SQLite's 100-byte header, and the first 4096 bytes are the first page at
    // SQLite's default page size.
    const struct {
        const char* name;
        std::function<QByteArray(const QByteArray&)> damage;
    } cases[] = {
        {"random bytes", [&](const QByteArray&) { return random(64 * 1024); }},
        {"cut in half", [](const QByteArray& store) { return store.first(store.size() / 2); }},
        {"cut inside the header", [](const QByteArray& store) { return store.first(60); }},
        {"pages after the first overwritten",
         [&](const QByteArray& store) { return store.first(4096) + random(store.size() - 4096); }},
    };
    for (const auto& [name, damage] : cases) {
        SCOPED_TRACE(name);
        QFile::remove(path_);
        // Each case starts with no file and nothing moved aside, so the count of one below belongs
        // to this case.
        for (const QString& aside : MovedAside()) {
            QFile::remove(folder_.filePath(aside));
        }
        MakeStore();
        const QByteArray damaged = damage(ReadAll(path_));
        WriteAll(path_, damaged);

        // Found at once, or when the first write reaches the damage.
        if (std::unique_ptr<HistoryStore> store = Open()) {
            // If opening did not notice the damage, the first Append must. Its failure goes into
            // failure_ so the checks below treat both ways alike.
            const std::optional<HistoryFailure> failure = store->Append(Lines(100));
            ASSERT_TRUE(failure);
            failure_ = *failure;
        }
        EXPECT_EQ(failure_.kind, Kind::Damaged) << failure_.reason.toStdString();
        ASSERT_EQ(MovedAside().size(), 1);
        EXPECT_TRUE(failure_.reason.contains(MovedAside()[0])) << failure_.reason.toStdString();
        // The moved file holds the damaged bytes unchanged: it was moved whole, not mended.
        EXPECT_EQ(ReadAll(folder_.filePath(MovedAside()[0])), damaged);
        EXPECT_EQ(LineCount(), 0);
    }
}

TEST_F(HistoryFailureTest, AFileOfANewerVersionIsLeftUntouched) {
    MakeStore();
    QByteArray newer = ReadAll(path_);
    // SQLite keeps user_version as four big-endian bytes from offset 60, so byte 63 is its lowest.
    newer[63] = kHistorySchemaVersion + 1;  // user_version
    WriteAll(path_, newer);
    // Unlike damage, a newer version fails Open, leaves the file as it was and moves nothing
    // aside.
    EXPECT_FALSE(Open());
    EXPECT_EQ(failure_.kind, Kind::NewerVersion);
    EXPECT_EQ(ReadAll(path_), newer);
    EXPECT_TRUE(MovedAside().isEmpty());
}

TEST_F(HistoryFailureTest, AWriteLockHeldLongerThanTheBusyTimeoutIsLocked) {
    MakeStore();
    std::unique_ptr<SqliteDatabase> other;
    ASSERT_EQ(SqliteDatabase::Open(path_, &other), 0);
    // BEGIN IMMEDIATE takes SQLite's write lock on a second connection and holds it until the
    // ROLLBACK below.
    ASSERT_EQ(other->Execute("BEGIN IMMEDIATE"), 0);
    // Reading needs no lock: the store opens, and its first write waits, then gives up.
    std::unique_ptr<HistoryStore> store = Open(std::chrono::milliseconds(200));
    ASSERT_TRUE(store) << failure_.reason.toStdString();
    std::optional<HistoryFailure> failure = store->Append(Lines(10));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, Kind::Locked);
    EXPECT_TRUE(failure->reason.contains(path_));

    // A new file cannot even be given its tables.
    path_ = folder_.filePath(QStringLiteral("new.sqlite3"));
    std::unique_ptr<SqliteDatabase> creator;
    ASSERT_EQ(SqliteDatabase::Open(path_, &creator), 0);
    // WAL mode is set and the write lock held on the new file, so here Open itself fails, not a
    // later write.
    ASSERT_EQ(creator->Execute("PRAGMA journal_mode=WAL; BEGIN IMMEDIATE"), 0);
    EXPECT_FALSE(Open(std::chrono::milliseconds(200)));
    EXPECT_EQ(failure_.kind, Kind::Locked);

    // Once the lock is gone, writing works again.
    ASSERT_EQ(other->Execute("ROLLBACK"), 0);
    // Back on the first file after the rollback: it opens and holds just the 3000 lines of
    // MakeStore, none of the 10 that met the lock.
    path_ = folder_.filePath(QStringLiteral("history.sqlite3"));
    EXPECT_EQ(LineCount(), 3000);
}

TEST_F(HistoryFailureTest, AFileOrFolderThatMayNotBeWrittenIsReadOnly) {
    const QString folder = folder_.filePath(QStringLiteral("user"));
    ASSERT_TRUE(QDir().mkdir(folder));
    GiveToProbe(folder);
    const QString file = folder + QStringLiteral("/history.sqlite3");
    // The first "ok" is for opening, which creates the file in the folder; the second is for
    // appending a line.
    EXPECT_EQ(Probe({QStringLiteral("open"), file}), (QStringList{u"ok"_s, u"ok"_s}));

    ::chmod(QFile::encodeName(file).constData(), 0400);
    QStringList output = Probe({QStringLiteral("open"), file});
    // One line only: with the file readable by its owner alone, Open fails as ReadOnly and the
    // probe appends nothing.
    ASSERT_EQ(output.size(), 1);
    EXPECT_TRUE(output[0].startsWith(u"ReadOnly ")) << output[0].toStdString();

    ::chmod(QFile::encodeName(file).constData(), 0600);
    ::chmod(QFile::encodeName(folder).constData(), 0500);
    // In a folder that may be read but not written, no new file can be made, so opening one fails
    // at once.
    output = Probe({QStringLiteral("open"), folder + QStringLiteral("/other.sqlite3")});
    ASSERT_EQ(output.size(), 1);
    EXPECT_TRUE(output[0].startsWith(u"ReadOnly ")) << output[0].toStdString();
    // A file that may be written, in a folder that may not: WAL needs files beside it.
    output = Probe({QStringLiteral("open"), file});
    // The failure may come at opening or at the append, so only the last line is checked.
    ASSERT_FALSE(output.isEmpty());
    EXPECT_TRUE(output.last().startsWith(u"ReadOnly ")) << output.join(u'|').toStdString();
    ::chmod(QFile::encodeName(folder).constData(), 0700);
}

TEST_F(HistoryFailureTest, AFullDiskStopsWritingWithDiskFull) {
    // unshare -r -m tests whether this user may get a user and mount namespace. Without one, the
    // small disk cannot be mounted.
    if (QProcess::execute(u"unshare"_s, {u"-r"_s, u"-m"_s, u"true"_s}) != 0) {
        GTEST_SKIP() << "no mount namespace of our own for a small disk";
    }
    const QString folder = folder_.filePath(QStringLiteral("small"));
    ASSERT_TRUE(QDir().mkdir(folder));
    // A 512 KiB tmpfs over the folder soon runs out: the probe prints "ok" for opening, then the
    // kind of the batch that failed.
    const QStringList output =
        Probe({QStringLiteral("fill"), folder + QStringLiteral("/history.sqlite3")},
              u"mount -t tmpfs -o size=512k tmpfs "_s + folder);
    ASSERT_EQ(output.size(), 2);
    EXPECT_EQ(output[0], u"ok"_s);
    EXPECT_TRUE(output[1].startsWith(u"DiskFull ")) << output[1].toStdString();
}

// The numbers of the lines "TAG n ..." kept by probes, in the order kept.
std::map<QString, std::vector<qint64>> NumbersByTag(HistoryStore& store) {
    // Oldest first, so each tag's numbers come in the order kept. "flood 12 ..." gives the tag
    // "flood" and the number 12.
    HistoryQuery everything;
    everything.order = HistoryQuery::Order::OldestFirst;
    everything.limit = 10'000'000;
    std::vector<HistoryLine> found;
    EXPECT_FALSE(store.Search(everything, &found));
    std::map<QString, std::vector<qint64>> numbers;
    for (const HistoryLine& line : found) {
        numbers[line.unicodeText.section(u' ', 0, 0)].push_back(
            line.unicodeText.section(u' ', 1, 1).toLongLong());
    }
    return numbers;
}

// UpTo(3) is {0, 1, 2}: the numbers of a writer that lost nothing and kept nothing twice.
std::vector<qint64> UpTo(qint64 count) {
    std::vector<qint64> numbers(static_cast<size_t>(count));
    std::iota(numbers.begin(), numbers.end(), 0);
    return numbers;
}

TEST_F(HistoryFailureTest, AWriterKilledInTheMiddleOfAFloodLosesAtMostItsLastBatch) {
    QProcess writer;
    writer.start(QStringLiteral(HISTORY_PROBE), {u"write"_s, path_, u"flood"_s, u"0"_s});
    qint64 written = 0;
    // The probe prints "written N" only after a flush, so those N lines are in the file. Each
    // report replaces the one before.
    const auto readReports = [&] {
        while (writer.canReadLine()) {
            const QString line = QString::fromUtf8(writer.readLine()).trimmed();
            if (line.startsWith(u"written ")) {
                written = line.section(u' ', 1).toLongLong();
            }
        }
    };
    // Waits for at least 20,000 reported lines, unless 30 s pass with no output.
    while (written < 20'000 && writer.waitForReadyRead(30'000)) {
        readReports();
    }
    ASSERT_GE(written, 20'000) << writer.readAllStandardError().toStdString();
    // Somewhere inside a batch or a write, not just after a report.
    QThread::msleep(QRandomGenerator::global()->bounded(100));
    ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
    // The SIGKILL above gives the writer no chance to flush. Reports read after it ends include
    // any printed just before.
    writer.waitForFinished();
    readReports();

    std::unique_ptr<HistoryStore> store = Open();
    ASSERT_TRUE(store) << failure_.reason.toStdString();
    const std::vector<qint64> kept = NumbersByTag(*store)[u"flood"_s];
    // Every reported line is kept, numbered from 0 with no gap, so anything lost came from the
    // end. The final Append shows the file still takes writes.
    EXPECT_GE(static_cast<qint64>(kept.size()), written);
    EXPECT_EQ(kept, UpTo(static_cast<qint64>(kept.size())));  // no gap, nothing twice
    EXPECT_FALSE(store->Append(Lines(10)));
}

TEST_F(HistoryFailureTest, TwoProgramsOpeningANewFileAtOnceBothUseIt) {
    // Both ask for WAL mode at once, which SQLite refuses one of them without waiting.
    for (int round = 0; round < 10; ++round) {
        // A new file each round, so both probes find it new; ten rounds give the race more
        // chances.
        QFile::remove(path_);
        QProcess first;
        QProcess second;
        for (QProcess* probe : {&first, &second}) {
            probe->start(QStringLiteral(HISTORY_PROBE), {u"open"_s, path_});
        }
        for (QProcess* probe : {&first, &second}) {
            ASSERT_TRUE(probe->waitForFinished(30'000));
            EXPECT_EQ(probe->readAllStandardOutput(), "ok\nok\n") << "round " << round;
        }
    }
}

TEST_F(HistoryFailureTest, TwoWritersAtOnceLoseNothing) {
    constexpr int kEach = 20'000;
    QProcess first;
    QProcess second;
    first.start(QStringLiteral(HISTORY_PROBE),
                {u"write"_s, path_, u"first"_s, QString::number(kEach)});
    second.start(QStringLiteral(HISTORY_PROBE),
                 {u"write"_s, path_, u"second"_s, QString::number(kEach)});
    for (QProcess* writer : {&first, &second}) {
        ASSERT_TRUE(writer->waitForFinished(120'000));
        // A probe that reaches its count exits 0; a Failed report ends it with 1.
        EXPECT_EQ(writer->exitCode(), 0) << writer->readAllStandardOutput().toStdString();
    }
    std::unique_ptr<HistoryStore> store = Open();
    ASSERT_TRUE(store) << failure_.reason.toStdString();
    const std::map<QString, std::vector<qint64>> kept = NumbersByTag(*store);
    // Just the two tags, each with 0 to 19,999 in order.
    EXPECT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept.at(u"first"_s), UpTo(kEach));
    EXPECT_EQ(kept.at(u"second"_s), UpTo(kEach));
}

}  // namespace
}  // namespace lanchat

// Figures of the history, printed beside their goals:
//   - the store's insert rate against the plainest fast SQLite insert of the same rows into
//     the same tables (one prepared statement each, one transaction, WAL, synchronous=NORMAL);
//   - with a million stored lines of mixed Chinese and English: a three-character Chinese
//     search, a participant's day, the time to open the store, and bytes on disk per line;
//   - on that store, the rate at which the window takes lines in (the room and its panes)
//     against the rate at which the recorder's writer writes them, and a flood through the
//     recorder at twice the window's rate: all should be kept;
//   - a flood of 50 000 lines a second for 10 s, more than any writer keeps up with: lines
//     kept and counted, the longest the event loop waited, and the time closing took;
//   - the same figures again with two busy loops taking both cores, as a build would.
// The files are made afresh in /tmp at each run and removed at the end.

#include <sqlite3.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <limits>

#include "chat/ChatPacket.h"
#include "chat/ChatRoom.h"
#include "chat/Clock.h"
#include "chat/Cp936Text.h"
#include "conversation/ChatLineFormatter.h"
#include "history/HistoryRecorder.h"
#include "history/HistorySchema.h"
#include "support/NullChatParts.h"
#include "ui/main/ChatArea.h"
#include "ui/main/MessagePane.h"

namespace lanchat {
namespace {

using Steady = std::chrono::steady_clock;

double MsSince(Steady::time_point start) {
    return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

// Chat-like lines: words of one to four common characters drawn with a skew, so some
// three-character runs are frequent and most are rare, between English words and numbers.
class LineMaker {
  public:
    LineMaker() : random_(2026) {
        const QString common = QStringLiteral(
            "的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同"
            "工也能下过子说产种面而方后多定行学法所民得经十三之进着等部度家电力里如水化高自二理"
            "起小物现实加量都两体制机当使点从业本去把性好应开它合还因由其些然前外天政四日那社义"
            "事平形相全表间样与关各重新线内数正心反你明看原又么利比或但质气第向道命此变条只没结"
            "解问意建月公无系军很情者最立代想已通并提直题党程展五果料象员革位入常文总次品式活设"
            "及管特件长求老头基资边流路级少图山统接知较将组见计别她手角期根论运农指几九区强放决"
            "西被干做必战先回则任取据处队南给色光门即保治北造百规热领七海口东导器压志世金增争济"
            "阶油思术极交受联什认六共权收证改清己美再采转更单风切打白教速花带安场身车例真务具万"
            "每目至达走积示议声报斗完类八离华名确才科张信马节话米整空元况今集温传土许步群广石记");
        for (int i = 0; i < 3000; ++i) {
            QString word;
            const int length = 1 + static_cast<int>(random_.bounded(4));
            for (int j = 0; j < length; ++j) {
                word += common[Skewed(common.size())];
            }
            words_.append(word);
        }
        for (const char* english :
             {"build", "release", "meeting", "lunch", "server", "deploy", "OK", "ping", "bug",
              "fix", "test", "room", "coffee", "the", "is", "at", "today", "tomorrow", "wiki"}) {
            words_.append(QString::fromLatin1(english) + u' ');
        }
    }

    QString Text() {
        QString text;
        const int length = 4 + static_cast<int>(random_.bounded(50));
        while (text.size() < length) {
            if (random_.bounded(20) == 0) {
                text += QString::number(random_.bounded(1000)) + u' ';
            } else {
                text += words_[Skewed(words_.size())];
            }
        }
        return text;
    }

    // A participant, some far more talkative than others.
    int Speaker(int participants) { return Skewed(participants); }

  private:
    int Skewed(qsizetype count) {
        const double draw = random_.generateDouble();
        return static_cast<int>(draw * draw * draw * static_cast<double>(count));
    }

    QRandomGenerator random_;
    QStringList words_;
};

constexpr int kParticipants = 300;

QByteArray Address(int participant) {
    return "10.0." + QByteArray::number(participant / 200) + '.' +
           QByteArray::number(participant % 200 + 1);
}

QByteArray Nickname(int participant) {
    return EncodeCp936(QStringLiteral("同事%1").arg(participant));
}

// count lines from start, one every spacingMs.
std::vector<KeptLine> MakeLines(LineMaker& maker, int count, const QDateTime& start,
                                qint64 spacingMs) {
    std::vector<KeptLine> lines;
    lines.reserve(static_cast<size_t>(count));
    // As the recorder stamps them: with the offset from UTC of now.
    const QDateTime first = start.toOffsetFromUtc(start.offsetFromUtc());
    for (int i = 0; i < count; ++i) {
        const int speaker = maker.Speaker(kParticipants);
        lines.push_back({first.addMSecs(i * spacingMs),
                         {.inPublic = true,
                          .inForMe = i % 10 == 0,
                          .sender = Address(speaker),
                          .nickname = Nickname(speaker),
                          .machineId = "PC-" + QByteArray::number(speaker),
                          .target = "255.255.255.255",
                          .isPrivate = false,
                          .faceIndex = 1 + i % 96,
                          .text = EncodeCp936(maker.Text())}});
    }
    return lines;
}

std::unique_ptr<HistoryStore> OpenOrDie(const QString& path) {
    HistoryFailure failure;
    std::unique_ptr<HistoryStore> store = HistoryStore::Open(path, &failure);
    if (!store) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(failure.reason));
        std::exit(1);
    }
    return store;
}

qint64 FileBytes(const QString& path) {
    return QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size();
}

// The plainest fast insert of the same rows into a file with the store's tables: the names
// and addresses numbered through hash tables in memory, one prepared statement each, one
// transaction.
double PlainInsertMs(const QString& path, const std::vector<KeptLine>& lines) {
    OpenOrDie(path);  // the store's tables, empty
    std::unique_ptr<SqliteDatabase> db;
    SqliteDatabase::Open(path, &db);
    db->Execute("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL");
    SqliteStatement line;
    SqliteStatement speaker;
    SqliteStatement address;
    db->Prepare(
        "INSERT INTO lines(kept_ms, utc_offset, panes, speaker, target, face, text, local) "
        "VALUES(?, ?, ?, ?, ?, ?, ?, ?)",
        &line);
    db->Prepare("INSERT INTO speakers(id, address, nickname, machine_id) VALUES(?, ?, ?, ?)",
                &speaker);
    db->Prepare("INSERT INTO addresses(id, address) VALUES(?, ?)", &address);
    QHash<QByteArray, qint64> speakers;
    QHash<QByteArray, qint64> addresses;
    // Numbers the bytes in the table, adding a row when they are new.
    const auto number = [](QHash<QByteArray, qint64>& known, const QByteArray& key,
                           const std::function<void(qint64)>& add) {
        const auto found = known.constFind(key);
        if (found != known.cend()) {
            return *found;
        }
        const qint64 id = known.size() + 1;
        known.insert(key, id);
        add(id);
        return id;
    };
    const auto start = Steady::now();
    db->Execute("BEGIN");
    for (const KeptLine& kept : lines) {
        const QByteArray who =
            kept.line.sender + '\n' + kept.line.nickname + '\n' + kept.line.machineId;
        const qint64 speakerId = number(speakers, who, [&](qint64 id) {
            speaker.BindInt(1, id);
            speaker.BindBlob(2, kept.line.sender);
            speaker.BindBlob(3, kept.line.nickname);
            speaker.BindBlob(4, kept.line.machineId);
            speaker.Step();
            speaker.Reset();
        });
        const qint64 targetId = number(addresses, kept.line.target, [&](qint64 id) {
            address.BindInt(1, id);
            address.BindBlob(2, kept.line.target);
            address.Step();
            address.Reset();
        });
        line.BindInt(1, kept.keptAt.toMSecsSinceEpoch());
        line.BindInt(2, kept.keptAt.offsetFromUtc());
        line.BindInt(3, (kept.line.inPublic ? 1 : 0) | (kept.line.inForMe ? 2 : 0));
        line.BindInt(4, speakerId);
        line.BindInt(5, targetId);
        line.BindInt(6, kept.line.faceIndex);
        line.BindBlob(7, kept.line.text);
        line.BindInt(8, targetId);
        line.Step();
        line.Reset();
    }
    db->Execute("COMMIT");
    return MsSince(start);
}

// The store's inserts in batches of batchSize, one transaction each.
double StoreInsertMs(const QString& path, const std::vector<KeptLine>& lines, size_t batchSize) {
    std::unique_ptr<HistoryStore> store = OpenOrDie(path);
    const auto start = Steady::now();
    for (size_t first = 0; first < lines.size(); first += batchSize) {
        const size_t count = std::min(batchSize, lines.size() - first);
        if (store->Append(std::span(lines).subspan(first, count))) {
            std::fprintf(stderr, "append failed\n");
            std::exit(1);
        }
    }
    return MsSince(start);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void InsertRate(const QString& folder) {
    LineMaker maker;
    const std::vector<KeptLine> lines = MakeLines(maker, 100'000, QDateTime::currentDateTime(), 10);
    const double rows = static_cast<double>(lines.size());
    std::printf("keeping %zu lines (the tables and their indexes; the full-text index follows)\n",
                lines.size());
    // Alternated, so that neither gets a quieter moment of a busy machine.
    std::vector<double> ratios;
    for (int round = 0; round < 3; ++round) {
        const QString plainPath = folder + QStringLiteral("/plain%1.sqlite3").arg(round);
        const QString storePath = folder + QStringLiteral("/store%1.sqlite3").arg(round);
        const double plainMs = PlainInsertMs(plainPath, lines);
        const double storeMs = StoreInsertMs(storePath, lines, 5000);
        ratios.push_back(plainMs / storeMs);
        std::printf(
            "  round %d: plain SQLite %.0f lines/s, store in batches of 5000 %.0f lines/s, "
            "ratio %.2f\n",
            round + 1, rows / plainMs * 1000, rows / storeMs * 1000, ratios.back());
    }
    std::printf("  median ratio %.2f (goal >= 0.8)\n", Median(ratios));
    const double smallMs = StoreInsertMs(folder + QStringLiteral("/small.sqlite3"), lines, 50);
    std::printf("  store in batches of 50 (a quiet room): %.0f lines/s\n", rows / smallMs * 1000);
}

double SearchMs(HistoryStore& store, const HistoryQuery& query, size_t* found) {
    std::vector<HistoryLine> lines;
    const auto start = Steady::now();
    store.Search(query, &lines);
    const double ms = MsSince(start);
    *found = lines.size();
    return ms;
}

QString MillionLines(const QString& folder) {
    const QString path = folder + QStringLiteral("/million.sqlite3");
    constexpr int kLines = 1'000'000;
    constexpr int kDays = 100;
    const QDateTime start(QDate(2026, 9, 1), QTime(8, 0), Qt::OffsetFromUTC, 8 * 3600);
    const qint64 spacing = qint64(kDays) * 86'400'000 / kLines;
    LineMaker maker;
    qint64 rawGbk = 0;
    qint64 rawUtf8 = 0;
    QStringList queries;
    {
        std::unique_ptr<HistoryStore> store = OpenOrDie(path);
        const auto began = Steady::now();
        for (int made = 0; made < kLines; made += 10'000) {
            const std::vector<KeptLine> lines =
                MakeLines(maker, 10'000, start.addMSecs(made * spacing), spacing);
            for (const KeptLine& kept : lines) {
                rawGbk += kept.line.text.size();
                rawUtf8 += DecodeCp936(kept.line.text).toUtf8().size();
            }
            if (made == 0) {
                // Three characters from lines of the store: a frequent word and rarer runs.
                for (size_t i : {0, 1, 2, 3, 4}) {
                    const QString text = DecodeCp936(lines[i * 97].line.text);
                    queries.append(text.first(3));
                }
                // And two and one, which the index finds, or a scan.
                queries.append(DecodeCp936(lines[5 * 97].line.text).first(2));
                queries.append(DecodeCp936(lines[6 * 97].line.text).first(1));
            }
            if (store->Append(lines)) {
                std::fprintf(stderr, "append failed\n");
                std::exit(1);
            }
        }
        std::printf("made %d lines in %.1f s\n", kLines, MsSince(began) / 1000);
        const auto indexing = Steady::now();
        for (bool complete = false; !complete;) {
            if (store->IndexUntil(HistoryStore::Deadline::max(), &complete)) {
                std::fprintf(stderr, "indexing failed\n");
                std::exit(1);
            }
        }
        std::printf("indexed them in %.1f s\n", MsSince(indexing) / 1000);
    }
    const qint64 bytes = FileBytes(path);
    std::printf(
        "size: %.1f MB, %.0f bytes per line; raw text %.1f bytes per line in code page 936 "
        "(%.1f in UTF-8): %.2f x the code page 936 text, %.2f x UTF-8 (aim <= 3x)\n",
        double(bytes) / 1e6, double(bytes) / kLines, double(rawGbk) / kLines,
        double(rawUtf8) / kLines, double(bytes) / double(rawGbk), double(bytes) / double(rawUtf8));

    std::printf("  of which:");
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_stmt* parts = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT name, sum(pgsize) FROM dbstat GROUP BY name HAVING sum(pgsize) > "
                       "100000 ORDER BY 2 DESC",
                       -1, &parts, nullptr);
    while (sqlite3_step(parts) == SQLITE_ROW) {
        std::printf(" %s %.1f,", reinterpret_cast<const char*>(sqlite3_column_text(parts, 0)),
                    double(sqlite3_column_int64(parts, 1)) / kLines);
    }
    std::printf(" bytes per line\n");
    sqlite3_finalize(parts);
    sqlite3_close(db);

    std::vector<double> opens;
    for (int i = 0; i < 10; ++i) {
        const auto began = Steady::now();
        OpenOrDie(path);
        opens.push_back(MsSince(began));
    }
    std::printf("open: first %.2f ms, median of 10 %.2f ms (goal < 20 ms)\n", opens[0],
                Median(opens));

    std::unique_ptr<HistoryStore> store = OpenOrDie(path);
    for (const QString& text : queries) {
        HistoryQuery query;
        query.text = text;
        size_t found = 0;
        const double first = SearchMs(*store, query, &found);
        const double again = SearchMs(*store, query, &found);
        std::printf(
            "search \"%s\": first 100 newest in %.1f ms (again %.1f ms), %zu found "
            "(goal < 50 ms for three characters)\n",
            qUtf8Printable(text), first, again, found);
    }
    for (const int participant : {0, 5, 150}) {
        for (const bool byNickname : {false, true}) {
            HistoryQuery query;
            query.participant = byNickname ? DecodeCp936(Nickname(participant))
                                           : QString::fromLatin1(Address(participant));
            query.since = start.addDays(50);
            query.until = start.addDays(51);
            size_t found = 0;
            const double first = SearchMs(*store, query, &found);
            const double again = SearchMs(*store, query, &found);
            std::printf(
                "participant %s on one day: %.1f ms (again %.1f ms), %zu lines (goal < 20 ms)\n",
                qUtf8Printable(query.participant), first, again, found);
        }
    }
    return path;
}

// The CPU time this thread has used.
double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Lines and lines telling of lines not kept, after the line of id after.
struct Counted {
    qint64 kept = 0;
    qint64 notKept = 0;
};

Counted CountAfter(const QString& path, qint64 after) {
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_stmt* count = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT count(*) - count(nullif(not_kept, 0)), total(not_kept) FROM lines "
                       "WHERE id > ?",
                       -1, &count, nullptr);
    sqlite3_bind_int64(count, 1, after);
    Counted counted;
    if (sqlite3_step(count) == SQLITE_ROW) {
        counted = {sqlite3_column_int64(count, 0), sqlite3_column_int64(count, 1)};
    }
    sqlite3_finalize(count);
    sqlite3_close(db);
    return counted;
}

qint64 LastId(const QString& path) {
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_stmt* last = nullptr;
    sqlite3_prepare_v2(db, "SELECT coalesce(max(id), 0) FROM lines", -1, &last, nullptr);
    const qint64 id = sqlite3_step(last) == SQLITE_ROW ? sqlite3_column_int64(last, 0) : 0;
    sqlite3_finalize(last);
    sqlite3_close(db);
    return id;
}

// A copy of the store at path trimmed to 90 % of what it holds, as a file at its size bound
// is: the time it takes and what is left.
void TrimCopy(const QString& path) {
    const QString copy = path + QStringLiteral(".trimmed");
    if (!QFile::copy(path, copy)) {
        std::fprintf(stderr, "copying the store failed\n");
        std::exit(1);
    }
    std::unique_ptr<HistoryStore> store = OpenOrDie(copy);
    qint64 before = 0;
    qint64 after = 0;
    const qint64 linesBefore = LastId(copy);
    store->UsedBytes(&before);
    const auto began = Steady::now();
    if (store->TrimTo(before * 9 / 10)) {
        std::fprintf(stderr, "trimming failed\n");
        std::exit(1);
    }
    const double ms = MsSince(began);
    store->UsedBytes(&after);
    std::printf("trim to 90 %%: %.1f MB to %.1f MB in %.2f s, %.0f %% of the lines left\n",
                double(before) / 1e6, double(after) / 1e6, ms / 1000,
                100.0 * double(CountAfter(copy, 0).kept) / double(linesBefore));
    store.reset();
    QFile::remove(copy);
}

// Shows what the room hands it in the panes of a chat area, as the main window does.
class PaneWindow final : public testing::NullWindow {
  public:
    explicit PaneWindow(ChatArea& area) : area_(area) {}
    void AddChatLine(Pane pane, qint32 faceIndex, const QByteArray& line) override {
        (pane == Pane::Public ? area_.AllMessages() : area_.ForMe())->AddChatLine(faceIndex, line);
    }

  private:
    ChatArea& area_;
};

struct Received {
    QByteArray datagram;
    QByteArray source;
};

// Public lines from the participants, as datagrams on the wire.
std::vector<Received> MakeDatagrams(LineMaker& maker, int count) {
    SystemClock clock;
    QRandomGenerator random(7);
    std::vector<Received> received;
    for (int i = 0; i < count; ++i) {
        const int speaker = maker.Speaker(kParticipants);
        TChatUser sender(MachineNames{}, random, clock);
        sender.Nickname = Nickname(speaker);
        sender.MachineId = "PC-" + QByteArray::number(speaker);
        received.push_back(
            {sender.BuildPacket(BroadcastAddress, mkPublic, 1 + i % 96, EncodeCp936(maker.Text())),
             Address(speaker)});
    }
    return received;
}

// Lines a second the room takes in and shows in the panes, for two seconds, with the event
// loop turning every 50 lines so the panes draw. The participants are listed already.
double IntakeRate(const std::vector<Received>& received) {
    PictureTables pictures;
    ChatArea area(pictures);
    area.SetEntryPanel(new QWidget);
    area.resize(760, 900);
    area.show();
    area.EvenSplit();
    SystemClock clock;
    QRandomGenerator random(2);
    TChatUser localUser(MachineNames{}, random, clock);
    localUser.Address = "10.9.9.9";
    PeerTable peers;
    for (int i = 0; i < kParticipants; ++i) {
        TChatMessage profile;
        profile.Nickname = Nickname(i);
        peers.Append(Address(i), std::make_unique<TChatUser>(Address(i), profile, clock));
    }
    const EmoteCatalogue solo = EmoteCatalogue::LoadBuiltin(EmoteCatalogue::kSoloEmotes);
    const EmoteCatalogue targeted = EmoteCatalogue::LoadBuiltin(EmoteCatalogue::kTargetedEmotes);
    ChatLineFormatter formatter(peers, localUser, solo, targeted, clock);
    testing::NullEndpoint endpoint;
    PaneWindow window(area);
    ChatRoom room(localUser, peers, endpoint, formatter, clock);
    room.SetWindow(&window);
    QApplication::processEvents();
    const auto began = Steady::now();
    size_t count = 0;
    while (MsSince(began) < 2000) {
        for (int i = 0; i < 50; ++i, ++count) {
            const Received& line = received[count % received.size()];
            room.UDPChatUDPRead(line.datagram, line.source);
        }
        QApplication::processEvents();
    }
    return double(count) / MsSince(began) * 1000;
}

struct WriterFigures {
    double linesPerSecond = 0;
    double cpuMicrosecondsPerLine = 0;
    double indexedPerSecond = 0;
    double indexCpuMicrosecondsPerLine = 0;
};

// The writer with lines always waiting, for five seconds: back-to-back transactions of the
// recorder's length on the store at path; then the index catching up with them.
WriterFigures WriterRate(const QString& path, const std::vector<KeptLine>& lines) {
    std::unique_ptr<HistoryStore> store = OpenOrDie(path);
    WriterFigures figures;
    double cpuBegan = ThreadCpuMs();
    auto began = Steady::now();
    size_t written = 0;
    while (MsSince(began) < 5000) {
        const size_t first = written % lines.size();
        qsizetype count = 0;
        if (store->AppendUntil(std::span(lines).subspan(first),
                               Steady::now() + HistoryRecorder::kTransactionTime, &count)) {
            std::fprintf(stderr, "append failed\n");
            std::exit(1);
        }
        written += size_t(count);
    }
    figures.linesPerSecond = double(written) / MsSince(began) * 1000;
    figures.cpuMicrosecondsPerLine = (ThreadCpuMs() - cpuBegan) * 1000 / double(written);
    cpuBegan = ThreadCpuMs();
    began = Steady::now();
    for (bool complete = false; !complete;) {
        if (store->IndexUntil(Steady::now() + HistoryRecorder::kTransactionTime, &complete)) {
            std::fprintf(stderr, "indexing failed\n");
            std::exit(1);
        }
    }
    figures.indexedPerSecond = double(written) / MsSince(began) * 1000;
    figures.indexCpuMicrosecondsPerLine = (ThreadCpuMs() - cpuBegan) * 1000 / double(written);
    return figures;
}

struct FloodFigures {
    double seconds = 0;
    double longestKeepMs = 0;
    double longestGapMs = 0;
};

// perTick lines every 10 ms for 10 s, handed to keep, with the event loop timed by a second
// timer: how late its ticks run is what keeping costs the chat.
FloodFigures FloodEventLoop(const std::vector<ShownLine>& lines, size_t perTick,
                            const std::function<void(std::span<const ShownLine>)>& keep) {
    constexpr int kTicks = 1000;
    FloodFigures figures;
    int ticks = 0;
    QTimer flood;
    flood.setTimerType(Qt::PreciseTimer);
    QObject::connect(&flood, &QTimer::timeout, [&] {
        const size_t first = (ticks * perTick) % (lines.size() - perTick);
        const auto began = Steady::now();
        keep(std::span(lines).subspan(first, perTick));
        figures.longestKeepMs = std::max(figures.longestKeepMs, MsSince(began));
        if (++ticks == kTicks) {
            QCoreApplication::quit();
        }
    });
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    auto lastProbe = Steady::now();
    QObject::connect(&probe, &QTimer::timeout, [&] {
        figures.longestGapMs = std::max(figures.longestGapMs, MsSince(lastProbe));
        lastProbe = Steady::now();
    });
    const auto began = Steady::now();
    flood.start(10);
    probe.start(5);
    QCoreApplication::exec();
    figures.seconds = MsSince(began) / 1000;
    return figures;
}

// The program's limits, or those of a writer asked to keep every line.
KeepLimits Limits(bool rateLimited) {
    KeepLimits limits;
    if (!rateLimited) {
        constexpr KeepRate kUnbounded{.burst = std::numeric_limits<qint64>::max(), .perMinute = 0};
        limits.quota = {.perParticipant = kUnbounded, .everyone = kUnbounded};
    }
    return limits;
}

// A flood of perTick lines every 10 ms through a recorder on the store at path, closed at
// its end; the writer's limits are the program's, but for the rate limits unless asked.
void FloodRecorder(const QString& path, const std::vector<ShownLine>& lines, size_t perTick,
                   bool rateLimited = false) {
    SystemClock clock;
    const qint64 before = LastId(path);
    auto recorder = std::make_unique<HistoryRecorder>(OpenOrDie(path), clock, Limits(rateLimited));
    QObject::connect(recorder.get(), &HistoryRecorder::Failed, [](const HistoryFailure& failure) {
        std::printf("  the recorder failed: %s\n", qUtf8Printable(failure.reason));
    });
    const FloodFigures kept = FloodEventLoop(
        lines, perTick, [&](std::span<const ShownLine> some) { recorder->Keep(some); });
    const auto closeBegan = Steady::now();
    const qint64 notKeptAtClose = recorder->Close();
    const double closeMs = MsSince(closeBegan);
    recorder.reset();
    const Counted counted = CountAfter(path, before);
    const double sent = double(perTick) * 1000;
    std::printf(
        "  flood of %.0f lines/s through the recorder%s: %.0f lines in %.1f s; %lld kept, %lld "
        "counted as not kept (%lld of them at closing); longest Keep %.2f ms, longest gap "
        "between 5 ms ticks %.1f ms (goal < 100 ms); closing took %.2f s (goal <= 2 s)\n",
        sent / kept.seconds, rateLimited ? " with its rate limits" : "", sent, kept.seconds,
        static_cast<long long>(counted.kept), static_cast<long long>(counted.notKept),
        static_cast<long long>(notKeptAtClose), kept.longestKeepMs, kept.longestGapMs,
        closeMs / 1000);
}

// The window's intake, the writer and floods, on the store at path.
void IntakeAndWriter(const QString& path, const char* how) {
    std::printf("%s:\n", how);
    LineMaker maker;
    const double intake = IntakeRate(MakeDatagrams(maker, 20'000));
    const std::vector<KeptLine> kept = MakeLines(maker, 50'000, QDateTime::currentDateTime(), 1);
    const WriterFigures writer = WriterRate(path, kept);
    std::printf(
        "  the window takes in %.0f lines/s; the writer keeps %.0f lines/s (%.1f us of CPU a "
        "line): %.2f x (goal >= 2); the index takes them in after at %.0f lines/s (%.1f us a "
        "line)\n",
        intake, writer.linesPerSecond, writer.cpuMicrosecondsPerLine,
        writer.linesPerSecond / intake, writer.indexedPerSecond,
        writer.indexCpuMicrosecondsPerLine);
    std::vector<ShownLine> lines;
    for (const KeptLine& line : kept) {
        lines.push_back(line.line);
    }
    FloodRecorder(path, lines, size_t(2 * intake / 100));
    FloodRecorder(path, lines, 500);
    FloodRecorder(path, lines, 500, true);
}

// Two processes that keep both cores busy until the object goes.
class BusyCores {
  public:
    BusyCores() {
        for (QProcess& loop : loops_) {
            loop.start(QStringLiteral("/bin/sh"),
                       {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
            loop.waitForStarted();
        }
    }
    ~BusyCores() {
        for (QProcess& loop : loops_) {
            loop.kill();
            loop.waitForFinished();
        }
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

  private:
    QProcess loops_[2];
};

}  // namespace
}  // namespace lanchat

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is measured
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/lanchat-history-bench-XXXXXX"));
    if (!folder.isValid()) {
        return 1;
    }
    std::printf("SQLite %s, files in %s\n", sqlite3_libversion(), qUtf8Printable(folder.path()));
    lanchat::InsertRate(folder.path());
    const QString million = lanchat::MillionLines(folder.path());
    lanchat::TrimCopy(million);
    lanchat::IntakeAndWriter(million, "on the million-line store, the machine as it is");
    {
        const lanchat::BusyCores busy;
        lanchat::IntakeAndWriter(million, "the same with two busy loops taking both cores");
    }
    return 0;
}

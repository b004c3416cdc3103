// Uses the history store from a process of its own, for the tests that need one: another
// user, a mount of its own, a second writer, or a writer killed in the middle of a flood.
//   history_probe open PATH              opens the store and appends one line; prints
//                                        "ok" or the failure's kind, for each
//   history_probe fill PATH              appends batches until one fails; prints its kind
//   history_probe write PATH TAG COUNT   keeps the lines "TAG 0", "TAG 1", ... through a
//                                        recorder, 500 per 10 ms; prints "written N" whenever
//                                        N are written; COUNT 0 goes on until killed

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

#include "chat/Clock.h"
#include "chat/Cp936Text.h"
#include "history/HistoryRecorder.h"

using namespace lanchat;

namespace {

const char* KindName(HistoryFailure::Kind kind) {
    switch (kind) {
        case HistoryFailure::Kind::Locked:
            return "Locked";
        case HistoryFailure::Kind::ReadOnly:
            return "ReadOnly";
        case HistoryFailure::Kind::DiskFull:
            return "DiskFull";
        case HistoryFailure::Kind::Damaged:
            return "Damaged";
        case HistoryFailure::Kind::NewerVersion:
            return "NewerVersion";
        case HistoryFailure::Kind::Unusable:
            return "Unusable";
    }
    return "?";
}

void Report(const std::optional<HistoryFailure>& failure) {
    if (failure) {
        std::printf("%s %s\n", KindName(failure->kind), qUtf8Printable(failure->reason));
    } else {
        std::printf("ok\n");
    }
    std::fflush(stdout);
}

ShownLine Numbered(const QByteArray& tag, qint64 number) {
    return {.inPublic = true,
            .sender = "10.0.0.9",
            .nickname = tag,
            .machineId = "PC-9",
            .target = "255.255.255.255",
            .faceIndex = 1,
            .text = tag + ' ' + QByteArray::number(number) + ' ' +
                    Cp936FromUtf8(u8"一行中文，好让索引有事可做")};
}

std::unique_ptr<HistoryStore> OpenReporting(const QString& path) {
    HistoryFailure failure;
    std::unique_ptr<HistoryStore> store = HistoryStore::Open(path, &failure);
    Report(store ? std::nullopt : std::optional(failure));
    return store;
}

int OpenAndAppend(const QString& path) {
    std::unique_ptr<HistoryStore> store = OpenReporting(path);
    if (store) {
        const KeptLine line{QDateTime::currentDateTime(), Numbered("probe", 0)};
        Report(store->Append({&line, 1}));
    }
    return 0;
}

int Fill(const QString& path) {
    std::unique_ptr<HistoryStore> store = OpenReporting(path);
    std::vector<KeptLine> batch;
    for (qint64 number = 0; store; ++number) {
        batch.push_back({QDateTime::currentDateTime(), Numbered("fill", number)});
        if (batch.size() == 1000) {
            if (std::optional<HistoryFailure> failure = store->Append(batch)) {
                Report(failure);
                return 0;
            }
            batch.clear();
        }
    }
    return 1;
}

int Write(const QString& path, const QByteArray& tag, qint64 count) {
    std::unique_ptr<HistoryStore> store = OpenReporting(path);
    if (!store) {
        return 1;
    }
    SystemClock clock;
    HistoryRecorder recorder(std::move(store), clock);
    // The flood is the user's own lines, which are kept however fast they come.
    recorder.SetLocalAddress(Numbered(tag, 0).sender);
    QObject::connect(&recorder, &HistoryRecorder::Failed, [](const HistoryFailure& failure) {
        Report(failure);
        QCoreApplication::exit(1);
    });
    qint64 kept = 0;
    int turns = 0;
    QTimer flood;
    QObject::connect(&flood, &QTimer::timeout, [&] {
        std::vector<ShownLine> lines;
        for (int i = 0; i < 500 && (count == 0 || kept < count); ++i) {
            lines.push_back(Numbered(tag, kept++));
        }
        recorder.Keep(lines);
        if (++turns % 10 == 0 || kept == count) {
            recorder.Flush();
            std::printf("written %lld\n", static_cast<long long>(kept));
            std::fflush(stdout);
        }
        if (kept == count) {
            QCoreApplication::quit();
        }
    });
    flood.start(10);
    return QCoreApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const QString mode = arguments.value(1);
    const QString path = arguments.value(2);
    if (mode == u"open" && arguments.size() == 3) {
        return OpenAndAppend(path);
    }
    if (mode == u"fill" && arguments.size() == 3) {
        return Fill(path);
    }
    if (mode == u"write" && arguments.size() == 5) {
        return Write(path, arguments[3].toLatin1(), arguments[4].toLongLong());
    }
    std::fprintf(stderr, "usage: history_probe open|fill PATH, or write PATH TAG COUNT\n");
    return 2;
}

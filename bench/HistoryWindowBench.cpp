// Figures of the history in the desktop program, printed beside their goals, on a store of a
// million lines of mixed Chinese and English made afresh in a temporary folder:
//   - what opening the store adds to the start: opening it and starting the recorder, as the
//     program does after login (the file is in the page cache, as after any recent use);
//   - the history window (offscreen): the first page of a few searches, and each further page
//     fetched by scrolling down, up to 20 000 lines listed, with the longest the event loop
//     was held meanwhile.
// Run: QT_QPA_PLATFORM=offscreen build/bench/history_window_bench

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "chat/Clock.h"
#include "chat/Cp936Text.h"
#include "history/HistoryReader.h"
#include "history/HistoryRecorder.h"
#include "history/HistoryStore.h"
#include "resources/PictureTables.h"
#include "ui/history/HistoryResultModel.h"
#include "ui/history/HistoryWindow.h"

using namespace Qt::StringLiterals;

namespace lanchat {
namespace {

constexpr int kLines = 1'000'000;
constexpr int kListedGoal = 20'000;

double Ms(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

// Texts of 5 to 40 characters: Chinese phrases, English words and numbers, one in fifty
// lines speaking of the meeting room.
QString ChatText(QRandomGenerator& random) {
    static const QStringList phrases = {
        u"今天"_s,   u"下午"_s,  u"开会"_s, u"服务器"_s, u"发布"_s,     u"测试"_s,
        u"吃饭"_s,   u"好的"_s,  u"明天"_s, u"问题"_s,   u"已经"_s,     u"修好了"_s,
        u"请看"_s,   u"文档"_s,  u"谢谢"_s, u"build "_s, u"release "_s, u"bug "_s,
        u"lunch "_s, u"ping "_s, u"OK "_s,  u"wiki "_s};
    QString text = random.bounded(50) == 0 ? u"会议室"_s : QString();
    const int length = 5 + int(random.bounded(36));
    while (text.size() < length) {
        text += random.bounded(10) == 0 ? QString::number(random.bounded(1000)) + u' '
                                        : phrases[int(random.bounded(phrases.size()))];
    }
    return text;
}

void Fill(const QString& path) {
    HistoryFailure failure;
    std::unique_ptr<HistoryStore> store = HistoryStore::Open(path, &failure);
    QRandomGenerator random(15);
    QDateTime at(QDate(2026, 1, 1), QTime(8, 0), Qt::OffsetFromUTC, 8 * 3600);
    QElapsedTimer timer;
    timer.start();
    std::vector<KeptLine> batch;
    for (int n = 0; n < kLines; ++n) {
        const int speaker = int(random.bounded(40));
        batch.push_back({at,
                         {.inPublic = true,
                          .inForMe = speaker == 0,
                          .sender = "10.0.1." + QByteArray::number(speaker + 2),
                          .nickname = "user" + QByteArray::number(speaker),
                          .machineId = "PC",
                          .target = "255.255.255.255",
                          .isPrivate = false,
                          .faceIndex = 1 + speaker,
                          .text = EncodeCp936(ChatText(random))}});
        at = at.addSecs(20);
        if (batch.size() == 10'000) {
            store->Append(batch);
            batch.clear();
        }
    }
    std::printf("made %d lines in %.1f s\n", kLines, Ms(timer) / 1000);
    timer.start();
    for (bool complete = false; !complete;) {
        store->IndexUntil(HistoryStore::Deadline::max(), &complete);
    }
    std::printf("indexed them in %.1f s\n", Ms(timer) / 1000);
}

void MeasureOpening(const QString& path) {
    SystemClock clock;
    std::vector<double> times;
    for (int run = 0; run < 11; ++run) {
        QElapsedTimer timer;
        timer.start();
        HistoryFailure failure;
        std::unique_ptr<HistoryStore> store = HistoryStore::Open(path, &failure);
        const HistoryRecorder recorder(std::move(store), clock);
        times.push_back(Ms(timer));
    }
    std::sort(times.begin(), times.end());
    std::printf("opening the store at start: median %.2f ms, longest %.2f ms (goal < 20 ms)\n",
                times[times.size() / 2], times.back());
}

// Runs the event loop until the model has what it waits for, and the longest pass.
template <typename Done>
double RunUntil(Done done, double* longestPassMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        QElapsedTimer pass;
        pass.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        *longestPassMs = std::max(*longestPassMs, Ms(pass));
    }
    return Ms(timer);
}

void MeasureWindow(const QString& path) {
    PictureTables pictures;
    const Skin skin = Skin::Load({u"-NoSkin"_s});
    HistoryReader reader(path);
    TfrmHistory window(skin, pictures, reader);
    HistoryResultModel* results = window.Results();
    window.show();
    const std::pair<const char*, QString> searches[] = {
        {"everything", {}}, {"three Chinese characters", u"会议室"_s}, {"one character", u"测"_s}};
    for (const auto& [name, text] : searches) {
        double longest = 0;
        window.txtSearch->setText(text);
        QElapsedTimer timer;
        timer.start();
        window.btnSearchClick();
        RunUntil([&] { return !results->Searching(); }, &longest);
        std::printf("first page, %s: %.1f ms to %d lines shown, event loop held at most %.1f ms\n",
                    name, Ms(timer), results->rowCount(), longest);
    }

    window.txtSearch->clear();
    window.btnSearchClick();
    double longestPass = 0;
    RunUntil([&] { return !results->Searching(); }, &longestPass);
    QScrollBar* scroll = window.lstResult->verticalScrollBar();
    std::vector<double> fetches;
    longestPass = 0;
    while (results->rowCount() < kListedGoal) {
        const int listed = results->rowCount();
        QElapsedTimer timer;
        timer.start();
        RunUntil(
            [&] {
                scroll->setValue(scroll->maximum());
                return results->rowCount() > listed && !results->Searching();
            },
            &longestPass);
        // The new lines measured and laid out too.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        fetches.push_back(Ms(timer));
        if (results->rowCount() % 5000 == 0) {
            std::vector<double> band(fetches.end() - 50, fetches.end());
            std::sort(band.begin(), band.end());
            std::printf("pages up to %5d lines listed: median %.1f ms, longest %.1f ms a page\n",
                        results->rowCount(), band[band.size() / 2], band.back());
        }
    }
    std::printf("scrolling to %d lines: event loop held at most %.1f ms at once\n",
                results->rowCount(), longestPass);
}

}  // namespace
}  // namespace lanchat

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir folder;
    const QString path = folder.filePath(u"lanchat/history.sqlite3"_s);
    lanchat::Fill(path);
    lanchat::MeasureOpening(path);
    lanchat::MeasureWindow(path);
    return 0;
}

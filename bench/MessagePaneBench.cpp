// Times the message panes holding 3000 lines each: a width change of the chat area, which
// lays every line of both panes out again, and an append to a full pane. Each is set
// against measuring the lines concerned from scratch with the font's metrics, which is
// what a view without stored heights does on every size change and insertion. Prints the
// figures.

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "chat/Cp936Text.h"
#include "ui/main/ChatArea.h"
#include "ui/main/MessageLineDelegate.h"
#include "ui/main/MessageLineModel.h"

using namespace Qt::StringLiterals;

namespace lanchat {
namespace {

constexpr int kStartWidth = 760;
constexpr int kHeight = 900;
constexpr int kWidthChanges = 200;
constexpr int kAppends = 2000;

struct Timing {
    double meanMs;
    double maxMs;
};

template <typename Step>
Timing Time(int count, Step step) {
    QElapsedTimer timer;
    double total = 0;
    double worst = 0;
    for (int i = 0; i < count; ++i) {
        timer.start();
        step(i);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        total += ms;
        worst = std::max(worst, ms);
    }
    return {total / count, worst};
}

// Chat lines whose bodies fill one to five text lines at the starting width.
std::vector<QByteArray> MakeLines(int count) {
    const QStringList words = {
        u"你好"_s,   u"今天"_s,    u"晚上"_s, u"一起"_s,        u"吃饭"_s,   u"局域网"_s,
        u"聊天室"_s, u"，"_s,      u"。"_s,   u"hello "_s,      u"world "_s, u"meeting "_s,
        u"at "_s,    u"seven, "_s, u"A&B "_s, u"测试一下"_s,    u"看看"_s,   u"折行"_s,
        u"是否"_s,   u"正确"_s,    u"！"_s,   u"192.168.0.9 "_s};
    std::mt19937 random(6299);
    std::vector<QByteArray> lines;
    for (int i = 0; i < count; ++i) {
        const int textLines = 1 + int(random() % 5);
        QString body;
        while (body.size() < textLines * 52L) {
            body += words[random() % words.size()];
        }
        lines.push_back(Cp936FromUtf8(u8"21:05:09 Cloud[192.168.0.9] 对 我 说:") + '\r' +
                        EncodeCp936(body));
    }
    return lines;
}

// The measure of every line from scratch: the body wrapped by the font's metrics.
void MeasureFromScratch(const MessagePane& pane, int width) {
    const QFontMetrics metrics(pane.font());
    const int flags = Qt::TextWordWrap | Qt::TextShowMnemonic;
    volatile int sink = 0;
    for (int row = 0; row < pane.LineCount(); ++row) {
        QString body = pane.model()->index(row, 0).data().toString();
        body.replace(u'\r', u'\n');
        sink = sink + metrics.boundingRect(QRect(0, 0, width - 32, 1 << 20), flags, body).height();
    }
}

// Whether every line's height equals that of a body laid out afresh at the pane's width.
bool HeightsMatchFreshLayouts(const MessagePane& pane) {
    const PaneFont font(pane.font());
    const int bodyWidth = pane.viewport()->width() - MessageLineDelegate::kBodyOffset.x();
    for (int row = 0; row < pane.LineCount(); ++row) {
        const QModelIndex index = pane.model()->index(row, 0);
        const int lines =
            MessageBodyLayout(index.data().toString(), font).Wrap().LineCount(bodyWidth);
        const int height = std::max(MessageLineDelegate::kMinimumHeight,
                                    lines * font.pitch + MessageLineDelegate::kBodyMargin);
        if (pane.visualRect(index).height() != height) {
            return false;
        }
    }
    return true;
}

void Print(const char* what, Timing cached, double scratchMs) {
    std::printf("%-44s %9.4f ms (max %8.4f)   from scratch %9.3f ms   ratio %7.0fx\n", what,
                cached.meanMs, cached.maxMs, scratchMs, scratchMs / cached.meanMs);
}

int Run() {
    PictureTables pictures;
    ChatArea area(pictures);
    area.SetEntryPanel(new QWidget);
    area.resize(kStartWidth, kHeight);
    area.show();
    area.EvenSplit();
    MessagePane* panes[] = {area.AllMessages(), area.ForMe()};

    const std::vector<QByteArray> lines = MakeLines(MessageLineModel::kLineLimit + kAppends);
    for (MessagePane* pane : panes) {
        for (int i = 0; i < MessageLineModel::kLineLimit; ++i) {
            pane->AddChatLine(1 + i % 96, lines[i]);
        }
    }
    QApplication::processEvents();

    // Every step is a width not seen just before, narrowing then widening again.
    const auto widthAt = [](int step) {
        const int swing = step % 200;
        return kStartWidth - 1 - (swing < 100 ? swing : 199 - swing) * 2;
    };
    const Timing widthChange =
        Time(kWidthChanges, [&](int step) { area.resize(widthAt(step), kHeight); });
    const Timing widthChangePainted = Time(kWidthChanges, [&](int step) {
        area.resize(widthAt(step + 1), kHeight);
        area.repaint();
    });
    const Timing scratchPair = Time(10, [&](int step) {
        for (MessagePane* pane : panes) {
            MeasureFromScratch(*pane, pane->viewport()->width() - step);
        }
    });
    const Timing append = Time(kAppends, [&](int i) {
        panes[0]->AddChatLine(1 + i % 96, lines[MessageLineModel::kLineLimit + i]);
    });
    const Timing scratchPane =
        Time(10, [&](int) { MeasureFromScratch(*panes[0], panes[0]->viewport()->width()); });

    const bool heightsMatch =
        HeightsMatchFreshLayouts(*panes[0]) && HeightsMatchFreshLayouts(*panes[1]);
    std::printf("message panes: 2 x %d lines, bodies of 1 to 5 text lines, widths %d..%d\n",
                MessageLineModel::kLineLimit, widthAt(100), kStartWidth - 1);
    Print("width change of the pane pair", widthChange, scratchPair.meanMs);
    Print("width change of the pane pair, repainted", widthChangePainted, scratchPair.meanMs);
    Print("append to a full pane", append, scratchPane.meanMs);
    std::printf("heights identical to bodies laid out afresh: %s\n", heightsMatch ? "yes" : "NO");
    return heightsMatch ? 0 : 1;
}

}  // namespace
}  // namespace lanchat

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    return lanchat::Run();
}

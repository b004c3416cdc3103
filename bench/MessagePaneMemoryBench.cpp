// The peak memory of a chat area whose two panes each take 3000 lines, for ordinary lines and
// for lines a hostile peer may send: bodies of nearly a whole datagram made of many short
// text lines (CR, LF or CR LF between them), full of "&", or of one-letter words or Chinese
// characters (a place to wrap every character or two). Each kind runs in a process of its
// own, so that each peak RSS (getrusage) is that kind's alone. Prints a table.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "chat/Cp936Text.h"
#include "ui/main/ChatArea.h"
#include "ui/main/MessageLineModel.h"

namespace lanchat {
namespace {

// About what is left of a 2048-byte datagram for the body after the other fields.
constexpr int kBodyBytes = 1900;

struct Kind {
    const char* name;
    std::string pattern;  // repeated to fill the body; empty: an ordinary line
};

const std::vector<Kind>& Kinds() {
    static const std::vector<Kind> kinds = {
        {"ordinary lines", ""},
        {"CR between letters", "x\r"},
        {"LF between letters", "x\n"},
        {"CR LF between words", "ab cd\r\n"},
        {"& before every letter", "&x"},
        {"one-letter words", "x "},
        {"Chinese characters", "\xC4\xE3\xBA\xC3"},  // 你好 in code page 936
    };
    return kinds;
}

QByteArray Body(const Kind& kind, int number) {
    if (kind.pattern.empty()) {
        return "Line " + QByteArray::number(number) +
               " of the flood: the build on the second floor is green again.";
    }
    QByteArray body;
    while (body.size() + qsizetype(kind.pattern.size()) <= kBodyBytes) {
        body += kind.pattern;
    }
    return body;
}

struct Usage {
    long peakKiB;
    std::size_t layoutBytes;  // what both panes keep to lay their lines out
};

// Fills both panes of a shown chat area as a flood would, painting as it goes.
Usage FillAndMeasure(const Kind& kind, int argc, char** argv) {
    QApplication app(argc, argv);
    PictureTables pictures;
    ChatArea area(pictures);
    area.SetEntryPanel(new QWidget);
    area.resize(760, 900);
    area.show();
    area.EvenSplit();
    const QByteArray head = Cp936FromUtf8(u8"21:05:09 Cloud[192.168.0.9] 对 所有人 说:") + '\r';
    for (int i = 0; i < MessageLineModel::kLineLimit; ++i) {
        area.AllMessages()->AddChatLine(1 + i % 96, head + Body(kind, i));
        area.ForMe()->AddChatLine(1 + i % 96, head + Body(kind, i));
        if (i % 50 == 0) {
            QApplication::processEvents();
        }
    }
    for (int width = 760; width > 600; width -= 40) {
        area.resize(width, 900);
        area.repaint();
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return {usage.ru_maxrss, area.AllMessages()->LayoutBytes() + area.ForMe()->LayoutBytes()};
}

}  // namespace
}  // namespace lanchat

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    std::printf("chat area, 3000 + 3000 lines of %d-byte bodies (ordinary: one sentence)\n",
                lanchat::kBodyBytes);
    std::printf("%-24s %14s %16s\n", "lines", "peak RSS MiB", "pane layout KiB");
    std::fflush(stdout);
    bool ok = true;
    for (const lanchat::Kind& kind : lanchat::Kinds()) {
        const pid_t child = fork();
        if (child == 0) {
            const lanchat::Usage usage = lanchat::FillAndMeasure(kind, argc, argv);
            std::printf("%-24s %14.1f %16.1f\n", kind.name, double(usage.peakKiB) / 1024,
                        double(usage.layoutBytes) / 1024);
            std::fflush(stdout);
            _exit(0);
        }
        int status = 0;
        ok &= child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
              WEXITSTATUS(status) == 0;
    }
    return ok ? 0 : 1;
}

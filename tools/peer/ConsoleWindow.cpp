#include "tools/peer/ConsoleWindow.h"

#include <QStringList>
#include <cstdio>

#include "chat/Cp936Text.h"

namespace lanchat {

void ConsoleWindow::AddChatLine(Pane pane, qint32 faceIndex, const QByteArray& line) {
    const QString text = DecodeCp936(line);
    const qsizetype split = text.indexOf(u'\r');
    const QString head = split < 0 ? QString() : text.first(split);
    const QString body = split < 0 ? text : text.sliced(split + 1);

    QString printed =
        QStringLiteral("[%1 %2] %3\n")
            .arg(pane == Pane::Public ? QStringLiteral("public") : QStringLiteral("for-me"))
            .arg(faceIndex)
            .arg(head);
    for (const QString& bodyLine : body.split(u'\r')) {
        printed += QStringLiteral("  ") + bodyLine + u'\n';
    }
    const QByteArray bytes = printed.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

void ConsoleWindow::ShowError(const QString& message) {
    const QByteArray bytes = (QStringLiteral("lanchat-peer: ") + message + u'\n').toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
}

}  // namespace lanchat

#include "tools/peer/ConsoleWindow.h"

#include "tools/peer/JsonRecord.h"
#include "tools/peer/TerminalText.h"

namespace lanchat {

ConsoleWindow::ConsoleWindow(Output output, const RecordingFormatter& formatter, std::FILE* out)
    : output_(output), formatter_(formatter), out_(out) {}

void ConsoleWindow::AddChatLine(Pane pane, qint32 faceIndex, const QByteArray& line) {
    const QByteArray record = output_ == Output::Json
                                  ? JsonRecord(pane, faceIndex, formatter_.LastLine())
                                  : TextRecord(pane, faceIndex, line);
    std::fwrite(record.constData(), 1, static_cast<size_t>(record.size()), out_);
    std::fflush(out_);
}

void ConsoleWindow::ShowError(const QString& message) {
    const QByteArray bytes = (QStringLiteral("lanchat-peer: ") + message + u'\n').toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
}

}  // namespace lanchat

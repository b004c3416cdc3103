/*
 * Turns the room's window calls into printed records. Each pane line, change in one of the user's
 * own lines and key change becomes either a JSON record or a text record, chosen by the output
 * given at construction, and is written to the output stream at once. Errors go to standard error
 * instead, under the program's prefix.
 */
#include "tools/peer/ConsoleWindow.h"

#include "tools/peer/JsonRecord.h"
#include "tools/peer/TerminalText.h"

namespace lanchat {

ConsoleWindow::ConsoleWindow(Output output, const RecordingFormatter& formatter, const Clock& clock,
                             std::FILE* out)
    : output_(output), formatter_(formatter), clock_(clock), out_(out) {}

void ConsoleWindow::AddChatLine(Pane pane, qint32 faceIndex, const QByteArray& line) {
    AddMarkedLine(pane, faceIndex, line, {});
}

void ConsoleWindow::AddMarkedLine(Pane pane, qint32 faceIndex, const QByteArray& line,
                                  const LineMarks& marks) {
    // Kept before printing, so LastMarks reports this line's marks to a caller that reads them
    // right after the room adds the line.
    lastMarks_ = marks;
    // The JSON record reads its fields from the formatter's last line, not from line, so it
    // depends on the formatter having just formatted this same line. The text record prints line
    // as given.
    Print(output_ == Output::Json ? JsonRecord(pane, faceIndex, formatter_.LastLine(), marks)
                                  : TextRecord(pane, faceIndex, line, marks));
}

void ConsoleWindow::SetOwnLineState(quint64 id, OwnLineState state, const QString& reason) {
    Print(output_ == Output::Json ? OwnLineRecord(clock_.Now(), id, state, reason)
                                  : OwnLineText(id, state, reason));
}

void ConsoleWindow::ShowKeyChanged(const QByteArray& address, const QByteArray& nickname) {
    Print(output_ == Output::Json ? KeyChangedRecord(clock_.Now(), address, nickname)
                                  : KeyChangedText(address, nickname));
}

void ConsoleWindow::Print(const QByteArray& record) {
    // Flushed after each record, so a reader on a pipe gets every line as soon as it is printed
    // rather than when the buffer fills.
    std::fwrite(record.constData(), 1, static_cast<size_t>(record.size()), out_);
    std::fflush(out_);
}

void ConsoleWindow::ShowError(const QString& message) {
    const QByteArray bytes = (QStringLiteral("lanchat-peer: ") + message + u'\n').toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
}

}  // namespace lanchat

/*
 * Prints the kept history and opens the recorder that keeps chat lines. PrintHistory reads lines
 * from the history store in one of two ways: the last N, fetched newest first and printed in
 * reverse, or pages of kPageSize lines oldest first. It hands each line to a HistoryPrinter. That
 * printer builds just enough of a room (a peer table, a local user and a clock set to each line's
 * kept time) for the panes' own formatter to render the line as chat mode would. A store that
 * cannot be opened or searched puts its reason on standard error.
 */
#include "tools/peer/HistoryCommand.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include "chat/ChatMessage.h"
#include "chat/PeerTable.h"
#include "chat/ShownName.h"
#include "common/XdgFolders.h"
#include "conversation/ChatLineFormatter.h"
#include "tools/peer/JsonRecord.h"
#include "tools/peer/TerminalText.h"

namespace lanchat {

namespace {

// Lines asked for per search when no limit is given; the loop keeps asking for the lines after the
// last one printed until a search returns none.
constexpr int kPageSize = 1000;

void PrintProblem(const QString& problem) {
    const QByteArray bytes = (QStringLiteral("lanchat-peer: ") + problem + u'\n').toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
}

// How many lines were not kept where this line stands, and why.
QByteArray NotKeptText(const HistoryLine& line) {
    const QByteArray count = QByteArray::number(line.notKept.lines);
    switch (line.notKept.participants) {
        case 0:
            return count +
                   " lines were not kept here: the disk could not keep up, or the program "
                   "closed first";
        case 1:
            return count + " lines from " + ShownName(line.nickname) + '[' + line.sender +
                   "] were not kept here: sent faster than the history keeps";
        default:
            return count + " lines from " + QByteArray::number(line.notKept.participants) +
                   " participants were not kept here: sent faster than the history keeps";
    }
}

// The formatter's clock, set to the time each line was kept.
class KeptTime final : public Clock {
  public:
    // Returns whatever time Print last set, so the formatter stamps each line with the time it was
    // kept rather than the present.
    QDateTime Now() const override { return time; }
    QDateTime time;
};

// Formats kept lines through the panes' own formatter, which knows each sender by the
// nickname kept with the line, and the local user by the address kept with it.
class HistoryPrinter {
  public:
    // Members are built in declaration order, so time_, random_ and peers_ exist before localUser_
    // and formatter_ take them by reference.
    HistoryPrinter(bool json, std::FILE* out)
        : json_(json),
          out_(out),
          localUser_(MachineNames{}, random_, time_),
          soloEmotes_(EmoteCatalogue::LoadBuiltin(EmoteCatalogue::kSoloEmotes)),
          targetedEmotes_(EmoteCatalogue::LoadBuiltin(EmoteCatalogue::kTargetedEmotes)),
          formatter_(peers_, localUser_, soloEmotes_, targetedEmotes_, time_) {}

    void Print(const HistoryLine& line) {
        // Both are set before formatting: the formatter reads the time through time_ and knows the
        // local user's own lines by localUser_'s address.
        time_.time = line.KeptAt();
        localUser_.Address = line.localAddress;
        const bool tellsNotKept = line.notKept.lines > 0;
        // A line telling of lines not kept is printed as the program's own notice.
        const QByteArray sender = tellsNotKept ? QByteArray() : line.sender;
        const QByteArray text = tellsNotKept ? NotKeptText(line) : line.text;
        Know(sender, line.nickname);
        const Pane pane = line.inForMe ? Pane::ForMe : Pane::Public;
        const LineMarks marks{.sealed = line.sealed, .suspect = line.suspect};
        const QByteArray record =
            json_
                ? JsonRecord(pane, line.faceIndex,
                             {time_.time, sender, line.nickname, line.target, line.isPrivate, text},
                             marks)
                : TextRecord(pane, line.faceIndex,
                             formatter_.FormatChatLine(sender, line.target, line.isPrivate, text),
                             marks);
        std::fwrite(record.constData(), 1, static_cast<size_t>(record.size()), out_);
    }

  private:
    void Know(const QByteArray& sender, const QByteArray& nickname) {
        if (sender.isEmpty()) {
            return;  // the program's own notices
        }
        // A sender already in the table takes the nickname kept with this line, so its lines show
        // the name it had then. Any other sender is appended with a profile holding only that
        // nickname.
        const int index = peers_.IndexOf(sender);
        if (index >= 1) {
            peers_.RecordAt(index).Nickname = nickname;
            return;
        }
        TChatMessage profile;
        profile.Nickname = nickname;
        peers_.Append(sender, std::make_unique<TChatUser>(sender, profile, time_));
    }

    bool json_;
    std::FILE* out_;
    KeptTime time_;
    QRandomGenerator random_;
    PeerTable peers_;
    TChatUser localUser_;
    EmoteCatalogue soloEmotes_;
    EmoteCatalogue targetedEmotes_;
    ChatLineFormatter formatter_;
};

}  // namespace

int PrintHistory(const PeerOptions& options, std::FILE* out) {
    const QString path = XdgFolders().HistoryFile();
    if (!QFileInfo::exists(path)) {
        return 0;  // nothing kept yet, and asking makes no file
    }
    HistoryFailure failure;
    const std::unique_ptr<HistoryStore> store = HistoryStore::Open(path, &failure);
    if (!store) {
        PrintProblem(failure.reason);
        return 1;
    }
    HistoryPrinter printer(options.json, out);
    HistoryQuery query = options.history;
    std::vector<HistoryLine> page;
    if (options.historyLimit) {
        // The last N: fetched newest first, printed oldest first.
        query.order = HistoryQuery::Order::NewestFirst;
        query.limit = *options.historyLimit;
        if (const std::optional<HistoryFailure> searchFailure = store->Search(query, &page)) {
            PrintProblem(searchFailure->reason);
            return 1;
        }
        std::for_each(page.rbegin(), page.rend(),
                      [&](const HistoryLine& line) { printer.Print(line); });
        return 0;
    }
    query.order = HistoryQuery::Order::OldestFirst;
    query.limit = kPageSize;
    for (;;) {
        if (const std::optional<HistoryFailure> searchFailure = store->Search(query, &page)) {
            PrintProblem(searchFailure->reason);
            return 1;
        }
        // An empty page is the only way out of the loop without a failure; a short last page still
        // leads to one more search, which comes back empty.
        if (page.empty()) {
            return 0;
        }
        for (const HistoryLine& line : page) {
            printer.Print(line);
        }
        // The next search starts after the last line of this page, so each line is printed once.
        query.after = page.back().id;
    }
}

// Returns null with the reason on standard error when the store cannot be opened. Later write
// failures arrive through Failed, and the connected handler only prints their reason.
std::unique_ptr<HistoryRecorder> OpenHistoryRecorder(const QByteArray& localAddress,
                                                     const Clock& clock) {
    HistoryFailure failure;
    std::unique_ptr<HistoryStore> store = HistoryStore::Open(XdgFolders().HistoryFile(), &failure);
    if (!store) {
        PrintProblem(failure.reason);
        return nullptr;
    }
    auto recorder = std::make_unique<HistoryRecorder>(std::move(store), clock);
    recorder->SetLocalAddress(localAddress);
    QObject::connect(recorder.get(), &HistoryRecorder::Failed,
                     [](const HistoryFailure& writeFailure) { PrintProblem(writeFailure.reason); });
    return recorder;
}

}  // namespace lanchat

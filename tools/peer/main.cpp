// lanchat-peer: joins the LAN chat room from a terminal or a script.
//   chat: prints every line and notice (as text, or with --json as JSON), sends each line read
//         from standard input.
//   say:  sends one line and exits.
//   send, receive: file transfer with other lanchat peers (TransferCommands.h).
//   identity: prints the user's key fingerprint (IdentityCommand.h).

#include <unistd.h>

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <cstdio>

#include "chat/ChatRoom.h"
#include "chat/Cp936Text.h"
#include "chat/UdpEndpoint.h"
#include "common/XdgFolders.h"
#include "conversation/ChatLineFormatter.h"
#include "tools/peer/ConsoleWindow.h"
#include "tools/peer/HistoryCommand.h"
#include "tools/peer/IdentityCommand.h"
#include "tools/peer/PeerOptions.h"
#include "tools/peer/RecordingFormatter.h"
#include "tools/peer/TransferCommands.h"
#include "transfer/FileTransfers.h"

using namespace lanchat;

namespace {

void PrintError(const QString& message) {
    const QByteArray bytes = (message + u'\n').toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
}

// Standard input, split into lines as they arrive; the callback gets each line, and an
// empty optional at the end of input.
class LineReader {
  public:
    explicit LineReader(std::function<void(std::optional<QByteArray>)> onLine)
        : notifier_(STDIN_FILENO, QSocketNotifier::Read), onLine_(std::move(onLine)) {
        QObject::connect(&notifier_, &QSocketNotifier::activated, [this] { ReadSome(); });
    }

  private:
    void ReadSome() {
        char chunk[4096];
        const ssize_t count = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (count <= 0) {
            notifier_.setEnabled(false);
            if (!pending_.isEmpty()) {
                onLine_(std::exchange(pending_, {}));
            }
            onLine_(std::nullopt);
            return;
        }
        pending_.append(chunk, count);
        qsizetype end;
        while ((end = pending_.indexOf('\n')) >= 0) {
            QByteArray line = pending_.first(end);
            pending_.remove(0, end + 1);
            onLine_(std::move(line));
        }
    }

    QSocketNotifier notifier_;
    std::function<void(std::optional<QByteArray>)> onLine_;
    QByteArray pending_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString error;
    const std::optional<PeerOptions> options = ParsePeerOptions(app.arguments(), &error);
    if (!options) {
        PrintError(error);
        return 2;
    }
    if (options->mode == PeerOptions::Mode::History) {
        return PrintHistory(*options, stdout);
    }
    if (options->mode == PeerOptions::Mode::Identity) {
        return PrintIdentity(XdgFolders().IdentityKeyFile(), stdout, stderr);
    }

    SystemClock clock;
    QRandomGenerator random(QRandomGenerator::system()->generate());
    TChatUser localUser(MachineNames::Query(), random, clock);
    localUser.Address = options->address;
    localUser.Nickname = options->nickname.value_or(localUser.Nickname);
    localUser.IconIndex = options->iconIndex.value_or(localUser.IconIndex);
    localUser.Comment = options->comment;

    PeerTable peers;
    QObject::connect(&peers, &PeerTable::rowsInserted, [&](const QModelIndex&, int first, int) {
        if (options->blocked.contains(peers.AddressAt(first))) {
            peers.RecordAt(first).Blocked = true;
        }
    });
    const EmoteCatalogue soloEmotes = EmoteCatalogue::LoadBuiltin(EmoteCatalogue::kSoloEmotes);
    const EmoteCatalogue targetedEmotes =
        EmoteCatalogue::LoadBuiltin(EmoteCatalogue::kTargetedEmotes);
    const ChatLineFormatter paneFormatter(peers, localUser, soloEmotes, targetedEmotes, clock);
    const RecordingFormatter formatter(paneFormatter, peers, localUser, clock);
    // Transfers print their own lines on standard output; the room's go to standard error.
    const bool transferring =
        options->mode == PeerOptions::Mode::Send || options->mode == PeerOptions::Mode::Receive;
    ConsoleWindow window(options->json ? ConsoleWindow::Output::Json : ConsoleWindow::Output::Text,
                         formatter, transferring ? stderr : stdout);
    UdpEndpoint endpoint;
    // Outlives the room, and writes what is pending when the program leaves.
    const std::unique_ptr<HistoryRecorder> recorder =
        options->keepHistory ? OpenHistoryRecorder(localUser.Address, clock) : nullptr;
    ChatRoom room(localUser, peers, endpoint, formatter, clock);
    room.SetWindow(&window);
    if (recorder != nullptr) {
        room.AddLineLog(*recorder);
    }

    if (options->mode == PeerOptions::Mode::Say) {
        endpoint.SetBinding(localUser.Address);
        if (const std::optional<QString> bindError = endpoint.Activate()) {
            PrintError(*bindError);
            return 1;
        }
        return room.SendLine(options->target, options->isPrivate, options->faceIndex, options->text)
                   ? 0
                   : 1;
    }

    transfer::Greetings greetings(localUser, endpoint, clock);
    room.AddExtension(greetings);
    transfer::FileTransfers transfers(localUser, endpoint, greetings, clock);
    if (transferring) {
        room.AddExtension(transfers);
        QString listenError;
        if (!transfers.Start(&listenError)) {
            PrintError(QStringLiteral("cannot serve files on TCP port %1: %2")
                           .arg(ChatEndpoint::kDefaultPort)
                           .arg(listenError));
            return 1;
        }
    }
    if (!room.Start()) {
        return 1;  // the window has printed why
    }
    if (transferring) {
        return RunTransferCommand(*options, room, transfers);
    }
    LineReader input([&](std::optional<QByteArray> line) {
        if (!line) {
            room.StopNetwork();
            QCoreApplication::quit();
            return;
        }
        const QByteArray text = EncodeCp936(QString::fromLocal8Bit(*line).remove(u'\r'));
        if (!text.isEmpty()) {
            room.SendLine(options->target, options->isPrivate, options->faceIndex, text);
        }
    });
    return app.exec();
}

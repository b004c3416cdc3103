// lanchat-peer: joins the LAN chat room from a terminal or a script.
//   chat: prints every line and notice (as text, or with --json as JSON), sends each line read
//         from standard input.
//   say:  sends one line and exits; a private one to one participant waits for its receipt
//         when that participant's program can take sealed lines (PrivateSay.h).
//   send, receive: file transfer with other lanchat peers (TransferCommands.h).
//   identity: prints the user's key fingerprint, or with --with the safety number shared with
//         a participant (IdentityCommand.h).

#include <unistd.h>

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <cstdio>

#include "chat/ChatPacket.h"
#include "chat/ChatRoom.h"
#include "chat/Cp936Text.h"
#include "chat/UdpEndpoint.h"
#include "common/EventLoopStallProbe.h"
#include "common/XdgFolders.h"
#include "conversation/ChatLineFormatter.h"
#include "tools/peer/ConsoleWindow.h"
#include "tools/peer/HistoryCommand.h"
#include "tools/peer/IdentityCommand.h"
#include "tools/peer/PeerOptions.h"
#include "tools/peer/PrivateSay.h"
#include "tools/peer/RecordingFormatter.h"
#include "tools/peer/SealedLinesSetup.h"
#include "tools/peer/TerminalText.h"
#include "tools/peer/TransferCommands.h"
#include "transfer/FileTransfers.h"

using namespace lanchat;

namespace {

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
        PrintLine(stderr, error);
        return 2;
    }
    if (options->mode == PeerOptions::Mode::History) {
        return PrintHistory(*options, stdout);
    }
    if (options->mode == PeerOptions::Mode::Identity && options->withPeer.isEmpty()) {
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
    const bool transferring =
        options->mode == PeerOptions::Mode::Send || options->mode == PeerOptions::Mode::Receive;
    const bool sayingPrivately = options->mode == PeerOptions::Mode::Say && options->isPrivate &&
                                 options->target != BroadcastAddress &&
                                 options->target != localUser.Address;
    const bool identifying = options->mode == PeerOptions::Mode::Identity;
    // Transfers and identity --with print their own lines on standard output, and a private say
    // its outcome on standard error; the room's lines go to standard error.
    ConsoleWindow window(options->json ? ConsoleWindow::Output::Json : ConsoleWindow::Output::Text,
                         formatter, clock,
                         transferring || sayingPrivately || identifying ? stderr : stdout);
    UdpEndpoint endpoint;
    // Outlives the room, and writes what is pending when the program leaves.
    const std::unique_ptr<HistoryRecorder> recorder =
        options->keepHistory ? OpenHistoryRecorder(localUser.Address, clock) : nullptr;
    ChatRoom room(localUser, peers, endpoint, formatter, clock);
    room.SetWindow(&window);
    if (recorder != nullptr) {
        room.AddLineLog(*recorder);
    }

    // One packet, without joining the room.
    auto sayOnce = [&] {
        endpoint.SetBinding(localUser.Address);
        if (const std::optional<QString> bindError = endpoint.Activate()) {
            PrintLine(stderr, *bindError);
            return 1;
        }
        return room.SendLine(options->target, options->isPrivate, options->faceIndex, options->text)
                   ? 0
                   : 1;
    };
    if (options->mode == PeerOptions::Mode::Say && !sayingPrivately) {
        return sayOnce();
    }

    transfer::Greetings greetings(localUser, endpoint, clock);
    room.AddExtension(greetings);
    // Before the transfers, which reach the programs that seal through it.
    const std::unique_ptr<sealedlines::SealedLines> sealed =
        OpenSealedLines(XdgFolders(), room, localUser, peers, endpoint, greetings, clock, stderr);
    transfer::FileTransfers transfers(localUser, endpoint, greetings, clock);
    if (sealed != nullptr) {
        transfers.SetSealedChannel(*sealed);
        QObject::connect(sealed.get(), &sealedlines::SealedLines::KeyChanged, sealed.get(),
                         [&window](const QByteArray& address, const QByteArray& nickname) {
                             window.ShowKeyChanged(address, nickname);
                         });
    } else if (sayingPrivately) {
        return sayOnce();  // in plain, as the reason printed says
    } else if (identifying) {
        return 1;
    }
    if (transferring) {
        room.AddExtension(transfers);
        QString listenError;
        if (!transfers.Start(&listenError)) {
            PrintLine(stderr, QStringLiteral("cannot serve files on TCP port %1: %2")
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
    if (sayingPrivately) {
        return SayPrivately(*options, room, window, greetings, *sealed);
    }
    if (identifying) {
        return PrintPeerIdentity(options->withPeer, room, greetings, *sealed, stdout, stderr);
    }
    // Off unless LANCHAT_LATENCY_LOG names a file: only the measuring scripts turn it on.
    const std::unique_ptr<EventLoopStallProbe> stallProbe = EventLoopStallProbe::FromEnvironment();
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

/*
 * Runs the send and receive commands over FileTransfers on the Qt event loop. RunTransferCommand
 * installs signal handling and announces the peer, then hands over to RunSend or RunReceive; each
 * connects lambdas to the transfer signals and leaves the loop with an exit status. After the loop
 * returns, it stops the network. Send offers only once a capabilities signal shows the target can
 * receive, within a time limit. Receive accepts or declines each incoming offer and prints
 * finished files and final states. FailureWords and StateText turn outcomes into words, with names
 * from the network escaped.
 */
#include "tools/peer/TransferCommands.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <optional>

#include "common/EventLoopStallProbe.h"
#include "tools/peer/TerminalText.h"

namespace lanchat {

namespace {

using transfer::Direction;
using transfer::Failure;
using transfer::FailureReason;
using transfer::FileTransfers;
using transfer::Transfer;
using transfer::TransferState;

// How long `send` waits for the target to show that it can receive files.
constexpr int kReceiverWaitMs = 30000;

// UTF-8, unlike PrintLine's locale encoding, and flushed after every line, so a script reading
// standard output sees each progress line as it happens.
void Print(const QString& line) {
    const QByteArray bytes = (line + u'\n').toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

// A name from the network as the terminal may show it.
QString Shown(const QString& name) {
    return EscapeControls(name);
}

QString FailureWords(const Failure& failure) {
    // The detail is escaped once here; the reasons whose words do not use it simply ignore it.
    const QString detail = Shown(failure.detail);
    switch (failure.reason) {
        case FailureReason::PeerCannotReceive:
            return QStringLiteral("the peer's program cannot receive files");
        case FailureReason::PathUnreadable:
        // Both unreadable cases share the same words.
        case FailureReason::CannotRead:
            return QStringLiteral("cannot read ") + detail;
        case FailureReason::TooManyEntries:
            return QStringLiteral("more than %1 files and folders").arg(transfer::kListEntryLimit);
        case FailureReason::NotWaiting:
            return QStringLiteral("the transfer is over");
        case FailureReason::NotEnoughSpace:
            return QStringLiteral("not enough space in ") + detail;
        case FailureReason::ReceiverFailed:
            return QStringLiteral("the receiver failed");
        case FailureReason::OfferGone:
            return QStringLiteral("the sender no longer offers it");
        case FailureReason::OfferedElsewhere:
            return QStringLiteral("offered to another address");
        case FailureReason::SenderFileUnavailable:
            return QStringLiteral("the sender's file changed or cannot be read");
        case FailureReason::RequestRefused:
            return QStringLiteral("the sender refused the request");
        case FailureReason::ConnectionRefused:
            return QStringLiteral("connection refused");
        case FailureReason::ConnectionTimedOut:
            return QStringLiteral("connection timed out");
        case FailureReason::NetworkDown:
            return QStringLiteral("network unreachable");
        case FailureReason::ConnectionError:
            return detail;
        case FailureReason::SenderSilent:
            return QStringLiteral("the sender fell silent");
        case FailureReason::ConnectionLost:
            return QStringLiteral("connection lost");
        case FailureReason::Garbled:
            return QStringLiteral("the sender sent unreadable data");
        case FailureReason::NoList:
            return QStringLiteral("the sender sent no list");
        case FailureReason::ListUnreadable:
            return QStringLiteral("unreadable list");
        case FailureReason::ForbiddenName:
            return QStringLiteral("a name in the list is not allowed");
        case FailureReason::ListDisagrees:
            return QStringLiteral("the list disagrees with the offer");
        case FailureReason::Unrequested:
            return QStringLiteral("the sender sent data not asked for");
        case FailureReason::FileMismatch:
            return QStringLiteral("the sender sent another file or size than listed");
        case FailureReason::TooMuchData:
            return QStringLiteral("more data than the file's size");
        case FailureReason::TooLittleData:
            return QStringLiteral("less data than the file's size");
        case FailureReason::Damaged:
            return detail + QStringLiteral(" arrived damaged");
        case FailureReason::FolderNotMade:
            return QStringLiteral("cannot make folder ") + detail;
        case FailureReason::CannotWrite:
            return QStringLiteral("cannot write ") + detail;
        case FailureReason::AlreadyReceiving:
            return detail + QStringLiteral(" is being received already");
        case FailureReason::CannotName:
            return QStringLiteral("cannot name ") + detail;
    }
    // Reached for a reason value that none of the cases match; the text is then empty.
    return {};
}

QString StateText(const Transfer& transfer) {
    switch (transfer.state) {
        case TransferState::Done:
            return QStringLiteral("done");
        case TransferState::Declined:
            return QStringLiteral("declined");
        case TransferState::Cancelled:
            return QStringLiteral("cancelled");
        case TransferState::Expired:
            return QStringLiteral("expired");
        // Any other state counts as failed, with the failure's words when one was recorded;
        // callers use this only for states that are no longer live.
        default:
            return transfer.failure ? QStringLiteral("failed: ") + FailureWords(*transfer.failure)
                                    : QStringLiteral("failed");
    }
}

// The self-pipe shared by OnSignal and StopSignals: the handler writes to end 1, and the notifier
// watches end 0.
int signalPipe[2] = {-1, -1};

// Runs in signal context, so it only writes one byte; the notifier then runs the callback from the
// event loop. The write's result is ignored.
void OnSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// Calls back on SIGINT or SIGTERM, from the event loop.
class StopSignals {
  public:
    explicit StopSignals(std::function<void()> onStop) {
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe);
        notifier_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, std::move(onStop));
        std::signal(SIGINT, OnSignal);
        std::signal(SIGTERM, OnSignal);
    }

  private:
    std::unique_ptr<QSocketNotifier> notifier_;
};

int RunSend(const PeerOptions& options, FileTransfers& transfers) {
    // Stays empty until an offer succeeds; both the capabilities handler and the timeout check it.
    std::optional<quint64> offered;
    int status = 1;
    const auto offer = [&] {
        Failure failure;
        offered = transfers.Offer(options.target, options.paths, &failure);
        // A refused offer prints the Failure's words and exits 1, without waiting for the timeout.
        if (!offered) {
            Print(QStringLiteral("cannot offer: ") + FailureWords(failure));
            QCoreApplication::exit(1);
        }
    };
    QObject::connect(&transfers, &FileTransfers::CapabilitiesChanged, [&](const QByteArray& peer) {
        // The check on offered makes the offer at most once, even when capabilities signals
        // repeat; the signal must be about the target, and the target must be able to receive.
        if (!offered && peer == options.target && transfers.CanReceiveFiles(peer)) {
            offer();
        }
    });
    QObject::connect(&transfers, &FileTransfers::TransferChanged, [&](quint64 id) {
        const Transfer* transfer = transfers.Find(id);
        // Ignores changes that come before the offer, belong to other transfers, or carry ids no
        // longer found.
        if (!offered || id != *offered || transfer == nullptr) {
            return;
        }
        // Running prints progress, e.g. "progress 4096 of 10000 bytes"; a state that is no longer
        // live prints the outcome and ends the loop; other live states print nothing.
        if (transfer->state == TransferState::Running) {
            Print(QStringLiteral("progress %1 of %2 bytes")
                      .arg(transfer->bytesDone)
                      .arg(transfer->totalSize));
        } else if (!transfer::IsLive(transfer->state)) {
            Print(StateText(*transfer));
            // Only Done gives 0; declined, cancelled, expired and failed all give 1.
            status = transfer->state == TransferState::Done ? 0 : 1;
            QCoreApplication::exit(status);
        }
    });
    // If no offer has been made after kReceiverWaitMs, the target is reported as unable to
    // receive; once an offer exists, the timer does nothing.
    QTimer::singleShot(kReceiverWaitMs, [&] {
        if (!offered) {
            Print(
                QStringLiteral("%1 cannot receive files").arg(QString::fromLatin1(options.target)));
            QCoreApplication::exit(1);
        }
    });
    return QCoreApplication::exec();
}

int RunReceive(const PeerOptions& options, FileTransfers& transfers) {
    QObject::connect(&transfers, &FileTransfers::TransferAdded, [&](quint64 id) {
        const Transfer* transfer = transfers.Find(id);
        // Outgoing transfers are not this command's business.
        if (transfer->direction != Direction::Incoming) {
            return;
        }
        // With --from given, offers from any other participant are declined before anything is
        // printed.
        if (!options.from.isEmpty() && transfer->peer != options.from) {
            transfers.Decline(id);
            return;
        }
        // The sender's address is printed as it is; the first name comes from the network and is
        // escaped.
        Print(QStringLiteral("offer %1 files %2 bytes from %3: %4")
                  .arg(transfer->fileCount)
                  .arg(transfer->totalSize)
                  .arg(QString::fromLatin1(transfer->peer), Shown(transfer->firstName)));
        // Accept returns a Failure when it cannot take the offer; the offer is then declined, so
        // the sender hears of it.
        if (const std::optional<Failure> failure = transfers.Accept(id, options.into)) {
            Print(QStringLiteral("cannot accept: ") + FailureWords(*failure));
            transfers.Decline(id);
        }
    });
    QObject::connect(&transfers, &FileTransfers::FileReceived,
                     [](quint64, const QString& name, quint64 size, const QByteArray& sha) {
                         // The hash is printed as lowercase hex after the escaped name and the
                         // size.
                         Print(QStringLiteral("received %1 %2 %3")
                                   .arg(Shown(name))
                                   .arg(size)
                                   .arg(QString::fromLatin1(sha.toHex())));
                     });
    QObject::connect(&transfers, &FileTransfers::TransferChanged, [&](quint64 id) {
        const Transfer* transfer = transfers.Find(id);
        // Only finished incoming transfers are reported; Declined ones are skipped, such as those
        // refused by the --from check.
        if (transfer == nullptr || transfer->direction != Direction::Incoming ||
            transfer::IsLive(transfer->state) || transfer->state == TransferState::Declined) {
            return;
        }
        Print(StateText(*transfer));
        // Without once, the command keeps receiving until a signal stops it.
        if (options.once) {
            QCoreApplication::exit(transfer->state == TransferState::Done ? 0 : 1);
        }
    });
    return QCoreApplication::exec();
}

}  // namespace

int RunTransferCommand(const PeerOptions& options, ChatRoom& room, FileTransfers& transfers) {
    // Shutting the transfers down before exiting 1 cancels whatever is running and tells the other
    // side.
    const StopSignals stop([&] {
        transfers.Shutdown();
        QCoreApplication::exit(1);
    });
    // For the transfer benchmark: with LANCHAT_STALL_PROBE set, the longest the event loop
    // stalled is printed on standard error at the end.
    std::optional<EventLoopStallProbe> stallProbe;
    if (!qEnvironmentVariableIsEmpty("LANCHAT_STALL_PROBE")) {
        stallProbe.emplace();
    }
    // Announce at once, and again, so the others list this peer and, having heard it twice,
    // greet it without waiting a tick.
    room.AnnouncePresence();
    room.AnnouncePresence();
    // The status is whatever the chosen command passed to QCoreApplication::exit.
    const int status = options.mode == PeerOptions::Mode::Send ? RunSend(options, transfers)
                                                               : RunReceive(options, transfers);
    // Runs after the loop returns on every exit path, signals included.
    room.StopNetwork();
    // Printed after the network stops, so the figure covers the whole run.
    if (stallProbe) {
        std::fprintf(stderr, "longest event-loop stall: %lld ms\n",
                     static_cast<long long>(stallProbe->LargestMs()));
    }
    return status;
}

}  // namespace lanchat

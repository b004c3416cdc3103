// One end of a file transfer through the transfer classes, plain or sealed with fixed keys, for
// bench/measure_transfer.py --sealed; the two ends run as two processes, on their own hosts.
//   transfer_end send ADDRESS PORT RECEIVER TOKEN plain|sealed PATH...
//     serves the paths to RECEIVER under TOKEN (32 hex digits), prints "serving COUNT SIZE",
//     and exits once the receiver says it finished (0 when all arrived intact)
//   transfer_end receive LOCAL SENDER PORT TOKEN plain|sealed COUNT SIZE DIR
//     fetches the offer into DIR and exits (0 when every file arrived intact)

#include <QCoreApplication>
#include <cstdio>

#include "transfer/Download.h"
#include "transfer/TransferServer.h"

namespace lanchat::transfer {
namespace {

std::shared_ptr<const crypto::KeyPair> FixedKeys(std::uint8_t fill) {
    std::array<std::uint8_t, 32> bytes{};
    bytes.fill(fill);
    return std::make_shared<const crypto::KeyPair>(crypto::KeyPairFrom(crypto::PrivateKey(bytes)));
}

// This end's keys: its own pair and the other end's public key.
std::optional<PeerKeys> Keys(const QString& mode, bool sender) {
    if (mode != u"sealed") {
        return std::nullopt;
    }
    const auto mine = FixedKeys(sender ? 1 : 2);
    return PeerKeys{mine, FixedKeys(sender ? 2 : 1)->publicKey};
}

int Send(const QStringList& arguments) {
    TransferServer server;
    QString error;
    if (!server.Listen(QHostAddress(arguments[0]), arguments[1].toUShort(), &error)) {
        std::fprintf(stderr, "listen: %s\n", qPrintable(error));
        return 1;
    }
    const QByteArray token = QByteArray::fromHex(arguments[3].toLatin1());
    Failure failure;
    std::optional<OfferedFiles> files = CollectOfferedFiles(arguments.mid(5), &failure);
    if (!files) {
        std::fprintf(stderr, "cannot offer %s\n", qPrintable(failure.detail));
        return 1;
    }
    std::printf("serving %u %llu\n", files->fileCount,
                static_cast<unsigned long long>(files->totalSize));
    std::fflush(stdout);
    server.Serve(token, QHostAddress(arguments[2]),
                 std::make_shared<const OfferedFiles>(std::move(*files)), Keys(arguments[4], true));
    QObject::connect(&server, &TransferServer::Finished, [](const QByteArray&, bool intact) {
        QCoreApplication::exit(intact ? 0 : 1);
    });
    return QCoreApplication::exec();
}

int Receive(const QStringList& arguments) {
    Download download(
        {QHostAddress(arguments[0]), QHostAddress(arguments[1]), arguments[2].toUShort(),
         QByteArray::fromHex(arguments[3].toLatin1()), arguments[5].toUInt(),
         arguments[6].toULongLong(), Keys(arguments[4], false)},
        arguments[7]);
    QObject::connect(
        &download, &Download::Finished, [](Download::Result result, const Failure& failure) {
            if (result != Download::Result::Intact) {
                std::fprintf(stderr, "failed: reason %d %s\n", static_cast<int>(failure.reason),
                             qPrintable(failure.detail));
            }
            QCoreApplication::exit(result == Download::Result::Intact ? 0 : 1);
        });
    download.Start();
    return QCoreApplication::exec();
}

}  // namespace
}  // namespace lanchat::transfer

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.size() >= 7 && arguments[0] == u"send") {
        return lanchat::transfer::Send(arguments.mid(1));
    }
    if (arguments.size() == 9 && arguments[0] == u"receive") {
        return lanchat::transfer::Receive(arguments.mid(1));
    }
    std::fprintf(stderr,
                 "usage: transfer_end send ADDRESS PORT RECEIVER TOKEN plain|sealed PATH...\n"
                 "       transfer_end receive LOCAL SENDER PORT TOKEN plain|sealed COUNT SIZE "
                 "DIR\n");
    return 2;
}

// The handshakes and the transport against python3-dissononce, an independent Noise
// implementation, with fresh keys each run: both patterns with lanchat on either side, and a
// rekey between two rounds of transport messages, which no published vector covers.

#include <gtest/gtest.h>

#include <QProcess>

#include "crypto/NoiseHandshake.h"
#include "crypto/TestKeys.h"
#include "crypto/VectorFile.h"

namespace lanchat::crypto {
namespace {

using testing::FromHex;
using testing::Message;
using testing::Text;
using testing::ToHex;

// Timeout in milliseconds for starting the peer, for each wait for a line, and for its exit.
constexpr int kWaitMs = 20000;

// tests/crypto/noise_peer.py, speaking hex lines.
class PythonPeer {
  public:
    // Runs python3 on the script at the compile-time path NOISE_PEER, followed by the test's
    // arguments.
    explicit PythonPeer(const QStringList& arguments) {
        process_.start(QStringLiteral("/usr/bin/python3"),
                       QStringList{QStringLiteral(NOISE_PEER)} + arguments);
        process_.waitForStarted(kWaitMs);
    }

    // One message per line, written as hex. A message that could not be produced is sent as an
    // empty line.
    void Send(const std::optional<Message>& message) {
        process_.write(QByteArray::fromStdString(message ? ToHex(*message) : "") + '\n');
    }

    // Waits until a whole line is buffered. If nothing arrives within kWaitMs, an empty message is
    // returned, and the caller's comparison then fails.
    Message Receive() {
        while (!process_.canReadLine()) {
            if (!process_.waitForReadyRead(kWaitMs)) {
                return {};
            }
        }
        // The trailing newline is trimmed before hex decoding.
        return FromHex(process_.readLine().trimmed().toStdString());
    }

    // The exit code, and what it said on standard error.
    std::pair<int, std::string> Finish() {
        // Closing standard input signals end of input to the peer so it can exit. Its exit code
        // and standard error are then collected for the assertion.
        process_.closeWriteChannel();
        process_.waitForFinished(kWaitMs);
        return {process_.exitCode(), process_.readAllStandardError().toStdString()};
    }

  private:
    QProcess process_;
};

QString HexArgument(std::span<const std::uint8_t> bytes) {
    return QString::fromStdString(ToHex(bytes));
}

TEST(DissononceInteropTest, BothPatternsWithLanchatOnEitherSide) {
    // Skips the whole test when python3 cannot import the dissononce module.
    if (QProcess::execute(QStringLiteral("/usr/bin/python3"),
                          {QStringLiteral("-c"), QStringLiteral("import dissononce")}) != 0) {
        GTEST_SKIP() << "python3-dissononce is not installed";
    }
    // Four runs in all: each of the two patterns, with lanchat as initiator and then as responder.
    for (const bool kk : {false, true}) {
        for (const Role ourRole : {Role::Initiator, Role::Responder}) {
            const bool initiator = ourRole == Role::Initiator;
            SCOPED_TRACE(std::string(kk ? "KKpsk0" : "IK") +
                         (initiator ? ", lanchat initiates" : ", lanchat responds"));
            const KeyPair ours = GenerateKeyPair();
            const KeyPair theirs = GenerateKeyPair();
            // A fresh private key serves as the pre-shared key. It is passed to the peer for both
            // patterns, but only the KKpsk0 handshake here is built with it.
            const SymmetricKey psk = GenerateKeyPair().privateKey;
            const Message prologue = Text("lanchat interop");
            NoiseHandshake handshake =
                kk          ? NoiseHandshake::KkPsk0(ourRole, ours, theirs.publicKey, psk, prologue)
                : initiator ? NoiseHandshake::IkInitiator(ours, theirs.publicKey, prologue)
                            : NoiseHandshake::IkResponder(ours, prologue);
            // The peer takes the opposite role and receives, in hex, its own private key, our
            // public key, the pre-shared key and the prologue.
            PythonPeer peer({kk ? QStringLiteral("KKpsk0") : QStringLiteral("IK"),
                             initiator ? QStringLiteral("responder") : QStringLiteral("initiator"),
                             HexArgument(theirs.privateKey.View()), HexArgument(ours.publicKey),
                             HexArgument(psk.View()), HexArgument(prologue)});

            // The initiator writes first and reads the reply.
            if (initiator) {
                peer.Send(handshake.WriteMessage(Text("hello from initiator")));
                EXPECT_EQ(handshake.ReadMessage(peer.Receive()), Text("hello from responder"));
            } else {
                EXPECT_EQ(handshake.ReadMessage(peer.Receive()), Text("hello from initiator"));
                // As responder, lanchat learns the peer's static key from the first message, and
                // it must match the generated one.
                EXPECT_EQ(handshake.RemoteStatic(), theirs.publicKey);
                peer.Send(handshake.WriteMessage(Text("hello from responder")));
            }
            // Split gives send and receive ciphers for the transport rounds.
            std::optional<TransportCiphers> ciphers = handshake.Split();
            ASSERT_TRUE(ciphers);
            // Rekeying both ciphers after round 0 means round 1 succeeds only if both
            // implementations derive the same next keys.
            for (const std::string round : {"0", "1"}) {
                if (initiator) {
                    peer.Send(ciphers->send.EncryptWithAd({}, Text("ping " + round)));
                    EXPECT_EQ(ciphers->receive.DecryptWithAd({}, peer.Receive()),
                              Text("pong " + round));
                } else {
                    EXPECT_EQ(ciphers->receive.DecryptWithAd({}, peer.Receive()),
                              Text("ping " + round));
                    peer.Send(ciphers->send.EncryptWithAd({}, Text("pong " + round)));
                }
                ciphers->send.Rekey();
                ciphers->receive.Rekey();
            }
            // The peer reports failures through its exit code, with details on standard error.
            const auto [exitCode, errors] = peer.Finish();
            EXPECT_EQ(exitCode, 0) << errors;
        }
    }
}

}  // namespace
}  // namespace lanchat::crypto

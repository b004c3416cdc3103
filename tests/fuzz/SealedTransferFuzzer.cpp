// Any bytes may arrive on a sealed transfer connection (the first input byte chooses where).
//   Even: as a receiver's opening at the sender. A clear header that decodes must encode to the
//   bytes it came from, records must come off the same whether the bytes arrive at once or a
//   few at a time, and the sender's handshake, knowing the fixed keys, may only wait or refuse:
//   bytes made without the receiver's private key never complete it.
//   Odd: as the records after a handshake with fixed keys: the sender's own records with the
//   rest of the input laid over them from an offset (XOR), or cut there. Exactly the
//   plaintext of the records before the first byte changed may open, nothing after it.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/FuzzChecks.h"
#include "transfer/SealedHandshake.h"
#include "transfer/SealedStream.h"

using namespace lanchat::transfer;
using lanchat::crypto::KeyPair;
using lanchat::fuzzing::Check;

namespace {

std::shared_ptr<const KeyPair> FixedPair(std::uint8_t fill) {
    std::array<std::uint8_t, 32> bytes{};
    bytes.fill(fill);
    return std::make_shared<const KeyPair>(
        lanchat::crypto::KeyPairFrom(lanchat::crypto::PrivateKey(bytes)));
}

const std::shared_ptr<const KeyPair> kSender = FixedPair(1);
const std::shared_ptr<const KeyPair> kReceiver = FixedPair(2);
const QByteArray kToken(16, 't');

SealedHandshake Responder() {
    return SealedHandshake::Responder(
        [](const QByteArray& locator) -> std::variant<SealedHandshake::Offer, Refusal> {
            if (locator != OfferLocator(kToken)) {
                return Refusal::UnknownToken;
            }
            return SealedHandshake::Offer{kToken, PeerKeys{kSender, kReceiver->publicKey}};
        });
}

std::vector<QByteArray> Records(QByteArrayView bytes, const std::vector<qsizetype>& pieces) {
    RecordReader reader;
    std::vector<QByteArray> records;
    for (std::size_t n = 0; !bytes.isEmpty(); ++n) {
        const qsizetype piece = std::min(pieces[n % pieces.size()], bytes.size());
        reader.Append(bytes.first(piece));
        bytes = bytes.sliced(piece);
        while (const std::optional<QByteArrayView> record = reader.Next()) {
            records.push_back(record->toByteArray());
        }
    }
    return records;
}

void Opening(QByteArrayView bytes) {
    if (const std::optional<QByteArray> locator = DecodeSealedOpen(bytes)) {
        Check(EncodeSealedOpen(*locator) == bytes.first(kSealedOpenSize));
    }
    const std::vector<QByteArray> whole = Records(bytes, {bytes.size() + 1});
    Check(Records(bytes, {1, 3, 2, 7, 64, 5}) == whole);
    QByteArray again;
    for (const QByteArray& record : whole) {
        AppendRecord(again, record);
    }
    Check(bytes.startsWith(again));

    SealedHandshake responder = Responder();
    RecordReader wire;
    wire.Append(bytes);
    const SealedHandshake::Progress progress = responder.Take(wire);
    Check(progress == SealedHandshake::Progress::Waiting ||
          progress == SealedHandshake::Progress::Refused);
    if (progress == SealedHandshake::Progress::Refused) {
        Check(responder.TakeWire().size() == kRecordHeaderSize + 1);
    }
}

// Both sides' transports after a genuine handshake.
std::pair<SealedStream, SealedStream> Handshake() {
    SealedHandshake initiator =
        SealedHandshake::Initiator(PeerKeys{kReceiver, kSender->publicKey}, kToken);
    SealedHandshake responder = Responder();
    RecordReader toResponder;
    toResponder.Append(initiator.TakeWire());
    Check(responder.Take(toResponder) == SealedHandshake::Progress::Done);
    RecordReader toInitiator;
    toInitiator.Append(responder.TakeWire());
    Check(initiator.Take(toInitiator) == SealedHandshake::Progress::Done);
    return {SealedStream(*responder.Split()), SealedStream(*initiator.Split())};
}

void Records(QByteArrayView edit) {
    if (edit.size() < 3) {
        return;
    }
    auto [sender, receiver] = Handshake();
    // Records of several sizes, a full one among them.
    QByteArray plaintext(100 + kRecordPlaintextLimit + 4999 + 1, Qt::Uninitialized);
    for (qsizetype n = 0; n < plaintext.size(); ++n) {
        plaintext[n] = static_cast<char>(n * 7);
    }
    QByteArray genuine;
    std::vector<std::pair<qsizetype, qsizetype>> ends;  // of each record: on the wire, plaintext
    qsizetype sealed = 0;
    for (const qsizetype size :
         {qsizetype{100}, kRecordPlaintextLimit, qsizetype{4999}, qsizetype{1}}) {
        Check(sender.Seal(QByteArrayView(plaintext).sliced(sealed, size), genuine) &&
              sender.Flush(genuine));
        sealed += size;
        ends.emplace_back(genuine.size(), sealed);
    }
    const qsizetype offset =
        (static_cast<std::uint8_t>(edit[0]) | static_cast<std::uint8_t>(edit[1]) << 8 |
         static_cast<std::uint8_t>(edit[2]) << 16) %
        (genuine.size() + 1);
    const QByteArrayView mask = edit.sliced(3);
    QByteArray wire = genuine.first(offset);
    for (qsizetype n = 0; n < mask.size(); ++n) {
        wire.append(offset + n < genuine.size() ? static_cast<char>(genuine[offset + n] ^ mask[n])
                                                : mask[n]);
    }
    if (!mask.isEmpty() && offset + mask.size() < genuine.size()) {
        wire.append(genuine.sliced(offset + mask.size()));
    }
    qsizetype changed = 0;
    while (changed < std::min(wire.size(), genuine.size()) && wire[changed] == genuine[changed]) {
        ++changed;
    }
    qsizetype intact = 0;  // plaintext of the records wholly before the first change
    for (const auto& [wireEnd, plainEnd] : ends) {
        if (wireEnd <= changed) {
            intact = plainEnd;
        }
    }
    RecordReader reader;
    reader.Append(wire);
    QByteArray opened;
    while (const std::optional<QByteArrayView> record = reader.Next()) {
        if (!receiver.Open(*record, opened)) {
            break;
        }
    }
    Check(opened == plaintext.first(intact));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const QByteArrayView rest(reinterpret_cast<const char*>(data + 1),
                              static_cast<qsizetype>(size - 1));
    if (data[0] % 2 == 0) {
        Opening(rest);
    } else {
        Records(rest);
    }
    return 0;
}

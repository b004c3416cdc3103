/*
 * Cuts outgoing frame bytes into records of at most kRecordPlaintextLimit plaintext bytes, seals
 * each with the send cipher, and opens incoming records with the receive cipher. Seal passes
 * whole-record pieces straight through when nothing is waiting. Otherwise it tops up waiting_
 * until it holds a full record. Flush seals whatever partial record is left. AppendRecord puts
 * each sealed record on wire behind its length. Open takes one record body without that length.
 */
#include "transfer/SealedStream.h"

#include "seal/ByteSpans.h"
#include "transfer/SealedWire.h"

namespace lanchat::transfer {

using seal::AsBytes;
using seal::AsView;

SealedStream::SealedStream(crypto::TransportCiphers ciphers)
    : send_(std::move(ciphers.send)), receive_(std::move(ciphers.receive)) {}

bool SealedStream::Seal(QByteArrayView plaintext, QByteArray& wire) {
    while (!plaintext.isEmpty()) {
        // Whole records bypass waiting_ only when it is empty, so bytes keep their order: with 10
        // bytes waiting, new bytes top those up first.
        if (waiting_.isEmpty() && plaintext.size() >= kRecordPlaintextLimit) {
            if (!SealRecord(plaintext.first(kRecordPlaintextLimit), wire)) {
                return false;
            }
            plaintext = plaintext.sliced(kRecordPlaintextLimit);
            continue;
        }
        // Example: with a limit of 65519, 65000 waiting and 1000 given, 519 are taken and the
        // record is flushed. The next turn takes the remaining 481.
        const qsizetype taken = std::min(kRecordPlaintextLimit - waiting_.size(), plaintext.size());
        waiting_.append(plaintext.first(taken));
        plaintext = plaintext.sliced(taken);
        if (waiting_.size() == kRecordPlaintextLimit && !Flush(wire)) {
            return false;
        }
    }
    return true;
}

bool SealedStream::Flush(QByteArray& wire) {
    if (waiting_.isEmpty()) {
        return true;
    }
    const bool sealed = SealRecord(waiting_, wire);
    waiting_.resize(0);  // keeps its room for the next record
    return sealed;
}

// An empty result from the cipher appends nothing to wire and returns false.
bool SealedStream::SealRecord(QByteArrayView plaintext, QByteArray& wire) {
    const std::optional<std::vector<std::uint8_t>> sealed =
        send_.EncryptWithAd({}, AsBytes(plaintext));
    if (sealed) {
        AppendRecord(wire, AsView(*sealed));
    }
    return sealed.has_value();
}

// The record is a body as RecordReader::Next gives it, without its 2-byte length; opened is left
// unchanged when it does not open.
bool SealedStream::Open(QByteArrayView record, QByteArray& opened) {
    const std::optional<std::vector<std::uint8_t>> plaintext =
        receive_.DecryptWithAd({}, AsBytes(record));
    if (plaintext) {
        opened.append(AsView(*plaintext));
    }
    return plaintext.has_value();
}

}  // namespace lanchat::transfer

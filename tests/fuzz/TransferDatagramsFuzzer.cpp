// Any bytes may arrive as the payload of a transfer datagram. Capabilities must encode to the
// bytes they came from, before what a later version adds, and notices to the very bytes; an
// offer to a payload that decodes to the same offer, and with less room, to one whose first
// name is the longest prefix that fits.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzChecks.h"
#include "transfer/ExtensionDatagrams.h"

using namespace lanchat::transfer;
using lanchat::fuzzing::Check;

namespace {

void CheckOffer(const OfferPayload& offer) {
    const qsizetype fixedSize =
        EncodeOffer({offer.token, offer.port, offer.fileCount, offer.totalSize, {}}, 0).size();
    const qsizetype nameSize = offer.firstName.toUtf8().size();
    const QByteArray whole = EncodeOffer(offer, fixedSize + nameSize);
    Check(whole.size() == fixedSize + nameSize);
    Check(DecodeOffer(whole) == offer);
    for (qsizetype less = 1; less <= std::min<qsizetype>(nameSize, 4); ++less) {
        const QByteArray smaller = EncodeOffer(offer, fixedSize + nameSize - less);
        Check(smaller.size() <= fixedSize + nameSize - less);
        const std::optional<OfferPayload> cut = DecodeOffer(smaller);
        Check(cut.has_value());
        Check(offer.firstName.startsWith(cut->firstName));
        // A character takes at most four bytes, so the cut leaves out at most three more.
        Check(cut->firstName.toUtf8().size() >= nameSize - less - 3);
        Check(cut->token == offer.token && cut->port == offer.port &&
              cut->fileCount == offer.fileCount && cut->totalSize == offer.totalSize);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView payload(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (const std::optional<Capabilities> capabilities = DecodeCapabilities(payload)) {
        Check(payload.startsWith(EncodeCapabilities(*capabilities)));
    }
    if (const std::optional<Notice> notice = DecodeNotice(payload)) {
        Check(EncodeNotice(*notice) == payload);
    }
    if (const std::optional<OfferPayload> offer = DecodeOffer(payload)) {
        Check(offer->token.size() == kTokenSize);
        CheckOffer(*offer);
    }
    return 0;
}

/*
 * Drives one side of a Noise handshake from a constant pattern table. The constructor mixes the
 * prologue and any pre-known static keys into a fresh SymmetricState. Each WriteMessage or
 * ReadMessage then walks the token list of the current message and ends with the payload sealed or
 * opened under the running hash. Status works out whose turn it is from messagesDone_ and the
 * role, so the two calls must alternate, the initiator first. A refused step calls Fail, which
 * drops the SymmetricState so that later calls see Failed. Split derives the transport ciphers,
 * hands them out by role and wipes the handshake secrets.
 */
#include "crypto/NoiseHandshake.h"

#include <array>
#include <span>
#include <string_view>

namespace lanchat::crypto {

// E and S put a key into the message; the other tokens only mix a Diffie-Hellman result or the
// pre-shared key into the state.
enum class NoiseToken : std::uint8_t { E, S, Ee, Es, Se, Ss, Psk };

// messages[0] is the initiator's message and messages[1] the responder's, since Status takes an
// even count of finished messages as the initiator's turn.
struct NoisePattern {
    // SymmetricState copies or hashes this name into the first hash, so the two sides agree only
    // when both use the same pattern.
    std::string_view protocolName;
    // The pre-messages: which static keys both sides know before the first message.
    bool initiatorStaticKnown;
    bool responderStaticKnown;
    // These are spans over the constant token arrays below, which have static storage and so
    // outlive any handshake that points at a pattern.
    std::array<std::span<const NoiseToken>, 2> messages;
    // In a psk pattern, each sent or received ephemeral key is also mixed into the key.
    bool psk;
};

namespace {

using Token = NoiseToken;

// <- s  ...  -> e, es, s, ss  <- e, ee, se
constexpr Token kIkFirst[] = {Token::E, Token::Es, Token::S, Token::Ss};
// -> s  <- s  ...  -> psk, e, es, ss  <- e, ee, se
constexpr Token kKkPsk0First[] = {Token::Psk, Token::E, Token::Es, Token::Ss};
// Both patterns share the responder's message; under kKkPsk0's psk flag its E is also run through
// MixKey.
constexpr Token kAnswer[] = {Token::E, Token::Ee, Token::Se};

// Only the responder's static key is a pre-message, so the responder learns the initiator's key
// from the encrypted S token of the first message.
constexpr NoisePattern kIk{
    "Noise_IK_25519_ChaChaPoly_SHA256", false, true, {kIkFirst, kAnswer}, false};
constexpr NoisePattern kKkPsk0{
    "Noise_KKpsk0_25519_ChaChaPoly_SHA256", true, true, {kKkPsk0First, kAnswer}, true};

// span::first with a count past the end is undefined, so the token readers check the remaining
// size before calling this.
Bytes Take(Bytes& message, std::size_t count) {
    const Bytes taken = message.first(count);
    message = message.subspan(count);
    return taken;
}

void Append(std::vector<std::uint8_t>& message, Bytes bytes) {
    message.insert(message.end(), bytes.begin(), bytes.end());
}

}  // namespace

NoiseHandshake NoiseHandshake::IkInitiator(const KeyPair& local, const PublicKey& responder,
                                           Bytes prologue) {
    return NoiseHandshake(kIk, Role::Initiator, local, responder, std::nullopt, prologue);
}

// remoteStatic_ starts empty and is set by the S token of the first message read.
NoiseHandshake NoiseHandshake::IkResponder(const KeyPair& local, Bytes prologue) {
    return NoiseHandshake(kIk, Role::Responder, local, std::nullopt, std::nullopt, prologue);
}

NoiseHandshake NoiseHandshake::KkPsk0(Role role, const KeyPair& local, const PublicKey& remote,
                                      const SymmetricKey& psk, Bytes prologue) {
    return NoiseHandshake(kKkPsk0, role, local, remote, psk, prologue);
}

NoiseHandshake::NoiseHandshake(const NoisePattern& pattern, Role role, const KeyPair& local,
                               std::optional<PublicKey> remoteStatic,
                               std::optional<SymmetricKey> psk, Bytes prologue)
    : pattern_(&pattern),
      role_(role),
      local_(local),
      remoteStatic_(remoteStatic),
      psk_(std::move(psk)),
      symmetric_(std::in_place, pattern.protocolName) {
    // Noise's order is the prologue first, then the initiator's key, then the responder's. Both
    // sides mix the same bytes whatever their role, so a mismatch in prologue or keys shows up
    // later as a failed tag.
    symmetric_->MixHash(prologue);
    const bool initiator = role == Role::Initiator;
    if (pattern.initiatorStaticKnown) {
        symmetric_->MixHash(initiator ? local_.publicKey : *remoteStatic_);
    }
    if (pattern.responderStaticKnown) {
        symmetric_->MixHash(initiator ? *remoteStatic_ : local_.publicKey);
    }
}

// split_ is tested first because Split also clears symmetric_, which would otherwise read as
// Failed.
HandshakeStatus NoiseHandshake::Status() const {
    if (split_) {
        return HandshakeStatus::Split;
    }
    if (!symmetric_) {
        return HandshakeStatus::Failed;
    }
    // Both patterns have two messages, so ReadyToSplit comes once messagesDone_ reaches 2.
    if (messagesDone_ == pattern_->messages.size()) {
        return HandshakeStatus::ReadyToSplit;
    }
    // With 0 messages done the initiator writes and the responder reads; with 1 done the roles
    // swap.
    const bool initiatorsTurn = messagesDone_ % 2 == 0;
    return initiatorsTurn == (role_ == Role::Initiator) ? HandshakeStatus::WriteNext
                                                        : HandshakeStatus::ReadNext;
}

std::optional<std::vector<std::uint8_t>> NoiseHandshake::WriteMessage(Bytes payload) {
    // A call out of turn fails the handshake as well as returning nothing, so a misused object
    // cannot be driven any further.
    if (Status() != HandshakeStatus::WriteNext) {
        Fail();
        return std::nullopt;
    }
    std::vector<std::uint8_t> message;
    for (const Token token : pattern_->messages[messagesDone_]) {
        if (!WriteToken(token, message)) {
            Fail();
            return std::nullopt;
        }
    }
    const std::optional<std::vector<std::uint8_t>> sealed = symmetric_->EncryptAndHash(payload);
    // The size check covers the tokens and the sealed payload together. By this point the state
    // has already been mixed, so Fail is needed rather than a bare return.
    if (!sealed || message.size() + sealed->size() > kMaxMessageSize) {
        Fail();
        return std::nullopt;
    }
    Append(message, *sealed);
    ++messagesDone_;
    return message;
}

std::optional<std::vector<std::uint8_t>> NoiseHandshake::ReadMessage(Bytes message) {
    // A message over the limit is refused before any token mixes bytes from it.
    if (Status() != HandshakeStatus::ReadNext || message.size() > kMaxMessageSize) {
        Fail();
        return std::nullopt;
    }
    // ReadToken consumes bytes from the front of message, so what is left after the loop is
    // exactly the sealed payload.
    for (const Token token : pattern_->messages[messagesDone_]) {
        if (!ReadToken(token, message)) {
            Fail();
            return std::nullopt;
        }
    }
    std::optional<std::vector<std::uint8_t>> payload = symmetric_->DecryptAndHash(message);
    if (!payload) {
        Fail();
        return std::nullopt;
    }
    ++messagesDone_;
    return payload;
}

std::optional<TransportCiphers> NoiseHandshake::Split() {
    if (Status() != HandshakeStatus::ReadyToSplit) {
        return std::nullopt;
    }
    auto [initiatorSends, responderSends] = symmetric_->Split();
    // The hash is read before Forget drops the SymmetricState that holds it.
    const Digest hash = symmetric_->HandshakeHash();
    // remoteStatic_ is kept, so RemoteStatic still names the peer after a successful Split.
    Forget();
    split_ = true;
    // The initiator's sending cipher comes first; the responder swaps the pair so that each side's
    // send is the other side's receive.
    if (role_ == Role::Initiator) {
        return TransportCiphers{std::move(initiatorSends), std::move(responderSends), hash};
    }
    return TransportCiphers{std::move(responderSends), std::move(initiatorSends), hash};
}

bool NoiseHandshake::WriteToken(NoiseToken token, std::vector<std::uint8_t>& message) {
    switch (token) {
        case Token::E: {
            // A pair set through SetEphemeral is kept; otherwise a fresh pair is drawn the first
            // time E is written.
            if (!ephemeral_) {
                ephemeral_ = GenerateKeyPair();
            }
            Append(message, ephemeral_->publicKey);
            symmetric_->MixHash(ephemeral_->publicKey);
            // In a psk pattern the ephemeral key also enters the chaining key, so the cipher key
            // depends on it before any Diffie-Hellman.
            if (pattern_->psk) {
                symmetric_->MixKey(ephemeral_->publicKey);
            }
            return true;
        }
        case Token::S: {
            // In IK this comes after es has set a key, so the static key goes out encrypted with a
            // tag.
            const std::optional<std::vector<std::uint8_t>> sealed =
                symmetric_->EncryptAndHash(local_.publicKey);
            if (sealed) {
                Append(message, *sealed);
            }
            return sealed.has_value();
        }
        default:
            return MixSharedToken(token);
    }
}

bool NoiseHandshake::ReadToken(NoiseToken token, Bytes& message) {
    switch (token) {
        case Token::E: {
            // Refusing a short message here keeps Take from reading past its end.
            if (message.size() < kX25519KeySize) {
                return false;
            }
            const Bytes key = Take(message, kX25519KeySize);
            // A low-order key is accepted at this point; it is refused later, when Dh returns
            // nothing for the ee or es token.
            remoteEphemeral_.emplace();
            std::copy(key.begin(), key.end(), remoteEphemeral_->begin());
            symmetric_->MixHash(key);
            if (pattern_->psk) {
                symmetric_->MixKey(key);
            }
            return true;
        }
        case Token::S: {
            // An encrypted S carries a tag only once a key is set, so the size is 32 bytes or 32
            // plus the tag.
            const std::size_t size =
                kX25519KeySize + (symmetric_->HasKey() ? ChaChaPoly::kTagSize : 0);
            if (message.size() < size) {
                return false;
            }
            const std::optional<std::vector<std::uint8_t>> key =
                symmetric_->DecryptAndHash(Take(message, size));
            if (!key) {
                return false;
            }
            // Apart from the constructor, this is the one place remoteStatic_ is set. It is
            // reached by the IK responder reading the first message.
            remoteStatic_.emplace();
            std::copy(key->begin(), key->end(), remoteStatic_->begin());
            return true;
        }
        default:
            return MixSharedToken(token);
    }
}

bool NoiseHandshake::MixSharedToken(NoiseToken token) {
    const bool initiator = role_ == Role::Initiator;
    switch (token) {
        case Token::Psk:
            symmetric_->MixKeyAndHash(psk_->View());
            return true;
        case Token::Ee:
            // In both patterns E comes before every token that uses ephemeral_, so the key is set
            // by the time ee, es or se is mixed.
            return MixDh(*ephemeral_, remoteEphemeral_);
        case Token::Es:
            // es always pairs the initiator's ephemeral key with the responder's static key, so
            // each role supplies the half it owns.
            return initiator ? MixDh(*ephemeral_, remoteStatic_) : MixDh(local_, remoteEphemeral_);
        case Token::Se:
            return initiator ? MixDh(local_, remoteEphemeral_) : MixDh(*ephemeral_, remoteStatic_);
        case Token::Ss:
            return MixDh(local_, remoteStatic_);
        // E and S are not shared tokens; reaching them here reports failure.
        case Token::E:
        case Token::S:
            break;
    }
    return false;
}

// A missing remote key or a refused Diffie-Hellman returns false, and the caller then fails the
// whole message.
bool NoiseHandshake::MixDh(const KeyPair& own, const std::optional<PublicKey>& theirs) {
    const std::optional<SharedSecret> shared = theirs ? Dh(own, *theirs) : std::nullopt;
    if (shared) {
        symmetric_->MixKey(shared->View());
    }
    return shared.has_value();
}

// Resetting these destroys the SecretBytes they hold, and those destructors wipe the bytes.
// Clearing symmetric_ also makes Status report Failed unless split_ is set.
void NoiseHandshake::Forget() {
    symmetric_.reset();
    ephemeral_.reset();
    remoteEphemeral_.reset();
    psk_.reset();
}

// Unlike Forget after a Split, this also drops remoteStatic_, so a caller cannot act on an
// identity read from a handshake that did not finish.
void NoiseHandshake::Fail() {
    Forget();
    remoteStatic_.reset();
}

}  // namespace lanchat::crypto

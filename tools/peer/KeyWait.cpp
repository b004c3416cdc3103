#include "tools/peer/KeyWait.h"

namespace lanchat {

KeyWait::KeyWait(ChatRoom& room, transfer::Greetings& greetings, sealedlines::SealedLines& sealed,
                 const QByteArray& address, int timeoutMs, std::function<void(Outcome)> done)
    : greetings_(greetings), sealed_(sealed), address_(address), done_(std::move(done)) {
    connect(&greetings_, &transfer::Greetings::Greeted, this, &KeyWait::Greeted);
    connect(&sealed_, &sealedlines::SealedLines::TrustChanged, this, &KeyWait::TrustChanged);
    timeout_.setSingleShot(true);
    connect(&timeout_, &QTimer::timeout, this,
            [this] { Finish(Claims() ? Outcome::Claimed : Outcome::NoKey); });
    timeout_.start(timeoutMs);
    // A program greets a participant once it heard it twice: two presences now, not one at
    // each tick, so that it greets at once.
    room.AnnouncePresence();
    room.AnnouncePresence();
    // The user named the participant: it is greeted now, as one heard twice would be. Its
    // program may have greeted this address within the hour (an earlier run), and then greets
    // it no more on its own; it still answers a hello.
    greetings_.ParticipantListed(address_);
    greetings_.ParticipantHeard(address_);
}

void KeyWait::Greeted(const QByteArray& address) {
    // A program that claims no key proves none; one that claims a key gets a handshake.
    if (address == address_ && !Claims()) {
        Finish(Outcome::NoKey);
    }
}

void KeyWait::TrustChanged(const QByteArray& address) {
    if (address == address_ && sealed_.TrustOf(address_)) {
        Finish(Outcome::Proven);
    }
}

bool KeyWait::Claims() const {
    const transfer::Capabilities* greeted = greetings_.Of(address_);
    return greeted != nullptr && greeted->identityKey && *greeted->identityKey != sealed_.OwnKey();
}

void KeyWait::Finish(Outcome outcome) {
    if (!done_) {
        return;
    }
    timeout_.stop();
    disconnect(&greetings_, nullptr, this, nullptr);
    disconnect(&sealed_, nullptr, this, nullptr);
    std::exchange(done_, nullptr)(outcome);
}

}  // namespace lanchat

/*
 * Keeps the capabilities each participant last greeted with and sends this program's hellos and
 * answers when the pacer says they are due, on one single-shot timer. A hello heard is recorded
 * and schedules its answer. A capabilities packet is recorded as an answer.
 */
#include "transfer/Greetings.h"

#include "chat/ChatMessage.h"

namespace lanchat::transfer {

namespace {

// The timer looks again at least this often, however far off the next greeting is.
constexpr qint64 kLongestWaitMs = 60 * 1000;

}  // namespace

Greetings::Greetings(const TChatUser& localUser, ChatEndpoint& endpoint, const Clock& clock,
                     QObject* parent)
    : QObject(parent), localUser_(localUser), endpoint_(endpoint), pacer_(clock) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &Greetings::SendDue);
}

const Capabilities* Greetings::Of(const QByteArray& address) const {
    const auto found = greeted_.constFind(address);
    return found == greeted_.constEnd() ? nullptr : &*found;
}

void Greetings::ParticipantListed(const QByteArray& address) {
    // The local address is never paced.
    if (address != localUser_.Address) {
        pacer_.Listed(address);
    }
}

void Greetings::ParticipantHeard(const QByteArray& address) {
    pacer_.Heard(address);
    Schedule();
}

void Greetings::ParticipantLeft(const QByteArray& address) {
    pacer_.Left(address);
    // A participant that leaves is forgotten, so Of returns null for it.
    greeted_.remove(address);
}

void Greetings::ExtensionPacket(const TChatMessage& message, const QByteArray& source) {
    if (message.Kind != kKindHello && message.Kind != kKindCapabilities) {
        return;
    }
    const std::optional<Capabilities> capabilities = DecodeCapabilities(message.Text);
    if (!capabilities) {
        return;
    }
    // Checked before this packet is recorded, so it reflects only hellos sent before it.
    const bool answersOurs = pacer_.HelloSentRecently(source);
    if (message.Kind == kKindHello) {
        pacer_.HelloFrom(source);
        Schedule();
    } else {
        pacer_.AnswerFrom(source);
    }
    // Replaces any earlier capabilities of the source.
    greeted_.insert(source, *capabilities);
    emit Greeted(source, message.Kind == kKindHello, answersOurs);
}

void Greetings::SendDue() {
    const QByteArray payload = EncodeCapabilities(local_);
    for (const HelloPacer::Due& due : pacer_.TakeDue()) {
        // The local address is skipped even when due.
        if (due.address != localUser_.Address) {
            const quint8 kind =
                due.greeting == HelloPacer::Greeting::Hello ? kKindHello : kKindCapabilities;
            endpoint_.Send(localUser_.BuildPacket(due.address, kind, 0, payload), due.address);
            if (kind == kKindCapabilities) {
                emit Answering(due.address);
            }
        }
    }
    Schedule();
}

void Greetings::Schedule() {
    // The timer runs only while a greeting waits; a packet's events all reach the pacer
    // before it fires, so that a hello heard in it is answered instead of crossed.
    const std::optional<qint64> next = pacer_.NextDueInMs();
    if (!next) {
        timer_.stop();
    } else if (!timer_.isActive() || timer_.remainingTime() > *next) {
        timer_.start(static_cast<int>(std::min(*next, kLongestWaitMs)));
    }
}

}  // namespace lanchat::transfer

/*
 * Decides when greetings may go. Room news (Listed, Heard, Left) and greeting news (HelloFrom,
 * AnswerFrom) put a participant's single pending greeting into one of two queues, each ordered by
 * earliest send time and then arrival order. TakeDue drains the queue of addresses that answered
 * before without limit, and the other under a sliding one-minute window. NextDueInMs tells the
 * caller when to call TakeDue again. participants_ keeps each address's last greeting times, and
 * greetings_ lets an unlisted address be dropped an hour after its last greeting.
 */
#include "transfer/HelloPacer.h"

#include <algorithm>

namespace lanchat::transfer {

namespace {

constexpr qint64 kMinuteMs = 60 * 1000;

}  // namespace

void HelloPacer::Listed(const QByteArray& address) {
    // operator[] keeps an existing entry, so a participant that leaves and comes back keeps its
    // lastGreetingMs and its hourly limit; clearing heardAgain means a second packet is needed
    // again after each listing.
    Participant& participant = participants_[address];
    participant.listed = true;
    participant.heardAgain = false;
}

void HelloPacer::Heard(const QByteArray& address) {
    const auto found = participants_.find(address);
    // Only the first packet after listing counts. Later ones return here, so there is at most one
    // chance for a hello per listing.
    if (found == participants_.end() || !found->listed || found->heardAgain) {
        return;
    }
    found->heardAgain = true;
    const qint64 now = NowMs();
    // A queued answer is left as it is. Example: greeted at t=0, relisted and heard at t=30 min;
    // 30 min < 60 min, so no hello goes, and none follows until the participant is listed again.
    if (!found->waiting &&
        (!found->lastGreetingMs || now - *found->lastGreetingMs >= kHelloIntervalMs)) {
        Wait(address, *found, Greeting::Hello, now);
    }
}

void HelloPacer::Left(const QByteArray& address) {
    const auto found = participants_.find(address);
    if (found == participants_.end()) {
        return;
    }
    // A participant that leaves loses its queued greeting.
    StopWaiting(*found);
    // Kept while a greeting within the hour forbids the next hello.
    if (found->lastGreetingMs && NowMs() - *found->lastGreetingMs < kHelloIntervalMs) {
        found->listed = false;
        found->heardAgain = false;
    } else {
        participants_.erase(found);
    }
}

void HelloPacer::HelloFrom(const QByteArray& address) {
    const auto found = participants_.find(address);
    // A repeated hello while an answer already waits queues nothing more.
    if (found == participants_.end() || !found->listed || found->waiting == Greeting::Answer) {
        return;
    }
    if (found->waiting == Greeting::Hello) {
        found->waiting = Greeting::Answer;  // in its turn: it says what the hello would
        return;
    }
    const qint64 now = NowMs();
    // An answer waits 10 s after the last greeting of either kind. Example: last greeting at
    // 100000 ms, hello heard at 104000 ms, so the turn is 110000 ms.
    Wait(address, *found, Greeting::Answer,
         found->lastGreetingMs ? std::max(now, *found->lastGreetingMs + kAnswerIntervalMs) : now);
}

bool HelloPacer::HelloSentRecently(const QByteArray& address) const {
    const auto found = participants_.constFind(address);
    return found != participants_.constEnd() && found->lastHelloMs &&
           NowMs() - *found->lastHelloMs <= kMinuteMs;
}

void HelloPacer::AnswerFrom(const QByteArray& address) {
    if (!HelloSentRecently(address)) {
        return;  // no hello of ours asked for it
    }
    // HelloSentRecently returned true, so the entry exists and found is valid.
    const auto found = participants_.find(address);
    // Once 1024 addresses are remembered, newer ones stay in the rate-limited queue; nothing here
    // removes from programs_.
    if (programs_.size() < kKnownLimit) {
        programs_.insert(address);
    }
    // It has our hello, which says what an answer would.
    if (found->waiting == Greeting::Answer) {
        StopWaiting(*found);
    }
}

void HelloPacer::Wait(const QByteArray& address, Participant& participant, Greeting greeting,
                      qint64 fromMs) {
    participant.waiting = greeting;
    // The queue is chosen when waiting starts, and StopWaiting uses waitsAsKnown to erase from the
    // same one. nextOrder_ keeps keys unique and breaks ties in arrival order.
    participant.waitsAsKnown = programs_.contains(address);
    participant.turn = {fromMs, nextOrder_++};
    (participant.waitsAsKnown ? known_ : unknown_).emplace(participant.turn, address);
}

void HelloPacer::StopWaiting(Participant& participant) {
    if (participant.waiting) {
        (participant.waitsAsKnown ? known_ : unknown_).erase(participant.turn);
        participant.waiting.reset();
    }
}

std::vector<HelloPacer::Due> HelloPacer::TakeDue() {
    const qint64 now = NowMs();
    ForgetOldGreetings(now);
    while (!unknownSentMs_.empty() && now - unknownSentMs_.front() >= kMinuteMs) {
        unknownSentMs_.pop_front();
    }
    std::vector<Due> due;
    while (!known_.empty() && known_.begin()->first.first <= now) {
        Take(known_, due);
    }
    // Example: 100 unknown greetings sent at t=0; the next waits until t=60000, when the pop above
    // clears them.
    while (!unknown_.empty() && unknown_.begin()->first.first <= now &&
           std::ssize(unknownSentMs_) < kNewAddressesPerMinute) {
        Take(unknown_, due);
        unknownSentMs_.push_back(now);
    }
    return due;
}

void HelloPacer::Take(Queue& queue, std::vector<Due>& due) {
    const qint64 now = NowMs();
    const QByteArray address = queue.begin()->second;
    queue.erase(queue.begin());
    Participant& participant = participants_[address];
    due.push_back({address, *participant.waiting});
    // Only a hello sets lastHelloMs, so AnswerFrom accepts answers only to our hellos.
    if (participant.waiting == Greeting::Hello) {
        participant.lastHelloMs = now;
    }
    participant.waiting.reset();
    participant.lastGreetingMs = now;
    greetings_.emplace_back(now, address);
}

void HelloPacer::ForgetOldGreetings(qint64 now) {
    while (!greetings_.empty() && now - greetings_.front().first >= kHelloIntervalMs) {
        const auto& [at, address] = greetings_.front();
        const auto found = participants_.find(address);
        // Only the record of the latest greeting removes an unlisted entry; an earlier record
        // finds a newer lastGreetingMs and leaves the entry alone.
        if (found != participants_.end() && !found->listed && found->lastGreetingMs == at) {
            participants_.erase(found);
        }
        greetings_.pop_front();
    }
}

std::optional<qint64> HelloPacer::NextDueInMs() const {
    std::optional<qint64> next;
    if (!known_.empty()) {
        next = known_.begin()->first.first;
    }
    if (!unknown_.empty()) {
        qint64 at = unknown_.begin()->first.first;
        if (std::ssize(unknownSentMs_) >= kNewAddressesPerMinute) {
            // With the window full, an unknown greeting cannot go before the oldest send in it is
            // a minute old.
            at = std::max(at, unknownSentMs_.front() + kMinuteMs);
        }
        next = next ? std::min(*next, at) : at;
    }
    if (!next) {
        return std::nullopt;
    }
    return std::max<qint64>(0, *next - NowMs());
}

}  // namespace lanchat::transfer

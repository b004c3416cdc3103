#pragma once

// When file transfer may greet a participant: its hello, or its answer to the participant's
// hello, is a unicast datagram to an address that anyone on the LAN can put as the source of
// a broadcast. So that a crowd of forged participants cannot make the program write to each
// of them (an ARP request for every one, a full neighbour table, and each program in the room
// reflecting the crowd), greetings are paced:
// - a hello goes to a participant heard twice: listed by one packet, then another;
// - an address gets a hello at most once an hour, and an answer at most every 10 s (a
//   program started anew there asks again no sooner than it has heard us twice);
// - addresses that never answered a hello of ours share 100 greetings a minute, in the order
//   they became due; those that did (lanchat programs met before) go at once;
// - a participant that leaves while it waits is not greeted.

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "chat/Clock.h"

namespace lanchat::transfer {

class HelloPacer {
  public:
    static constexpr int kNewAddressesPerMinute = 100;
    static constexpr qint64 kHelloIntervalMs = 60 * 60 * 1000;
    static constexpr qint64 kAnswerIntervalMs = 10 * 1000;
    // Lanchat programs remembered as such; more than a room holds, few enough to keep.
    static constexpr qsizetype kKnownLimit = 1024;

    enum class Greeting { Hello, Answer };
    struct Due {
        QByteArray address;
        Greeting greeting;
        friend bool operator==(const Due&, const Due&) = default;
    };

    explicit HelloPacer(const Clock& clock) : clock_(clock) {}

    // The room's news of a participant: its first packet, each later one, and its leaving.
    void Listed(const QByteArray& address);
    void Heard(const QByteArray& address);
    void Left(const QByteArray& address);
    // A listed participant's hello, which wants an answer, and its answer, which proves it a
    // lanchat program when a hello of ours went to it within the minute.
    void HelloFrom(const QByteArray& address);
    void AnswerFrom(const QByteArray& address);

    // Whether a hello of ours went to the address within the minute, so that what it sends now
    // may be its answer, or a hello that crossed ours.
    bool HelloSentRecently(const QByteArray& address) const;

    // The greetings that may go now, in turn; each counts as sent.
    std::vector<Due> TakeDue();
    // How long until TakeDue has more (0: now); nothing while no greeting waits.
    std::optional<qint64> NextDueInMs() const;

  private:
    // When a greeting may go, then the order it became due in.
    using Turn = std::pair<qint64, quint64>;
    using Queue = std::map<Turn, QByteArray>;

    struct Participant {
        bool listed = false;
        bool heardAgain = false;
        std::optional<qint64> lastGreetingMs;
        std::optional<qint64> lastHelloMs;
        std::optional<Greeting> waiting;
        bool waitsAsKnown = false;
        Turn turn;
    };

    qint64 NowMs() const { return clock_.Now().toMSecsSinceEpoch(); }
    void Wait(const QByteArray& address, Participant& participant, Greeting greeting,
              qint64 fromMs);
    void StopWaiting(Participant& participant);
    void Take(Queue& queue, std::vector<Due>& due);
    void ForgetOldGreetings(qint64 now);

    const Clock& clock_;
    QHash<QByteArray, Participant> participants_;
    Queue known_;
    Queue unknown_;
    quint64 nextOrder_ = 0;
    QSet<QByteArray> programs_;
    std::deque<qint64> unknownSentMs_;  // within the last minute
    // Each greeting's time and address, oldest first, to forget the address an hour later.
    std::deque<std::pair<qint64, QByteArray>> greetings_;
};

}  // namespace lanchat::transfer

#pragma once

// lanchat-peer's wait for what one participant's program says of its key, before a sealed
// private line or a safety number: greets it at once and waits a bounded time for the
// handshake that proves its key.

#include <QObject>
#include <QTimer>
#include <functional>

#include "chat/ChatRoom.h"
#include "sealedlines/SealedLines.h"
#include "transfer/Greetings.h"

namespace lanchat {

class KeyWait : public QObject {
    Q_OBJECT

  public:
    // Long enough for a program that greeted this address a moment ago (an earlier run) to
    // answer a hello again: it answers one address at most every 10 s.
    static constexpr int kGreetingWaitMs = 11 * 1000;

    enum class Outcome {
        Proven,   // its program proved a key: TrustOf has it
        Claimed,  // it greeted with a key but proved none in time
        NoKey,    // it greeted without a key, or not at all in time
    };

    // Reports to done once, from the event loop; the room must be started.
    KeyWait(ChatRoom& room, transfer::Greetings& greetings, sealedlines::SealedLines& sealed,
            const QByteArray& address, int timeoutMs, std::function<void(Outcome)> done);

  private:
    void Greeted(const QByteArray& address);
    void TrustChanged(const QByteArray& address);
    bool Claims() const;
    void Finish(Outcome outcome);

    transfer::Greetings& greetings_;
    sealedlines::SealedLines& sealed_;
    QByteArray address_;
    std::function<void(Outcome)> done_;
    QTimer timeout_;
};

}  // namespace lanchat

/*
 * Sends one private line and turns what becomes of it into the exit status, running the event loop
 * until something decides it. KeyWait first waits for the target's key; its callback sends the
 * line and takes the line id the window recorded for it. The SealedLines state signal for that id
 * then ends the run, and a single-shot timer bounds the whole wait. Every ending goes through
 * finish, so the network is stopped before the loop is left.
 */
#include "tools/peer/PrivateSay.h"

#include <QCoreApplication>

#include "tools/peer/KeyWait.h"
#include "tools/peer/TerminalText.h"

using namespace Qt::StringLiterals;

namespace lanchat {

int SayPrivately(const PeerOptions& options, ChatRoom& room, const ConsoleWindow& window,
                 transfer::Greetings& greetings, sealedlines::SealedLines& sealed) {
    const QString target = QString::fromLatin1(options.target);
    // Stops the room's network before asking the loop to exit, so every way out of this run leaves
    // the network closed.
    auto finish = [&room](int status) {
        room.StopNetwork();
        QCoreApplication::exit(status);
    };
    quint64 id = 0;           // the line's, once the courier took it
    const QObject listening;  // ends the connections with this run
    QObject::connect(&sealed, &sealedlines::SealedLines::LineStateChanged, &listening,
                     [&](quint64 changed, OwnLineState state) {
                         // Until the courier has taken the line, id is 0, so no state change can
                         // match; changes for other lines are ignored as well.
                         if (id == 0 || changed != id) {
                             return;
                         }
                         switch (state) {
                             // Sending is not an outcome; the run keeps waiting for the next
                             // state.
                             case OwnLineState::Sending:
                                 return;
                             case OwnLineState::Delivered:
                                 return finish(0);
                             case OwnLineState::Away:
                                 return finish(2);
                             case OwnLineState::Undelivered:
                                 return finish(1);
                         }
                     });
    QTimer longest;
    longest.setSingleShot(true);
    QObject::connect(&longest, &QTimer::timeout, [&] {
        PrintLine(stderr,
                  u"lanchat-peer: no receipt from %1 within %2 seconds; the line stays "
                  u"queued for your next lanchat program"_s.arg(target)
                      .arg(kSayLongestWaitMs / 1000));
        finish(2);
    });
    // Started before the key wait, so kSayLongestWaitMs covers both the greeting wait and the wait
    // for the receipt.
    longest.start(kSayLongestWaitMs);
    KeyWait wait(room, greetings, sealed, options.target, KeyWait::kGreetingWaitMs,
                 [&](KeyWait::Outcome) {
                     if (!room.SendLine(options.target, true, options.faceIndex, options.text)) {
                         return finish(1);  // the window has printed why
                     }
                     // The window's marks belong to the line it has just shown for this send; a
                     // nonzero ownLineId means the line is followed and its state signal will end
                     // the run.
                     id = window.LastMarks().ownLineId;
                     // Zero means the line went in plain and is not followed, so no receipt will
                     // come; the status is 0 after saying why.
                     if (id == 0) {
                         PrintLine(stderr,
                                   u"lanchat-peer: sent to %1 in plain: its program showed "
                                   u"no key within %2 seconds (a Windows program, one "
                                   u"whose sealed lines are off, or none there)"_s.arg(target)
                                       .arg(KeyWait::kGreetingWaitMs / 1000));
                         finish(0);
                     }
                 });
    // Returns the status that finish passed to QCoreApplication::exit.
    return QCoreApplication::exec();
}

}  // namespace lanchat

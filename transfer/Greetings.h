#pragma once

// Finds the lanchat programs among the participants: greets each (as HelloPacer allows) with a
// hello of this program's capabilities, answers theirs, and keeps what each one said while it
// is listed. File transfer and sealed private lines both build on what it learns.

#include <QHash>
#include <QObject>
#include <QTimer>

#include "chat/ChatEndpoint.h"
#include "chat/ChatUser.h"
#include "chat/Clock.h"
#include "chat/RoomExtension.h"
#include "transfer/ExtensionDatagrams.h"
#include "transfer/HelloPacer.h"

namespace lanchat::transfer {

class Greetings : public QObject, public RoomExtension {
    Q_OBJECT

  public:
    Greetings(const TChatUser& localUser, ChatEndpoint& endpoint, const Clock& clock,
              QObject* parent = nullptr);

    // What the next greetings tell: the port offers are served from, the identity key.
    void SetPort(quint16 port) { local_.port = port; }
    void SetIdentityKey(const IdentityKey& key) { local_.identityKey = key; }

    // What the participant's program said in its last hello or answer; nothing for a
    // participant that said none since it was listed.
    const Capabilities* Of(const QByteArray& address) const;

    void ParticipantListed(const QByteArray& address) override;
    void ParticipantHeard(const QByteArray& address) override;
    void ParticipantLeft(const QByteArray& address) override;
    void ExtensionPacket(const TChatMessage& message, const QByteArray& source) override;

  signals:
    // An answer goes to the participant's hello now, paced as every greeting is.
    void Answering(const QByteArray& address);
    // A hello (or else an answer) arrived from the participant; Of has what it said.
    // answersOurs: it answers a hello of ours (or crossed one), so greeting it back costs
    // nothing more than the paced hello did.
    void Greeted(const QByteArray& address, bool hello, bool answersOurs);

  private:
    // Sends the greetings the pacer lets go, and sets the timer for the next.
    void SendDue();
    void Schedule();

    const TChatUser& localUser_;
    ChatEndpoint& endpoint_;
    Capabilities local_;
    HelloPacer pacer_;
    QTimer timer_;
    QHash<QByteArray, Capabilities> greeted_;
};

}  // namespace lanchat::transfer

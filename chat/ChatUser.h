#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <optional>

#include "chat/Clock.h"

class QRandomGenerator;

namespace lanchat {

class TChatMessage;

// The machine's names that the local user's defaults come from; absent when the
// system could not tell.
struct MachineNames {
    std::optional<QString> ComputerName;
    std::optional<QString> UserName;

    // The host name and the effective user's login name.
    static MachineNames Query();
};

// One participant: the local user, or a peer known from its packets.
class TChatUser {
  public:
    static constexpr int kComputerNameLimit = 15;
    static constexpr int kUserNameLimit = 256;
    static constexpr int kAvatarCount = 85;

    // The local user's defaults: Nickname is the computer name, MachineId is
    // "computer\user", and the avatar is drawn from all but the last one.
    TChatUser(const MachineNames& names, QRandomGenerator& random, const Clock& clock);

    // A peer, from the first packet that came from its address.
    TChatUser(QByteArray address, const TChatMessage& first, const Clock& clock);

    // Takes the sender's profile from a message, unchecked, and stamps LastSeen.
    // Address and Blocked stay as they are.
    void UpdateFrom(const TChatMessage& message);

    // True once more than the given number of seconds have passed since LastSeen.
    bool IsExpired(int seconds) const;

    // The complete datagram carrying this participant's profile.
    QByteArray BuildPacket(QByteArrayView target, quint8 kind, qint32 faceIndex,
                           QByteArrayView text) const;

    QDateTime LastSeen;
    QByteArray Address;
    QByteArray Nickname;
    QByteArray MachineId;
    QByteArray Comment;
    qint32 IconIndex = 0;
    bool Blocked = false;

  private:
    const Clock* clock_;
};

}  // namespace lanchat

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

namespace lanchat {

// One decoded chat datagram. Values come from the network unchecked.
class TChatMessage {
  public:
    // Fills every field from a datagram and returns true when it is a well-formed chat
    // packet; returns false otherwise and leaves the message as it was. Reads only
    // inside the datagram and allocates no more than it holds.
    bool ReadPacket(QByteArrayView datagram);

    quint8 Kind = 0;
    QByteArray Nickname;
    QByteArray MachineId;
    QByteArray Comment;
    qint32 IconIndex = 0;
    QByteArray Target;
    qint32 FaceIndex = 0;
    QByteArray Text;
};

}  // namespace lanchat

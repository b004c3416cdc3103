#pragma once

// A capability beyond the room's own packets (such as file transfer) learns through this of
// participants as they are listed and leave, and receives the packets of kinds the room
// leaves unused, from participants who are not blocked.

#include <QByteArray>

#include "chat/ChatMessage.h"
#include "chat/RoomListener.h"

namespace lanchat {

class RoomExtension : public RoomListener {
  public:
    virtual ~RoomExtension() = default;
    virtual void ParticipantListed(const QByteArray& address) = 0;
    // Every later packet from a listed participant, blocked or not.
    virtual void ParticipantHeard(const QByteArray& /*address*/) {}
    virtual void ParticipantLeft(const QByteArray& address) = 0;
    // The sender is listed (the packet has refreshed its entry) and not blocked.
    virtual void ExtensionPacket(const TChatMessage& message, const QByteArray& source) = 0;
};

}  // namespace lanchat

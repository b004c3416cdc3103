#pragma once

// Where the room hands the private lines the local user writes, and asks about the plain ones
// that arrive: a capability that carries private lines its own way (sealed, with receipts) takes
// those it can, and tells which plain ones cannot be what they claim.

#include <QByteArray>
#include <QString>

#include "chat/ChatMessage.h"

namespace lanchat {

// Where one of the local user's carried lines stands.
enum class OwnLineState : quint8 {
    Sending,
    Delivered,    // shown to its receiver
    Away,         // kept until the receiver is back
    Undelivered,  // given up; a reason says why
};

struct CourierAnswer {
    enum class Route : quint8 {
        Plain,    // not for the courier: the room sends it as ever
        Carried,  // taken; its states follow under id
        Refused,  // neither carried nor to be sent in plain; refusal says why
    };
    Route route = Route::Plain;
    quint64 id = 0;
    QString refusal = {};
};

class PrivateCourier {
  public:
    virtual ~PrivateCourier() = default;

    virtual CourierAnswer TakePrivateLine(const QByteArray& target, qint32 faceIndex,
                                          const QByteArray& text) = 0;
    // A plain private line arrived from source: whether it should be shown as suspect.
    virtual bool IsSuspect(const TChatMessage& message, const QByteArray& source) = 0;
};

}  // namespace lanchat

#pragma once

// Peers and pictures for the participant list and peer dialog tests.

#include <QImage>
#include <QPainter>
#include <memory>
#include <string_view>

#include "chat/ChatMessage.h"
#include "chat/Cp936Text.h"
#include "chat/PeerTable.h"
#include "resources/PictureTables.h"
#include "support/FakeClock.h"

namespace lanchat::testing {

inline const PictureTables& LoadedPictures() {
    static const PictureTables pictures;
    return pictures;
}

// Appends a participant as the chat room would from its first packet.
inline TChatUser& AddPeer(PeerTable& peers, const Clock& clock, const QByteArray& address,
                          std::u8string_view nickname, const QByteArray& machineId,
                          qint32 iconIndex) {
    TChatMessage first;
    first.Nickname = Cp936FromUtf8(nickname);
    first.MachineId = machineId;
    first.IconIndex = iconIndex;
    return peers.RecordAt(
        peers.Append(address, std::make_unique<TChatUser>(address, first, clock)));
}

// A picture as it looks drawn over a plain background.
inline QImage OverBackground(const QImage& picture, QRgb background) {
    QImage result(picture.size(), QImage::Format_RGB32);
    result.fill(background);
    QPainter painter(&result);
    painter.drawImage(0, 0, picture);
    return result;
}

}  // namespace lanchat::testing

#pragma once

// Peers and pictures for the participant list and peer dialog tests.

#include <QImage>
#include <QPainter>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "chat/ChatMessage.h"
#include "chat/Cp936Text.h"
#include "chat/PeerTable.h"
#include "resources/PictureTables.h"
#include "support/FakeClock.h"
#include "ui/main/PeerTrustSource.h"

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

// Keys by address, as the sealed lines would tell them; records what the windows ask of them.
class FakeTrust final : public PeerTrustSource {
  public:
    std::optional<ShownTrust> TrustOf(const QByteArray& address) override {
        const auto found = keys.find(address);
        return found == keys.end() ? std::nullopt : std::optional(found->second);
    }
    KeyMark MarkOf(const QByteArray& address) const override {
        const auto found = keys.find(address);
        if (found == keys.end()) {
            return KeyMark::None;
        }
        return found->second.changed   ? KeyMark::Changed
               : found->second.checked ? KeyMark::Checked
                                       : KeyMark::None;
    }
    bool MarkChecked(const QByteArray& address, bool checked) override {
        calls.push_back((checked ? "checked " : "unchecked ") + address);
        keys[address].checked = checked;
        return true;
    }
    bool AcceptNewKey(const QByteArray& address) override {
        calls.push_back("accepted " + address);
        keys[address].changed = false;
        keys[address].held = false;
        return true;
    }

    std::map<QByteArray, ShownTrust> keys;
    std::vector<QByteArray> calls;
};

}  // namespace lanchat::testing

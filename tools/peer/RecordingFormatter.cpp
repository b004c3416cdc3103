#include "tools/peer/RecordingFormatter.h"

#include "chat/ChatPacket.h"

namespace lanchat {

RecordingFormatter::RecordingFormatter(const LineFormatter& formatter, const PeerTable& peers,
                                       const TChatUser& localUser, const Clock& clock)
    : formatter_(formatter), peers_(peers), localUser_(localUser), clock_(clock) {}

QByteArray RecordingFormatter::FormatChatLine(const QByteArray& sender, const QByteArray& target,
                                              bool isPrivate, const QByteArray& text) const {
    // A private line aimed at everyone goes out as a public one.
    lastLine_ = {
        clock_.Now(), sender, NicknameOf(sender), target, isPrivate && target != BroadcastAddress,
        text};
    return formatter_.FormatChatLine(sender, target, isPrivate, text);
}

QByteArray RecordingFormatter::NicknameOf(const QByteArray& sender) const {
    if (sender == localUser_.Address) {
        return localUser_.Nickname;
    }
    const int index = peers_.IndexOf(sender);
    // Only an index of 1 or more yields a nickname; any lower index gives an empty one.
    return index >= 1 ? peers_.RecordAt(index).Nickname : QByteArray();
}

}  // namespace lanchat

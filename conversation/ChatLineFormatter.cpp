/*
 * Builds the lines shown for chat messages as CP936 bytes. Names come from the peer table: entry 0
 * reads as the everyone word, an unknown address shows itself if it is dotted IPv4 and "?"
 * otherwise, and a known peer shows its nickname. FormatChatLine picks one of three shapes. Text
 * starting with '/' that a catalogue knows becomes an action line. A message with no sender sent
 * to the broadcast address becomes a system message. Anything else becomes a head of the form
 * time, sender, target and "says", followed by the text. In every shape, '\r' separates the head
 * from the body.
 */
#include "conversation/ChatLineFormatter.h"

#include <algorithm>

#include "chat/ChatPacket.h"
#include "chat/Cp936Text.h"
#include "chat/ShownName.h"

namespace lanchat {

namespace {

// The program's own words, converted once.
struct Words {
    QByteArray everyone = Cp936FromUtf8(u8"所有人");
    QByteArray me = Cp936FromUtf8(u8"我");
    QByteArray myself = Cp936FromUtf8(u8"自己");
    QByteArray to = Cp936FromUtf8(u8" 对 ");
    QByteArray says = Cp936FromUtf8(u8"说:");
    QByteArray quietly = Cp936FromUtf8(u8"悄悄");
    QByteArray systemHead = Cp936FromUtf8(u8"☆★☆ 系统消息 ☆★☆");
    QByteArray placeholder = Cp936FromUtf8(u8"[$对象$]");
    // Stands for a target that is no address: it must not read as any word of a head.
    QByteArray unknown = "?";
};

// Built on the first call and kept for the program's lifetime.
const Words& Word() {
    static const Words words;
    return words;
}

// Four decimal parts of 0 to 255, each of one to three digits, and nothing else.
bool IsDottedIpv4(const QByteArray& text) {
    const QList<QByteArray> parts = text.split('.');
    if (parts.size() != 4) {
        return false;
    }
    for (const QByteArray& part : parts) {
        const bool digits =
            !part.isEmpty() && part.size() <= 3 &&
            std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (!digits || part.toInt() > 255) {
            return false;
        }
    }
    return true;
}

}  // namespace

ChatLineFormatter::ChatLineFormatter(const PeerTable& peers, const TChatUser& localUser,
                                     const EmoteCatalogue& soloEmotes,
                                     const EmoteCatalogue& targetedEmotes, const Clock& clock)
    : peers_(peers),
      localUser_(localUser),
      soloEmotes_(soloEmotes),
      targetedEmotes_(targetedEmotes),
      clock_(clock) {}

QByteArray ChatLineFormatter::ParticipantName(const QByteArray& address, bool withAddress) const {
    const int index = peers_.IndexOf(address);
    // Entry 0 always reads as the everyone word, whatever record it holds.
    if (index == 0) {
        return Word().everyone;
    }
    if (index < 0) {
        return IsDottedIpv4(address) ? address : Word().unknown;
    }
    const QByteArray nickname = ShownName(peers_.RecordAt(index).Nickname);
    return withAddress ? nickname + '[' + address + ']' : nickname;
}

QByteArray ChatLineFormatter::SenderLabel(const QByteArray& sender) const {
    // The local user's own address shows as the "me" word instead of a name.
    return sender == localUser_.Address ? Word().me : ParticipantName(sender, true);
}

QByteArray ChatLineFormatter::TargetLabel(const QByteArray& sender,
                                          const QByteArray& target) const {
    if (target == localUser_.Address) {
        // A message from the local user to the local user names the target with the "myself" word;
        // from anyone else it uses the "me" word.
        return sender == target ? Word().myself : Word().me;
    }
    return ParticipantName(target, true);
}

QByteArray ChatLineFormatter::BracketedName(const QByteArray& address) const {
    return '[' + ParticipantName(address, false) + ']';
}

std::optional<QByteArray> ChatLineFormatter::ExpandEmote(const QByteArray& sender,
                                                         const QByteArray& target,
                                                         const QByteArray& text) const {
    if (!text.startsWith('/')) {
        return std::nullopt;
    }
    // A message to the broadcast address or to the sender itself uses the solo catalogue and has
    // no placeholder to fill.
    const bool solo = target == BroadcastAddress || target == sender;
    const std::optional<QByteArray> sentence = (solo ? soloEmotes_ : targetedEmotes_).Find(text);
    if (!sentence) {
        return std::nullopt;
    }
    QByteArray action = *sentence;
    if (!solo) {
        // Left to right over the sentence as stored; an inserted name is never searched.
        action.replace(Word().placeholder, BracketedName(target));
    }
    // The sender's name goes in brackets without its address, ahead of the action sentence.
    return BracketedName(sender) + action;
}

QByteArray ChatLineFormatter::FormatChatLine(const QByteArray& sender, const QByteArray& target,
                                             bool isPrivate, const QByteArray& text) const {
    // The time comes from the injected clock; its digits and colons are unchanged by the Latin-1
    // conversion.
    const QByteArray time = clock_.Now().toString(QStringLiteral("hh:mm:ss")).toLatin1();
    if (const std::optional<QByteArray> action = ExpandEmote(sender, target, text)) {
        return time + ' ' + SenderLabel(sender) + " >>> " + TargetLabel(sender, target) + '\r' +
               *action;
    }
    // A system message carries no time or sender, only its fixed head.
    if (sender.isEmpty() && target == BroadcastAddress) {
        return Word().systemHead + '\r' + text;
    }
    // The "quietly" word appears only on a private message to one target. A private message to the
    // broadcast address reads like an ordinary one.
    const bool quietly = isPrivate && target != BroadcastAddress;
    return time + ' ' + SenderLabel(sender) + Word().to + TargetLabel(sender, target) + ' ' +
           (quietly ? Word().quietly : QByteArray()) + Word().says + '\r' + text;
}

}  // namespace lanchat

#pragma once

// Turns one line of conversation into what a pane shows: a head with the local time and
// who speaks to whom, a carriage return, and the body, with emotes expanded.

#include "chat/ChatRoomWindow.h"
#include "chat/ChatUser.h"
#include "chat/Clock.h"
#include "chat/PeerTable.h"
#include "conversation/EmoteCatalogue.h"

namespace lanchat {

class ChatLineFormatter final : public LineFormatter {
  public:
    ChatLineFormatter(const PeerTable& peers, const TChatUser& localUser,
                      const EmoteCatalogue& soloEmotes, const EmoteCatalogue& targetedEmotes,
                      const Clock& clock);

    QByteArray FormatChatLine(const QByteArray& sender, const QByteArray& target, bool isPrivate,
                              const QByteArray& text) const override;

    // "所有人" for everyone, the shown nickname of a participant (with "[address]" when
    // asked), the bare address of someone not in the list, or "?" for a text that is no
    // address: a target is free text from the network.
    QByteArray ParticipantName(const QByteArray& address, bool withAddress) const;
    // "我" for the local user.
    QByteArray SenderLabel(const QByteArray& sender) const;
    // "我", or "自己" when the local user speaks to themselves.
    QByteArray TargetLabel(const QByteArray& sender, const QByteArray& target) const;

  private:
    QByteArray BracketedName(const QByteArray& address) const;
    // The action sentence for an emote text, or nothing when the text names no row.
    std::optional<QByteArray> ExpandEmote(const QByteArray& sender, const QByteArray& target,
                                          const QByteArray& text) const;

    const PeerTable& peers_;
    const TChatUser& localUser_;
    const EmoteCatalogue& soloEmotes_;
    const EmoteCatalogue& targetedEmotes_;
    const Clock& clock_;
};

}  // namespace lanchat

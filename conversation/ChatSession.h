#pragma once

// The chat without its windows: the endpoint, the participant table, the emote catalogues,
// the formatter of pane lines and the room. The program builds one and hands it to the main
// window, the history and the transfers; tests drive it with a fake endpoint.

#include <memory>

#include "chat/ChatEndpoint.h"
#include "chat/ChatRoom.h"
#include "chat/ChatUser.h"
#include "chat/Clock.h"
#include "chat/PeerTable.h"
#include "conversation/ChatLineFormatter.h"
#include "conversation/EmoteCatalogue.h"

namespace lanchat {

class ChatSession {
  public:
    ChatSession(TChatUser& localUser, const Clock& clock, std::unique_ptr<ChatEndpoint> endpoint);
    ChatSession(const ChatSession&) = delete;
    ChatSession& operator=(const ChatSession&) = delete;

    TChatUser& LocalUser() const { return localUser_; }
    const Clock& SessionClock() const { return clock_; }
    ChatEndpoint& Endpoint() const { return *endpoint_; }
    PeerTable& Peers() { return peers_; }
    const PeerTable& Peers() const { return peers_; }
    const EmoteCatalogue& SoloEmotes() const { return soloEmotes_; }
    const EmoteCatalogue& TargetedEmotes() const { return targetedEmotes_; }
    const ChatLineFormatter& Formatter() const { return formatter_; }
    ChatRoom& Room() { return room_; }

  private:
    TChatUser& localUser_;
    const Clock& clock_;
    std::unique_ptr<ChatEndpoint> endpoint_;
    PeerTable peers_;
    const EmoteCatalogue soloEmotes_;
    const EmoteCatalogue targetedEmotes_;
    const ChatLineFormatter formatter_;
    ChatRoom room_;
};

}  // namespace lanchat

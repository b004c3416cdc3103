#pragma once

// lanchat-peer's sealed private lines: on when the user's trust files can be used, shared with
// the desktop program and every other lanchat-peer of the user.

#include <cstdio>
#include <memory>

#include "chat/ChatRoom.h"
#include "common/XdgFolders.h"
#include "sealedlines/SealedLines.h"

namespace lanchat {

// SealedLines hooked into the room, or null when the trust files cannot be used: then err says
// why and the room sends every line in plain. A key made now is told on err too.
std::unique_ptr<sealedlines::SealedLines> OpenSealedLines(
    const XdgFolders& folders, ChatRoom& room, const TChatUser& localUser, const PeerTable& peers,
    ChatEndpoint& endpoint, transfer::Greetings& greetings, const Clock& clock, std::FILE* err);

}  // namespace lanchat

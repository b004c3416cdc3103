/*
 * Builds a chat session: both emote catalogues come from built-in resources, and the formatter and
 * the room get references to the session's own members.
 */
#include "conversation/ChatSession.h"

namespace lanchat {

// Members start in declaration order, so every part the formatter and room refer to is built
// before them.
ChatSession::ChatSession(TChatUser& localUser, const Clock& clock,
                         std::unique_ptr<ChatEndpoint> endpoint)
    : localUser_(localUser),
      clock_(clock),
      endpoint_(std::move(endpoint)),
      soloEmotes_(EmoteCatalogue::LoadBuiltin(EmoteCatalogue::kSoloEmotes)),
      targetedEmotes_(EmoteCatalogue::LoadBuiltin(EmoteCatalogue::kTargetedEmotes)),
      formatter_(peers_, localUser_, soloEmotes_, targetedEmotes_, clock_),
      room_(localUser_, peers_, *endpoint_, formatter_, clock_) {}

}  // namespace lanchat

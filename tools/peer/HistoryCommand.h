#pragma once

// lanchat-peer and the history store: printing what was kept, and keeping what is shown.

#include <cstdio>
#include <memory>

#include "chat/Clock.h"
#include "history/HistoryRecorder.h"
#include "tools/peer/PeerOptions.h"

namespace lanchat {

// lanchat-peer history: the lines the options ask for, oldest first, each printed as chat
// mode prints it, sealed or suspect marks and all (or as JSON), once, in the for-me pane when
// it was shown there. Returns the exit status: 1 when the history could not be read (the
// reason goes to standard error).
int PrintHistory(const PeerOptions& options, std::FILE* out);

// --history: a recorder on the user's history file, or null when it cannot be used. Every
// problem goes to standard error; the chat goes on without history.
std::unique_ptr<HistoryRecorder> OpenHistoryRecorder(const QByteArray& localAddress,
                                                     const Clock& clock);

}  // namespace lanchat

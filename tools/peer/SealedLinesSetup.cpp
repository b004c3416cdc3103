/*
 * Opens the user's trust files and builds SealedLines from the parts they give; when no parts come
 * back, it prints the failure on err and returns null. A key created by this open is reported on
 * err before SealedLines is built.
 */
#include "tools/peer/SealedLinesSetup.h"

#include "tools/peer/IdentityCommand.h"
#include "tools/peer/TerminalText.h"

using namespace Qt::StringLiterals;

namespace lanchat {

std::unique_ptr<sealedlines::SealedLines> OpenSealedLines(
    const XdgFolders& folders, ChatRoom& room, const TChatUser& localUser, const PeerTable& peers,
    ChatEndpoint& endpoint, transfer::Greetings& greetings, const Clock& clock, std::FILE* err) {
    sealedlines::OpenedTrust opened = sealedlines::OpenTrust(folders);
    if (!opened.parts) {
        PrintLine(err, u"lanchat-peer: sealed private lines are off: "_s +
                           TrustFailureText(opened.failure));
        return nullptr;
    }
    if (opened.keyMadeNow) {
        PrintLine(err, u"lanchat-peer: made a new identity key in "_s + folders.IdentityKeyFile());
    }
    // The opened parts are moved into SealedLines, which holds them from here on.
    return std::make_unique<sealedlines::SealedLines>(room, localUser, peers, endpoint, greetings,
                                                      clock, std::move(*opened.parts));
}

}  // namespace lanchat

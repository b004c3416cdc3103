/*
 * Opens the trust files and, when that succeeds, builds the sealed lines over the session's room,
 * peers and clock, wraps them in a trust source that is added to the room as an extension, and
 * gives that source to the participant list. When opening fails only the note is set, so Trust and
 * Channel return null.
 */
#include "ui/trust/DesktopSealedLines.h"

#include "conversation/ChatSession.h"
#include "sealedlines/SealedLines.h"
#include "ui/main/MainWindow.h"
#include "ui/main/ParticipantList.h"
#include "ui/trust/SealedLinesTrust.h"
#include "ui/trust/TrustFailureWords.h"

using namespace Qt::StringLiterals;

namespace lanchat {

DesktopSealedLines::DesktopSealedLines(ChatSession& session, transfer::Greetings& greetings,
                                       TfrmMain& main, const XdgFolders& folders) {
    sealedlines::OpenedTrust opened = sealedlines::OpenTrust(folders);
    if (!opened.parts) {
        note_ = u"私聊不加密：%1。"_s.arg(TrustFailureWords(opened.failure));
        return;
    }
    lines_ = std::make_unique<sealedlines::SealedLines>(
        session.Room(), session.LocalUser(), session.Peers(), session.Endpoint(), greetings,
        session.SessionClock(), std::move(*opened.parts));
    trust_ = std::make_unique<SealedLinesTrust>(*lines_);
    session.Room().AddExtension(*trust_);
    ParticipantList* list = main.UserList();
    list->SetTrustSource(trust_.get());
    // Each change of marks makes the list recheck trust; Qt drops this connection when either
    // object is destroyed.
    QObject::connect(trust_.get(), &SealedLinesTrust::MarksChanged, list,
                     &ParticipantList::TrustChanged);
}

DesktopSealedLines::~DesktopSealedLines() = default;

PeerTrustSource* DesktopSealedLines::Trust() {
    return trust_.get();
}

transfer::SealedChannel* DesktopSealedLines::Channel() {
    return lines_.get();
}

}  // namespace lanchat

/*
 * Adapts the sealed lines to the peer dialog and the participant list. Dialog questions and key
 * decisions pass straight through to the sealed lines, while the list's marks are cached by
 * address. Each TrustChanged from the sealed lines refreshes one entry, and a participant being
 * listed or leaving drops its entry; both paths emit MarksChanged.
 */
#include "ui/trust/SealedLinesTrust.h"

#include "sealedlines/SealedLines.h"

namespace lanchat {

namespace {

KeyMark MarkFor(const std::optional<sealedlines::PeerTrust>& trust) {
    if (!trust) {
        return KeyMark::None;
    }
    // A changed key outranks a checked one: changed and checked gives Changed, checked alone gives
    // Checked, and neither gives None.
    return trust->changed ? KeyMark::Changed : trust->checked ? KeyMark::Checked : KeyMark::None;
}

}  // namespace

SealedLinesTrust::SealedLinesTrust(sealedlines::SealedLines& lines, QObject* parent)
    : QObject(parent), lines_(lines) {
    connect(&lines_, &sealedlines::SealedLines::TrustChanged, this, &SealedLinesTrust::Refresh);
}

std::optional<ShownTrust> SealedLinesTrust::TrustOf(const QByteArray& address) {
    const std::optional<sealedlines::PeerTrust> trust = lines_.TrustOf(address);
    if (!trust) {
        return std::nullopt;
    }
    return ShownTrust{.safetyNumber = trust->safetyNumber,
                      .checked = trust->checked,
                      .changed = trust->changed,
                      .held = trust->held};
}

KeyMark SealedLinesTrust::MarkOf(const QByteArray& address) const {
    return marks_.value(address, KeyMark::None);
}

bool SealedLinesTrust::MarkChecked(const QByteArray& address, bool checked) {
    return lines_.MarkChecked(address, checked);
}

bool SealedLinesTrust::AcceptNewKey(const QByteArray& address) {
    return lines_.AcceptNewKey(address);
}

void SealedLinesTrust::ParticipantListed(const QByteArray& address) {
    Forget(address);
}

void SealedLinesTrust::ParticipantLeft(const QByteArray& address) {
    Forget(address);
}

void SealedLinesTrust::ExtensionPacket(const TChatMessage& /*message*/,
                                       const QByteArray& /*source*/) {}

void SealedLinesTrust::Refresh(const QByteArray& address) {
    const KeyMark mark = MarkFor(lines_.TrustOf(address));
    // None is removed rather than stored, so the hash holds only marked addresses and MarkOf's
    // default covers the rest.
    if (mark == KeyMark::None) {
        marks_.remove(address);
    } else {
        marks_.insert(address, mark);
    }
    emit MarksChanged();
}

void SealedLinesTrust::Forget(const QByteArray& address) {
    // Emits only when a mark was actually held, so unmarked participants coming and going cause no
    // redraw.
    if (marks_.remove(address) > 0) {
        emit MarksChanged();
    }
}

}  // namespace lanchat

#pragma once

// What the windows show of a participant's key, and what the user may do about it: the
// participant list marks each participant, the peer dialog shows the safety number. The
// sealed private lines stand behind it in the program; tests stand in for them.

#include <QByteArray>
#include <QString>
#include <optional>

namespace lanchat {

// A participant whose program proved a key in this run.
struct ShownTrust {
    // The 60 digits both sides show, in groups of five.
    QString safetyNumber = {};
    // The user compared the safety number and said so.
    bool checked = false;
    // The participant showed another key than the one pinned to it; not accepted yet.
    bool changed = false;
    // When changed: the old key had been checked, so no private line goes out until accepted.
    bool held = false;
};

// How the participant list marks a participant.
enum class KeyMark : quint8 { None, Checked, Changed };

class PeerTrustSource {
  public:
    // Nothing for a participant whose lines are not sealed.
    virtual std::optional<ShownTrust> TrustOf(const QByteArray& address) = 0;
    // Cheap enough to ask for every row the list draws.
    virtual KeyMark MarkOf(const QByteArray& address) const = 0;
    // Each returns whether it took effect.
    virtual bool MarkChecked(const QByteArray& address, bool checked) = 0;
    virtual bool AcceptNewKey(const QByteArray& address) = 0;

  protected:
    ~PeerTrustSource() = default;
};

}  // namespace lanchat

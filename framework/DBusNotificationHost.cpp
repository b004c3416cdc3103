/*
 * Sends desktop notifications over D-Bus without blocking, and remembers per key the id the
 * service answered, so a later text for that key replaces the one shown. While a key's call is
 * unanswered, Notify stores its text in waiting_, keeping only the newest. The reply handler
 * records the id, then sends that stored text. The service's signals forward default activations
 * of our ids and forget closed ones.
 */
#include "framework/DBusNotificationHost.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

using namespace Qt::StringLiterals;

namespace lanchat {

namespace {

const QString kService = u"org.freedesktop.Notifications"_s;
const QString kPath = u"/org/freedesktop/Notifications"_s;
const QString kInterface = u"org.freedesktop.Notifications"_s;
const QString kDefaultAction = u"default"_s;

}  // namespace

DBusNotificationHost::DBusNotificationHost(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), bus_(bus) {
    bus_.connect(kService, kPath, kInterface, u"ActionInvoked"_s, this,
                 SLOT(ActionInvoked(uint, QString)));
    bus_.connect(kService, kPath, kInterface, u"NotificationClosed"_s, this,
                 SLOT(NotificationClosed(uint, uint)));
}

void DBusNotificationHost::Notify(const QString& key, const QString& summary, const QString& body) {
    const auto waiting = waiting_.find(key);
    if (waiting != waiting_.end()) {
        *waiting = Text{summary, body};
    } else {
        Send(key, {summary, body});
    }
}

void DBusNotificationHost::Send(const QString& key, const Text& text) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, u"Notify"_s);
    // The body may carry the service's markup, so text from the network is escaped; the
    // summary is plain text by definition.
    call << u"lanchat"_s << idOfKey_.value(key, 0u) << u"lanchat"_s << text.summary
         << text.body.toHtmlEscaped() << QStringList{kDefaultAction, u"打开"_s}
         << QVariantMap{{u"category"_s, u"im.received"_s}, {u"desktop-entry"_s, u"lanchat"_s}}
         << qint32{-1};
    // Set before the call goes out, so a Notify that arrives before the answer is held instead of
    // opening a second notification.
    waiting_.insert(key, std::nullopt);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, key](QDBusPendingCallWatcher* finished) {
                const QDBusPendingReply<uint> reply = *finished;
                if (reply.isValid()) {
                    idOfKey_.insert(key, reply.value());
                }
                finished->deleteLater();
                // take also ends the wait; a held text is sent as a new call, which then waits in
                // turn.
                if (const std::optional<Text> newer = waiting_.take(key)) {
                    Send(key, *newer);
                }
            });
}

void DBusNotificationHost::ActionInvoked(uint id, const QString& action) {
    const bool ours = std::find(idOfKey_.cbegin(), idOfKey_.cend(), id) != idOfKey_.cend();
    if (ours && action == kDefaultAction && onActivated) {
        onActivated();
    }
}

void DBusNotificationHost::NotificationClosed(uint id, uint) {
    idOfKey_.removeIf([id](const auto& entry) { return entry.value() == id; });
}

}  // namespace lanchat

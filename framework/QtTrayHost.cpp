/*
 * Shows the tray icon through QSystemTrayIcon and turns its activations into onRestore calls. The
 * constructor connects the activation signal, then asks the session bus, without waiting, whether
 * a StatusNotifierItem host is registered. Until that answer arrives, protocol_ stays XEmbed, so
 * only a double click restores the window.
 */
#include "framework/QtTrayHost.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

using namespace Qt::StringLiterals;

namespace lanchat {

QtTrayHost::QtTrayHost() {
    QObject::connect(&icon_, &QSystemTrayIcon::activated,
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         if (AsksForWindow(reason, protocol_) && onRestore) {
                             onRestore();
                         }
                     });
    LearnProtocol();
}

bool QtTrayHost::AsksForWindow(QSystemTrayIcon::ActivationReason reason, TrayProtocol protocol) {
    switch (reason) {
        case QSystemTrayIcon::DoubleClick:
            return true;
        case QSystemTrayIcon::Trigger:
            return protocol == TrayProtocol::StatusNotifierItem;
        default:
            return false;
    }
}

void QtTrayHost::LearnProtocol() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    const QString watcher = u"org.kde.StatusNotifierWatcher"_s;
    QDBusMessage question = QDBusMessage::createMethodCall(
        watcher, u"/StatusNotifierWatcher"_s, u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    question << watcher << u"IsStatusNotifierHostRegistered"_s;
    // The watcher is parented to icon_, so it is deleted with the host if no answer comes; when an
    // answer does come, the lambda deletes it.
    auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(question), &icon_);
    QObject::connect(pending, &QDBusPendingCallWatcher::finished,
                     [this](QDBusPendingCallWatcher* answer) {
                         const QDBusPendingReply<QDBusVariant> reply = *answer;
                         // A bus error, an absent watcher service or a false value all leave
                         // protocol_ as XEmbed.
                         if (!reply.isError() && reply.value().variant().toBool()) {
                             protocol_ = TrayProtocol::StatusNotifierItem;
                         }
                         answer->deleteLater();
                     });
}

bool QtTrayHost::Show(const QIcon& icon, const QString& tip) {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        return false;
    }
    icon_.setIcon(icon);
    icon_.setToolTip(tip);
    icon_.show();
    // Reports whether the icon actually became visible, not merely that show was called.
    return icon_.isVisible();
}

bool QtTrayHost::Hide() {
    icon_.hide();
    return true;
}

void QtTrayHost::SetIcon(const QIcon& icon) {
    icon_.setIcon(icon);
}

}  // namespace lanchat

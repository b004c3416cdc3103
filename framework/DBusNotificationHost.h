#pragma once

// Notifications through the desktop's notification service (org.freedesktop.Notifications on
// the session bus). Every call is asynchronous: a service that is missing or never answers
// costs nothing on screen and holds nothing up. While a key's call waits for its answer, its
// newer text waits too, to replace the notification the answer numbers rather than open
// another beside it.

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <optional>

#include "framework/DesktopHosts.h"

namespace lanchat {

class DBusNotificationHost final : public QObject, public NotificationHost {
    Q_OBJECT

  public:
    explicit DBusNotificationHost(const QDBusConnection& bus = QDBusConnection::sessionBus(),
                                  QObject* parent = nullptr);

    void Notify(const QString& key, const QString& summary, const QString& body) override;

  private slots:
    void ActionInvoked(uint id, const QString& action);
    void NotificationClosed(uint id, uint reason);

  private:
    struct Text {
        QString summary;
        QString body;
    };
    void Send(const QString& key, const Text& text);

    QDBusConnection bus_;
    // The service's number for the notification each key shows now.
    QHash<QString, uint> idOfKey_;
    // The keys whose call waits for its answer, with the newest text that came meanwhile.
    QHash<QString, std::optional<Text>> waiting_;
};

}  // namespace lanchat

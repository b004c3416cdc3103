// A stand-in StatusNotifierItem host on a private session bus, as KDE Plasma and GNOME's
// AppIndicator extension provide: it owns the watcher's name, says a host is there, takes
// the icons' registrations, and activates an icon as those hosts do on a click. It reports
// on standard output ("ready", "registered SERVICE") and takes "activate" and "quit" on
// standard input.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include "StandInCommands.h"

using namespace Qt::StringLiterals;
using lanchat::testing::Report;
using lanchat::testing::ServeOnSessionBus;
using lanchat::testing::TakeCommands;

namespace {

class Watcher final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ IsStatusNotifierHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ ProtocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ RegisteredStatusNotifierItems)

  public:
    bool IsStatusNotifierHostRegistered() const { return true; }
    int ProtocolVersion() const { return 0; }
    QStringList RegisteredStatusNotifierItems() const { return items_; }

  public slots:
    void RegisterStatusNotifierItem(const QString& service) {
        items_.append(service);
        Report(u"registered "_s + service);
    }
    void RegisterStatusNotifierHost(const QString&) {}

  private:
    QStringList items_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Watcher watcher;
    if (!ServeOnSessionBus(
            &watcher, u"/StatusNotifierWatcher"_s, u"org.kde.StatusNotifierWatcher"_s,
            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties)) {
        return 1;
    }
    const auto commands = TakeCommands([&watcher](const QByteArray& command) {
        if (command != "activate") {
            return;
        }
        // A click on the icon, as these hosts report it: one activation at the pointer.
        for (const QString& item : watcher.RegisteredStatusNotifierItems()) {
            QDBusMessage click = QDBusMessage::createMethodCall(
                item, u"/StatusNotifierItem"_s, u"org.kde.StatusNotifierItem"_s, u"Activate"_s);
            click << 10 << 10;
            QDBusConnection::sessionBus().call(click);
        }
        Report(u"activated"_s);
    });
    Report(u"ready"_s);
    return app.exec();
}

#include "StatusNotifierHost.moc"

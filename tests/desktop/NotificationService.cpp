// A stand-in notification service on a private session bus, as a desktop provides
// (org.freedesktop.Notifications). It reports each call on standard output as
// "notify {json}" and takes "invoke ID" (the default action of that notification),
// "silent" (take calls from now on and never answer them) and "quit" on standard input.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>

#include "StandInCommands.h"

using namespace Qt::StringLiterals;
using lanchat::testing::Report;
using lanchat::testing::ServeOnSessionBus;
using lanchat::testing::TakeCommands;

namespace {

// Exported with all slots and signals, so Notify, GetCapabilities and ActionInvoked appear on the
// bus under the interface named in Q_CLASSINFO. QDBusContext lets Notify call setDelayedReply.
class Service final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

  public:
    // Set by the "silent" command in main and read on every Notify. Nothing sets it back.
    bool silent = false;

  public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int timeout) {
        // A nonzero replacesId is echoed as the id without moving the counter. Otherwise the
        // counter is pre-incremented: the first new notification gets 1, the next 2.
        const uint id = replacesId != 0 ? replacesId : ++lastId_;
        // Reported before the silent check, so the test sees each call even when it gets no
        // answer. Actions are joined with commas, and a missing category hint reports an empty
        // string.
        Report(u"notify "_s +
               QString::fromUtf8(
                   QJsonDocument(QJsonObject{{u"app"_s, appName},
                                             {u"id"_s, static_cast<int>(id)},
                                             {u"replaces"_s, static_cast<int>(replacesId)},
                                             {u"icon"_s, appIcon},
                                             {u"summary"_s, summary},
                                             {u"body"_s, body},
                                             {u"actions"_s, actions.join(u',')},
                                             {u"category"_s, hints.value(u"category"_s).toString()},
                                             {u"timeout"_s, timeout},
                                             {u"silent"_s, silent}})
                       .toJson(QJsonDocument::Compact)));
        if (silent) {
            setDelayedReply(true);  // and never send it
        }
        return id;
    }
    QStringList GetCapabilities() { return {u"actions"_s, u"body"_s}; }

  signals:
    void ActionInvoked(uint id, const QString& action);

  private:
    // Starts at 0; ids handed out start at 1.
    uint lastId_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Service service;
    // On failure, ServeOnSessionBus has already reported "no bus", and the process ends with
    // status 1 before reading any command.
    if (!ServeOnSessionBus(&service, u"/org/freedesktop/Notifications"_s,
                           u"org.freedesktop.Notifications"_s,
                           QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)) {
        return 1;
    }
    // The returned notifier is what reads standard input, so it must outlive app.exec(). "quit" is
    // handled inside TakeCommands, and any other unknown command is ignored without a report.
    const auto commands = TakeCommands([&service](const QByteArray& command) {
        if (command == "silent") {
            service.silent = true;
            Report(u"silent"_s);
        } else if (command.startsWith("invoke ")) {
            // mid(7) drops the "invoke " prefix. Text that is not a number converts to 0.
            emit service.ActionInvoked(command.mid(7).toUInt(), u"default"_s);
            Report(u"invoked"_s);
        }
    });
    Report(u"ready"_s);
    return app.exec();
}

#include "NotificationService.moc"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusContext>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QVariantMap>

#include "framework/DBusNotificationHost.h"
#include "support/PrintQString.h"
#include "support/WaitUntil.h"

using namespace Qt::StringLiterals;

namespace lanchat {
namespace {

// A notification service of the test's own: it records each call and numbers the
// notifications as a desktop's service does, or, hung, never answers.
class FakeNotificationService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

  public:
    struct Call {
        QString appIcon;
        uint replacesId;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };
    std::vector<Call> calls;
    bool hung = false;

  public slots:
    uint Notify(const QString&, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int) {
        calls.push_back({appIcon, replacesId, summary, body, actions, hints});
        setDelayedReply(hung);  // and the delayed reply is never sent
        return replacesId != 0 ? replacesId : ++lastId_;
    }

  signals:
    void ActionInvoked(uint id, const QString& action);

  private:
    uint lastId_ = 40;
};

// A session bus of the test's own, so that nothing reaches the desktop's.
class PrivateBus {
  public:
    PrivateBus() {
        daemon_.start(u"dbus-daemon"_s, {u"--session"_s, u"--nofork"_s, u"--print-address=1"_s});
        if (daemon_.waitForStarted(5000) && daemon_.waitForReadyRead(5000)) {
            address_ = QString::fromUtf8(daemon_.readLine().trimmed());
        }
    }
    ~PrivateBus() {
        for (const QString& name : names_) {
            QDBusConnection::disconnectFromBus(name);
        }
        daemon_.kill();
        daemon_.waitForFinished();
    }
    bool Running() const { return !address_.isEmpty(); }
    QDBusConnection Connect(const QString& name) {
        names_.append(name);
        return QDBusConnection::connectToBus(address_, name);
    }

  private:
    QProcess daemon_;
    QString address_;
    QStringList names_;
};

TEST(DBusNotificationHost, NotifiesEscapedReplacesPerSenderAndActivates) {
    PrivateBus bus;
    if (!bus.Running()) {
        GTEST_SKIP() << "dbus-daemon is missing (tools/install-deps.sh installs it)";
    }
    QDBusConnection serviceBus = bus.Connect(u"service"_s);
    FakeNotificationService service;
    ASSERT_TRUE(serviceBus.registerObject(
        u"/org/freedesktop/Notifications"_s, &service,
        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
    ASSERT_TRUE(serviceBus.registerService(u"org.freedesktop.Notifications"_s));
    DBusNotificationHost host(bus.Connect(u"client"_s));
    int activations = 0;
    host.onActivated = [&] { ++activations; };

    // Ann's later lines come before the service has numbered her first notification: only
    // the newest goes out, once the number is known, and replaces it.
    host.Notify(u"10.0.0.2"_s, u"Ann <i>"_s, u"<b>x</b> & y"_s);
    host.Notify(u"10.0.0.2"_s, u"Ann"_s, u"overtaken"_s);
    host.Notify(u"10.0.0.2"_s, u"Ann"_s, u"again"_s);
    host.Notify(u"10.0.0.3"_s, u"Bob"_s, u"hi"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.calls.size() == 3; }, 5000));
    const FakeNotificationService::Call& first = service.calls[0];
    EXPECT_EQ(first.replacesId, 0u);
    EXPECT_EQ(first.summary, u"Ann <i>"_s);
    EXPECT_EQ(first.body, u"&lt;b&gt;x&lt;/b&gt; &amp; y"_s);
    EXPECT_EQ(first.appIcon, u"lanchat"_s);
    EXPECT_EQ(first.hints.value(u"category"_s).toString(), u"im.received"_s);
    EXPECT_TRUE(first.actions.contains(u"default"_s));
    EXPECT_EQ((std::pair{service.calls[1].summary, service.calls[1].replacesId}),
              (std::pair{u"Bob"_s, 0u}));
    EXPECT_EQ((std::pair{service.calls[2].body, service.calls[2].replacesId}),
              (std::pair{u"again"_s, 41u}));

    QTest::qWait(300);
    emit service.ActionInvoked(99, u"default"_s);  // not ours
    emit service.ActionInvoked(41, u"default"_s);
    EXPECT_TRUE(QTest::qWaitFor([&] { return activations == 1; }, 5000));
    QTest::qWait(200);
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(service.calls.size(), 3u) << "the overtaken line never went out";
}

// Lines reach a hung service, and the calls return at once: one that waited for the answer
// would wait for the bus's 25-second timeout. Without a service, the bus's error replies
// come and go.
TEST(DBusNotificationHost, NothingWaitsForAServiceThatHangsOrIsMissing) {
    PrivateBus bus;
    if (!bus.Running()) {
        GTEST_SKIP() << "dbus-daemon is missing (tools/install-deps.sh installs it)";
    }
    DBusNotificationHost withoutService(bus.Connect(u"client without a service"_s));
    QElapsedTimer calls;
    calls.start();
    withoutService.Notify(u"10.0.0.2"_s, u"Ann"_s, u"hello"_s);
    withoutService.Notify(u"10.0.0.2"_s, u"Ann"_s, u"hello"_s);
    EXPECT_LT(calls.elapsed(), 1000);
    testing::RunEventsFor(300);

    QDBusConnection serviceBus = bus.Connect(u"service"_s);
    FakeNotificationService service;
    service.hung = true;
    ASSERT_TRUE(serviceBus.registerObject(u"/org/freedesktop/Notifications"_s, &service,
                                          QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(serviceBus.registerService(u"org.freedesktop.Notifications"_s));
    DBusNotificationHost host(bus.Connect(u"client"_s));
    calls.restart();
    host.Notify(u"10.0.0.2"_s, u"Ann"_s, u"hello"_s);
    host.Notify(u"10.0.0.2"_s, u"Ann"_s, u"again"_s);
    host.Notify(u"10.0.0.3"_s, u"Bob"_s, u"hi"_s);
    EXPECT_LT(calls.elapsed(), 1000);
    EXPECT_TRUE(testing::WaitUntil([&] { return service.calls.size() == 2; }, 5000))
        << "Ann's first line and Bob's reached the service";
}

}  // namespace
}  // namespace lanchat

#include "DBusNotificationHostTest.moc"

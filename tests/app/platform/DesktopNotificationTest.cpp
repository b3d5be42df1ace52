// Desktop notifications against a fake notification service on a private bus of our own (skipped
// when dbus-daemon is missing), and the answers without a service or without a bus.
#include "DesktopNotification.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace {

// Builds a single application on first use; D-Bus connections and QTest::qWaitFor need one. argc
// and argv are static because QCoreApplication keeps referring to them for its whole life.
QCoreApplication* App() {
    static int argc = 1;
    static char name[] = "DesktopNotificationTest";
    static char* argv[] = {name, nullptr};
    // Never destroyed: Qt's own statics may be gone by the time a static application would be.
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return app;
}

} // namespace

// The notification service as a desktop provides it, keeping what it was asked to show.
class FakeNotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // The arguments of one Notify call, as the service received them.
    struct Shown {
        QString app, icon, summary, body;
        QStringList actions;
        QVariantMap hints;
    };
    // Returns a copy taken under the lock, because Notify appends on the service thread while the
    // test reads from its own thread.
    QList<Shown> Received() const {
        QMutexLocker lock(&mutex_);
        return received_;
    }

public slots:
    // Exported as the interface's Notify method; the unnamed replaces-id and timeout arguments are
    // ignored. It returns 100 plus the count after appending, so the first notification gets id
    // 101, the second 102 and the third 103, which the action test relies on.
    uint Notify(const QString& app, uint, const QString& icon, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap& hints, int) {
        QMutexLocker lock(&mutex_);
        received_.append({app, icon, summary, body, actions, hints});
        return static_cast<uint>(100 + received_.size());
    }

private:
    mutable QMutex mutex_;
    QList<Shown> received_;
};

namespace {

// A bus daemon of the test's own, which knows no service of the machine.
class PrivateBus {
public:
    // Every early return leaves address_ empty, so Running is false and the fixture skips: no
    // dbus-daemon found, no temporary folder, no config written, or no start.
    PrivateBus() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty() || !dir_.isValid())
            return;
        QFile config(dir_.filePath(QStringLiteral("bus.conf")));
        if (!config.open(QIODevice::WriteOnly))
            return;
        // A session-type bus listening on a socket inside the temporary folder, with a policy that
        // lets any connection own any name and send anywhere.
        config.write(
            QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%1</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
                .arg(dir_.filePath(QStringLiteral("bus")))
                .toUtf8());
        config.close();
        // --nofork keeps the daemon as this child process, so kill reaches it; --print-address=1
        // writes the bus address to standard output.
        daemon_.start(daemon, {QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                               QStringLiteral("--config-file=") + config.fileName()});
        if (!daemon_.waitForStarted(10000))
            return;
        // Waits until a whole line is buffered or a wait times out; after a timeout readLine gives
        // nothing, the address stays empty and Running is false.
        while (!daemon_.canReadLine() && daemon_.waitForReadyRead(10000)) {
        }
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    // Drops every named connection before the daemon is killed.
    ~PrivateBus() {
        for (const QString& name : names_)
            QDBusConnection::disconnectFromBus(name);
        daemon_.kill();
        daemon_.waitForFinished(10000);
    }
    bool Running() const { return !address_.isEmpty(); }
    // Remembers each name so the destructor can remove it from Qt's table of named connections.
    QDBusConnection Connect(const QString& name) {
        names_ << name;
        return QDBusConnection::connectToBus(address_, name);
    }

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
    QStringList names_;
};

// Members are destroyed in reverse order, so both connections go before bus, whose destructor then
// kills the daemon.
class DesktopNotificationOnPrivateBus : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        if (!bus.Running())
            GTEST_SKIP() << "no dbus-daemon to run a private bus";
        // Held by pointer so the connection is made only once the bus is known to run.
        client = std::make_unique<QDBusConnection>(bus.Connect(QStringLiteral("client")));
        ASSERT_TRUE(client->isConnected());
    }
    void TearDown() override {
        // A QThread must not be destroyed while it runs: quit ends its event loop and wait joins
        // it.
        if (serviceThread.isRunning()) {
            serviceThread.quit();
            serviceThread.wait();
        }
    }
    // Puts the fake service on the bus. It answers on its own thread: the client's calls block
    // the test's thread.
    void StartService() {
        // A second connection of its own, so the service owns its name apart from the client.
        serviceBus = std::make_unique<QDBusConnection>(bus.Connect(QStringLiteral("service")));
        ASSERT_TRUE(serviceBus->isConnected());
        // Moved before the thread starts, so the exported slots run on serviceThread while the
        // client's calls block this thread.
        service.moveToThread(&serviceThread);
        serviceThread.start();
        // The object is registered before the name is claimed, so a call arriving once the name is
        // visible finds it.
        ASSERT_TRUE(serviceBus->registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                                               QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(serviceBus->registerService(QStringLiteral("org.freedesktop.Notifications")));
    }
    void EmitServiceSignal(const QString& name, const QVariantList& arguments) {
        // Built with the service's path and interface and sent on the service's connection, so it
        // comes from the owner of the notification name, as a real desktop's signal would.
        QDBusMessage signal =
            QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                       QStringLiteral("org.freedesktop.Notifications"), name);
        signal.setArguments(arguments);
        ASSERT_TRUE(serviceBus->send(signal));
    }

    PrivateBus bus;
    std::unique_ptr<QDBusConnection> client;
    std::unique_ptr<QDBusConnection> serviceBus;
    FakeNotificationService service;
    QThread serviceThread;
};

// No service owns the notification name on the private bus, so the call has nobody to answer it
// and Notify reports false.
TEST_F(DesktopNotificationOnPrivateBus, NoServiceIsReportedAsFalse) {
    kvc::DesktopNotifier notifier(*client);
    EXPECT_FALSE(notifier.Notify(QStringLiteral("Mission accomplished!"), QStringLiteral("/out/")));
}

TEST_F(DesktopNotificationOnPrivateBus, TheServiceShowsTheNotificationUnderTheApplicationsName) {
    StartService();
    kvc::DesktopNotifier notifier(*client);
    ASSERT_TRUE(notifier.Notify(QStringLiteral("Mission accomplished!"), QStringLiteral("/out/")));
    const auto shown = service.Received();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].app, "KV Cindermark");
    EXPECT_EQ(shown[0].icon, "kvcindermark");
    EXPECT_EQ(shown[0].summary, "Mission accomplished!");
    EXPECT_EQ(shown[0].body, "/out/");
    EXPECT_TRUE(shown[0].actions.isEmpty()) << "nothing to click without a callback";
    EXPECT_EQ(shown[0].hints.value(QStringLiteral("desktop-entry")).toString(), "kvcindermark");
}

TEST_F(DesktopNotificationOnPrivateBus, OnlyTheDefaultActionOfItsOwnNotificationActivates) {
    StartService();
    kvc::DesktopNotifier notifier(*client);
    int firstClicks = 0, secondClicks = 0;
    // With a callback the notification carries an action: the key "default" followed by its label.
    ASSERT_TRUE(notifier.Notify(QStringLiteral("A new version"), QString(), [&] { ++firstClicks; }));
    ASSERT_TRUE(notifier.Notify(QStringLiteral("Another"), QString(), [&] { ++secondClicks; }));
    const auto shown = service.Received();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0].actions.value(0), "default");
    EXPECT_EQ(shown[0].actions.size(), 2) << "an action is a key and its label";

    // Ids 101 and 102; another action key, or another notification's id, is not ours to answer.
    EmitServiceSignal(QStringLiteral("ActionInvoked"), {uint(101), QStringLiteral("other")});
    // Id 7 belongs to no notification, and the call on the next line is the only one that matches
    // the first notification's id and key.
    EmitServiceSignal(QStringLiteral("ActionInvoked"), {uint(7), QStringLiteral("default")});
    EmitServiceSignal(QStringLiteral("ActionInvoked"), {uint(101), QStringLiteral("default")});
    // qWaitFor runs this thread's event loop, which is how the client's connection delivers the
    // signals to the notifier.
    EXPECT_TRUE(QTest::qWaitFor([&] { return firstClicks == 1; }, 10000));
    EXPECT_EQ(secondClicks, 0);

    // Once closed, a notification's click is forgotten; a click is answered only once. The
    // signals arrive in order, so the third notification's click shows the others were seen.
    int thirdClicks = 0;
    ASSERT_TRUE(notifier.Notify(QStringLiteral("Third"), QString(), [&] { ++thirdClicks; }));
    // Closes 102, so the click on 102 that follows is ignored; 101 was answered already, and only
    // 103 counts.
    EmitServiceSignal(QStringLiteral("NotificationClosed"), {uint(102), uint(2)});
    EmitServiceSignal(QStringLiteral("ActionInvoked"), {uint(102), QStringLiteral("default")});
    EmitServiceSignal(QStringLiteral("ActionInvoked"), {uint(101), QStringLiteral("default")});
    EmitServiceSignal(QStringLiteral("ActionInvoked"), {uint(103), QStringLiteral("default")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return thirdClicks == 1; }, 10000));
    EXPECT_EQ(firstClicks, 1);
    EXPECT_EQ(secondClicks, 0);
}

TEST(DesktopNotification, NoBusIsReportedAsFalse) {
    App();
    // The socket path does not exist, so this gives a named connection that never connected.
    QDBusConnection nowhere = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/kvc-bus"),
                                                            QStringLiteral("nowhere"));
    ASSERT_FALSE(nowhere.isConnected());
    kvc::DesktopNotifier notifier(nowhere);
    EXPECT_FALSE(notifier.Notify(QStringLiteral("Mission Stopped!"), QString(), [] {}));
    // Removes the named connection so its name does not linger in Qt's table.
    QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));
}

} // namespace

#include "DesktopNotificationTest.moc"

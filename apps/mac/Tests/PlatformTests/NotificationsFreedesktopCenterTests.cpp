/*
 * Tests the freedesktop notification center against a fake notification server on a private
 * session bus. SetUp starts a dbus-daemon, opens a server connection and a client connection to
 * it, registers the fake at the notifications object path on the server side, and builds the
 * center on the client side. The well-known service name is claimed only by startService, so a
 * test that skips it sees no service answering. Each call to the center is asynchronous, so the
 * helpers pump the event loop until its callback has run.
 */
#include "platform/Notifications/FreedesktopNotificationCenter.hpp"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStandardPaths>

#include <optional>

#include "TaskDriver.hpp"

namespace berthkeep {
namespace {

using namespace std::chrono_literals;

// A notification server on a private bus; records what it is sent.
class FakeNotificationServer : public QDBusVirtualObject {
public:
    // One Notify call as the server saw it; the app icon and actions arguments (indexes 2 and 5 in
    // the spec's order) are not kept.
    struct Notification {
        QString applicationName;
        uint replacesId = 0;
        QString summary;
        QString body;
        QVariantMap hints;
        int expireTimeout = 0;
    };

    // Returns empty introspection data; the fake handles calls by member name only.
    QString introspect(const QString&) const override { return {}; }

    // Returns true for each call it replies to; anything else returns false and is left unhandled
    // by this object.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const auto member = message.member();
        const auto arguments = message.arguments();
        if (member == QStringLiteral("GetServerInformation")) {
            connection.send(message.createReply(
                QList<QVariant>{QStringLiteral("fake"), QStringLiteral("berthkeep"),
                                QStringLiteral("1"), QStringLiteral("1.2")}));
            return true;
        }
        // Only the eight-argument form of Notify, as the spec defines it, is recorded; other
        // argument counts fall through to false.
        if (member == QStringLiteral("Notify") && arguments.size() == 8) {
            if (failNotify) {
                connection.send(
                    message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                             QStringLiteral("no room")));
                return true;
            }
            Notification notification;
            notification.applicationName = arguments[0].toString();
            notification.replacesId = arguments[1].toUInt();
            notification.summary = arguments[3].toString();
            notification.body = arguments[4].toString();
            notification.hints = qdbus_cast<QVariantMap>(arguments[6]);
            notification.expireTimeout = arguments[7].toInt();
            received.push_back(notification);
            // A nonzero replaces id is echoed back, else a fresh id is drawn: lastId starts at 40,
            // so the first new notification gets 41.
            const uint id = notification.replacesId != 0 ? notification.replacesId : ++lastId;
            connection.send(message.createReply(QVariant::fromValue(id)));
            return true;
        }
        if (member == QStringLiteral("CloseNotification") && arguments.size() == 1) {
            closed.push_back(arguments[0].toUInt());
            connection.send(message.createReply());
            // The reply goes first, then the NotificationClosed signal, so the center can forget
            // the id as it would with a real server.
            emitClosed(connection, arguments[0].toUInt());
            return true;
        }
        return false;
    }

    void emitClosed(const QDBusConnection& connection, uint id) {
        auto signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                 QStringLiteral("org.freedesktop.Notifications"),
                                                 QStringLiteral("NotificationClosed"));
        // Reason 3 is the spec's code for a notification closed by a CloseNotification call.
        signal << id << uint(3);
        QDBusConnection(connection).send(signal);
    }

    bool failNotify = false;
    uint lastId = 40;
    std::vector<Notification> received;
    std::vector<uint> closed;
};

class NotificationsFreedesktopCenterTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        ASSERT_FALSE(daemon.isEmpty())
            << "dbus-daemon is not installed (scripts/install-deps --tests installs it)";
        // --print-address writes the bus address as a line on stdout, and --nofork keeps the
        // daemon as this child so TearDown can kill it.
        m_daemon.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                QStringLiteral("--print-address")});
        ASSERT_TRUE(m_daemon.waitForStarted(5000));
        // Waits up to five seconds for the address line before reading it.
        ASSERT_TRUE(test::processEventsUntil([this] { return m_daemon.canReadLine(); }, 5000ms));
        const auto address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        // Two named connections make the server and the client separate peers on the bus; the same
        // names are used to disconnect them in TearDown.
        m_server = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address, QStringLiteral("berthkeep-test-server")));
        m_client = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address, QStringLiteral("berthkeep-test-client")));
        ASSERT_TRUE(m_server->isConnected());
        ASSERT_TRUE(m_client->isConnected());
        // Registering the object does not claim the service name, so until startService calls to
        // org.freedesktop.Notifications have nowhere to go.
        ASSERT_TRUE(m_server->registerVirtualObject(
            QStringLiteral("/org/freedesktop/Notifications"), &server));
        center = std::make_unique<FreedesktopNotificationCenter>(*m_client, "Berthkeep", 3000);
    }

    // Teardown runs in reverse: the center before the connection it uses, the connections before
    // their names are dropped, and the daemon last.
    void TearDown() override {
        center.reset();
        m_client.reset();
        m_server.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("berthkeep-test-client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("berthkeep-test-server"));
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.kill();
            m_daemon.waitForFinished(5000);
        }
    }

    void startService() {
        ASSERT_TRUE(m_server->registerService(QStringLiteral("org.freedesktop.Notifications")));
    }

    // If the callback never runs, the wait records a failure and default settings are returned.
    UserNotificationSettings readSettings() {
        std::optional<UserNotificationSettings> settings;
        center->getNotificationSettings(
            [&settings](UserNotificationSettings value) { settings = value; });
        EXPECT_TRUE(test::processEventsUntil([&settings] { return settings.has_value(); }));
        return settings.value_or(UserNotificationSettings{});
    }

    // Returns the error the completion handler was given; a null pointer means the server accepted
    // the notification.
    std::exception_ptr add(const std::string& identifier, const std::string& body) {
        UserNotificationRequest request;
        request.identifier = identifier;
        request.content.title = "Berthkeep";
        request.content.body = body;
        bool done = false;
        std::exception_ptr result;
        center->add(request, [&done, &result](std::exception_ptr error) {
            done = true;
            result = error;
        });
        EXPECT_TRUE(test::processEventsUntil([&done] { return done; }));
        return result;
    }

    FakeNotificationServer server;
    std::unique_ptr<FreedesktopNotificationCenter> center;

private:
    QProcess m_daemon;
    std::unique_ptr<QDBusConnection> m_server;
    std::unique_ptr<QDBusConnection> m_client;
};

TEST_F(NotificationsFreedesktopCenterTest, AuthorizedOnlyWhileTheServiceAnswers) {
    // With no owner of the service name the center reports denied, and authorized once
    // startService has run.
    EXPECT_EQ(readSettings().authorizationStatus, UserNotificationAuthorizationStatus::denied);
    startService();
    EXPECT_EQ(readSettings().authorizationStatus, UserNotificationAuthorizationStatus::authorized);

    std::optional<bool> granted;
    center->requestAuthorization({true, false, false},
                                 [&granted](bool value, std::exception_ptr) { granted = value; });
    ASSERT_TRUE(test::processEventsUntil([&granted] { return granted.has_value(); }));
    EXPECT_TRUE(*granted);
}

TEST_F(NotificationsFreedesktopCenterTest, PostsAndReplacesByIdentifier) {
    startService();
    // Both posts share an identifier, so the second should carry the id the server gave the first.
    EXPECT_EQ(add("berthkeep.sleep-failure", "Couldn\u2019t eject 1 drive before sleep"), nullptr);
    EXPECT_EQ(add("berthkeep.sleep-failure", "Couldn\u2019t eject 2 drives before sleep"), nullptr);
    EXPECT_EQ(add("other", "x"), nullptr);
    ASSERT_EQ(server.received.size(), 3u);
    const auto& first = server.received[0];
    EXPECT_EQ(first.applicationName, QStringLiteral("Berthkeep"));
    EXPECT_EQ(first.replacesId, 0u);
    EXPECT_EQ(first.summary, QStringLiteral("Berthkeep"));
    EXPECT_EQ(first.body, QStringLiteral("Couldn\u2019t eject 1 drive before sleep"));
    EXPECT_EQ(first.hints.value(QStringLiteral("suppress-sound")), QVariant(true));
    EXPECT_EQ(first.expireTimeout, -1);
    // 41 is the first id the fake hands out, so the second post replaces the first.
    EXPECT_EQ(server.received[1].replacesId, 41u);
    // A different identifier has no earlier id, so its post is new.
    EXPECT_EQ(server.received[2].replacesId, 0u);
}

TEST_F(NotificationsFreedesktopCenterTest, RemovalClosesTheListedNotification) {
    startService();
    ASSERT_EQ(add("berthkeep.sleep-failure", "one"), nullptr);
    // "never-posted" has no id in the center, so only 41 reaches CloseNotification.
    center->removeDeliveredNotifications({"berthkeep.sleep-failure", "never-posted"});
    ASSERT_TRUE(test::processEventsUntil([this] { return !server.closed.empty(); }));
    EXPECT_EQ(server.closed, std::vector<uint>{41});
    ASSERT_EQ(add("berthkeep.sleep-failure", "two"), nullptr);
    // After the close signal the identifier's id is forgotten, so the next post asks for no
    // replacement.
    EXPECT_EQ(server.received.back().replacesId, 0u);
}

TEST_F(NotificationsFreedesktopCenterTest, NotificationsClosedByTheServerAreNotReplaced) {
    startService();
    ASSERT_EQ(add("berthkeep.sleep-failure", "one"), nullptr);
    // The user dismissed it: the next one is new.
    server.emitClosed(QDBusConnection(QStringLiteral("berthkeep-test-server")), 41);
    // The signal is sent on another connection, so the loop runs for a while to let the center see
    // it before the next post.
    test::processEventsFor(200ms);
    ASSERT_EQ(add("berthkeep.sleep-failure", "two"), nullptr);
    EXPECT_EQ(server.received.back().replacesId, 0u);
}

TEST_F(NotificationsFreedesktopCenterTest, ServiceErrorsReachTheCaller) {
    startService();
    server.failNotify = true;
    const auto error = add("berthkeep.sleep-failure", "one");
    ASSERT_NE(error, nullptr);
    try {
        std::rethrow_exception(error);
    } catch (const UserNotificationError& failure) {
        // The D-Bus error name becomes the error's domain and its message becomes what().
        EXPECT_EQ(failure.domain(), "org.freedesktop.DBus.Error.Failed");
        EXPECT_STREQ(failure.what(), "no room");
    }
}

TEST_F(NotificationsFreedesktopCenterTest, AMissingServiceFailsTheDelivery) {
    // No service name is claimed here, so the delivery fails and the fake records nothing.
    const auto error = add("berthkeep.sleep-failure", "one");
    EXPECT_NE(error, nullptr);
    EXPECT_TRUE(server.received.empty());
}

} // namespace
} // namespace berthkeep

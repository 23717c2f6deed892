#pragma once

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include <xcb/xcb.h>

namespace berthkeep {

// A desktop session of the test's own, as a user's desktop has one: an X
// server, a session bus, and on them a tray host and a notification daemon;
// a window manager where the test asks for one.
class DesktopSession {
public:
    struct Options {
        bool tray = true;
        // Started first, when named ("openbox").
        QString windowManager;
    };

    ~DesktopSession() {
        for (QProcess* process : {&m_notifications, &m_tray, &m_windowManager, &m_bus, &m_server}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(5000)) {
                    process->kill();
                    process->waitForFinished(5000);
                }
            }
        }
    }

    // Empty when the session runs, else what is missing.
    std::string start() { return start(Options()); }
    std::string start(const Options& options) {
        QStringList programs{"Xvfb", "dbus-daemon", "dunst"};
        if (options.tray) {
            programs << "trayer";
        }
        if (!options.windowManager.isEmpty()) {
            programs << options.windowManager;
        }
        for (const QString& program : programs) {
            if (QStandardPaths::findExecutable(program).isEmpty()) {
                return program.toStdString() + " is not installed";
            }
        }
        // Each prints where to reach it: the display number, the bus address.
        m_server.start("Xvfb",
                       {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
        m_bus.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
        const QString number = firstLine(m_server);
        m_busAddress = firstLine(m_bus);
        if (number.isEmpty() || m_busAddress.isEmpty()) {
            return "the X server or the session bus did not start";
        }
        m_display = ":" + number;

        const QProcessEnvironment environment = this->environment();
        if (!options.windowManager.isEmpty()) {
            m_windowManager.setProcessEnvironment(environment);
            m_windowManager.start(options.windowManager, {});
            if (!waitUntil([this] { return selectionOwned("WM_S0"); })) {
                return "the window manager did not start";
            }
        }
        if (options.tray) {
            m_tray.setProcessEnvironment(environment);
            m_tray.start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "request"});
        }
        m_notifications.setProcessEnvironment(environment);
        m_notifications.start("dunst", {});
        if (!waitUntil([&] {
                return (!options.tray || selectionOwned("_NET_SYSTEM_TRAY_S0")) &&
                       notificationServiceRuns();
            })) {
            return "the tray host or the notification daemon did not start";
        }
        return {};
    }

    const QString& display() const { return m_display; }
    const QString& busAddress() const { return m_busAddress; }
    // This process's environment, on this session's display and bus.
    QProcessEnvironment environment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", m_display);
        environment.insert("DBUS_SESSION_BUS_ADDRESS", m_busAddress);
        return environment;
    }

private:
    // Long enough for a loaded machine: a session that never starts skips the test.
    static constexpr auto startWait = std::chrono::seconds(30);

    static QString firstLine(QProcess& process) {
        const auto deadline = std::chrono::steady_clock::now() + startWait;
        while (!process.canReadLine() && std::chrono::steady_clock::now() < deadline &&
               process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(100);
        }
        return QString::fromUtf8(process.readLine()).trimmed();
    }

    static bool waitUntil(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + startWait;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // A tray host, or a window manager, holds its selection while it runs.
    bool selectionOwned(const std::string& name) const {
        xcb_connection_t* connection = xcb_connect(m_display.toUtf8().constData(), nullptr);
        bool owned = false;
        if (!xcb_connection_has_error(connection)) {
            auto* atom = xcb_intern_atom_reply(
                connection,
                xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.data()),
                nullptr);
            if (atom) {
                auto* owner = xcb_get_selection_owner_reply(
                    connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
                owned = owner && owner->owner != XCB_WINDOW_NONE;
                std::free(owner);
                std::free(atom);
            }
        }
        xcb_disconnect(connection);
        return owned;
    }

    bool notificationServiceRuns() const {
        const QString name = QStringLiteral("berthkeep-test-desktop-session");
        bool registered = false;
        {
            QDBusConnection connection = QDBusConnection::connectToBus(m_busAddress, name);
            registered =
                connection.isConnected() && connection.interface()->isServiceRegistered(
                                                QStringLiteral("org.freedesktop.Notifications"));
        }
        QDBusConnection::disconnectFromBus(name);
        return registered;
    }

    QProcess m_server;
    QProcess m_bus;
    QProcess m_windowManager;
    QProcess m_tray;
    QProcess m_notifications;
    QString m_display;
    QString m_busAddress;
};

} // namespace berthkeep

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
#include <vector>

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

    ~DesktopSession() { stop(); }

    // Empty when the session runs, else what is missing. A loaded machine can
    // fail a piece that is sound (trayer finding no display just after the X
    // server came up): a piece that ends is started again, and a session that
    // still does not come up is started anew, a few times within a bound.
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
                return program.toStdString() +
                       " is not installed (scripts/install-deps --tests installs it)";
            }
        }
        std::string missing;
        for (int attempt = 0; attempt < sessionStarts; ++attempt) {
            stop();
            missing = startOnce(options, std::chrono::steady_clock::now() + startWait);
            if (missing.empty()) {
                return {};
            }
        }
        return missing + " (" + std::to_string(sessionStarts) + " sessions tried)";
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
    using Deadline = std::chrono::steady_clock::time_point;

    // Each session's start is given this long; a loaded machine needs seconds.
    static constexpr auto startWait = std::chrono::seconds(20);
    static constexpr int sessionStarts = 3;
    // Starts of a window manager, tray host or notification daemon that ended,
    // per session, spaced so that a passing fault can pass.
    static constexpr int pieceStarts = 4;
    static constexpr auto pieceSpacing = std::chrono::milliseconds(500);

    // A program of the session on its display and bus, and what became of its starts.
    struct Piece {
        Piece(QProcess& process, QString program, QStringList arguments, const char* role,
              std::function<bool()> runs)
            : process(process)
            , program(std::move(program))
            , arguments(std::move(arguments))
            , role(role)
            , runs(std::move(runs)) {}

        QProcess& process;
        QString program;
        QStringList arguments;
        const char* role;
        std::function<bool()> runs;
        int starts = 0;
        Deadline nextStart;
        // The last thing it said on its error output before it ended.
        std::string said;
    };

    std::string startOnce(const Options& options, Deadline deadline) {
        // Each prints where to reach it: the display number, the bus address.
        m_server.start("Xvfb",
                       {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
        m_bus.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
        const QString number = firstLine(m_server, deadline);
        m_busAddress = firstLine(m_bus, deadline);
        if (number.isEmpty()) {
            return "the X server did not start" + said(m_server);
        }
        if (m_busAddress.isEmpty()) {
            return "the session bus did not start" + said(m_bus);
        }
        m_display = ":" + number;
        if (!waitUntil([this] { return serverAnswers(); }, deadline)) {
            return "the X server at " + m_display.toStdString() + " took no client";
        }

        // The window manager comes first, as on a desktop.
        std::vector<Piece> first;
        if (!options.windowManager.isEmpty()) {
            first.emplace_back(m_windowManager, options.windowManager, QStringList(),
                               "the window manager", [this] { return selectionOwned("WM_S0"); });
        }
        std::vector<Piece> then;
        if (options.tray) {
            then.emplace_back(
                m_tray, "trayer",
                QStringList{"--edge", "top", "--align", "right", "--widthtype", "request"},
                "the tray host", [this] { return selectionOwned("_NET_SYSTEM_TRAY_S0"); });
        }
        then.emplace_back(m_notifications, "dunst", QStringList(), "the notification daemon",
                          [this] { return notificationServiceRuns(); });
        std::string missing = bringUp(first, deadline);
        return missing.empty() ? bringUp(then, deadline) : missing;
    }

    // Starts the pieces and waits until each runs; empty once they do.
    std::string bringUp(std::vector<Piece>& pieces, Deadline deadline) {
        bool givenUp = false;
        waitUntil(
            [&] {
                bool all = true;
                for (Piece& piece : pieces) {
                    all = piece.runs() && all;
                    givenUp = givenUp || !keepStarting(piece);
                }
                return all || givenUp || ended(m_server);
            },
            deadline);
        if (ended(m_server)) {
            return "the X server at " + m_display.toStdString() + " ended" + said(m_server);
        }
        std::string missing;
        for (Piece& piece : pieces) {
            if (!piece.runs()) {
                missing += std::string(missing.empty() ? "" : "; ") + piece.role + " (" +
                           piece.program.toStdString() + ") did not start, started " +
                           std::to_string(piece.starts) + " times" + piece.said;
            }
        }
        return missing;
    }

    // Starts the piece when it is not running, spaced; false once it has had
    // all its starts and ended again.
    bool keepStarting(Piece& piece) {
        if (!ended(piece.process)) {
            return true;
        }
        if (piece.starts > 0) {
            if (std::string text = said(piece.process); !text.empty()) {
                piece.said = std::move(text);
            }
        }
        if (piece.starts == pieceStarts) {
            return false;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= piece.nextStart) {
            ++piece.starts;
            piece.nextStart = now + pieceSpacing;
            piece.process.setProcessEnvironment(environment());
            piece.process.start(piece.program, piece.arguments);
        }
        return true;
    }

    void stop() {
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

    // True once the process has ended, heard without an event loop.
    static bool ended(QProcess& process) {
        if (process.state() != QProcess::NotRunning) {
            process.waitForFinished(0);
        }
        return process.state() == QProcess::NotRunning;
    }

    // What an ended process said on its error output, as ": ..." (else nothing).
    static std::string said(QProcess& process) {
        if (!ended(process)) {
            return {};
        }
        const QString text = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        return text.isEmpty() ? std::string() : ": " + text.toStdString();
    }

    static QString firstLine(QProcess& process, Deadline deadline) {
        while (!process.canReadLine() && std::chrono::steady_clock::now() < deadline &&
               process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(100);
        }
        return QString::fromUtf8(process.readLine()).trimmed();
    }

    static bool waitUntil(const std::function<bool()>& condition, Deadline deadline) {
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    bool serverAnswers() const {
        xcb_connection_t* connection = xcb_connect(m_display.toUtf8().constData(), nullptr);
        const bool answers = !xcb_connection_has_error(connection);
        xcb_disconnect(connection);
        return answers;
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

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include "../Inventory/InventoryTestSupport.hpp"
#include "../Support/DesktopSession.hpp"
#include "Fifo.hpp"
#include "FileText.hpp"
#include "FullFileSystem.hpp"
#include "platform/Defaults/UserDefaults.hpp"
#include "platform/SimulatedMachine/SimulatedDrivePresets.hpp"

namespace berthkeep {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr const char* kBundle = "app.berthkeep.Berthkeep";

// A process of another user's (nobody) with a lock on a file or folder of this
// user's, through a descriptor opened while its mode let anyone open it: it
// holds the lock, or waits for it in a blocking flock.
class OtherUsersLock {
public:
    static constexpr uid_t nobody = 65534;

    OtherUsersLock(const std::string& path, const char* commandName) {
        const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        int reply[2] = {-1, -1};
        if (descriptor < 0 || ::pipe2(reply, O_CLOEXEC) != 0) {
            return;
        }
        m_child = ::fork();
        if (m_child == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
                ::setresuid(nobody, nobody, nobody) != 0) {
                ::_exit(1);
            }
            ::prctl(PR_SET_NAME, commandName);
            ::flock(descriptor, LOCK_EX);
            const char held = 'h';
            [[maybe_unused]] const auto told = ::write(reply[1], &held, 1);
            ::pause();
            ::_exit(0);
        }
        ::close(descriptor);
        ::close(reply[1]);
        m_reply = reply[0];
    }
    ~OtherUsersLock() {
        if (m_child > 0) {
            ::kill(m_child, SIGKILL);
            ::waitpid(m_child, nullptr, 0);
        }
        if (m_reply >= 0) {
            ::close(m_reply);
        }
    }
    OtherUsersLock(const OtherUsersLock&) = delete;
    OtherUsersLock& operator=(const OtherUsersLock&) = delete;

    // Waits until it holds the lock.
    bool waitUntilItHolds(std::chrono::milliseconds limit = 15s) const {
        pollfd reply{m_reply, POLLIN, 0};
        char held = 0;
        return m_reply >= 0 && ::poll(&reply, 1, static_cast<int>(limit.count())) == 1 &&
               ::read(m_reply, &held, 1) == 1 && held == 'h';
    }

private:
    pid_t m_child = -1;
    int m_reply = -1;
};

// The built program, as scripts start it: offscreen, on a machine of its own,
// with its files and its runtime folder (where its one-copy lock lives) in
// folders of the test's, so tests running side by side do not meet.
class ProgramOnSimulatedMachine : public inventorytest::SimulatedMachineTest {
protected:
    void SetUp() override {
        inventorytest::SimulatedMachineTest::SetUp();
        ASSERT_TRUE(m_home.isValid());
        const QString runtime = m_home.filePath("runtime");
        ASSERT_TRUE(QDir().mkpath(runtime));
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The user's lock files of this test's preferences folders lie in the
    // machine's own temporary folder: they go with the test.
    void TearDown() override {
        const QString usersFolder = QStringLiteral("/tmp/berthkeep-") +
                                    QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name);
        for (const QString& config : m_configFolders) {
            const QByteArray path =
                QDir::cleanPath(QFileInfo(config + "/Berthkeep").absoluteFilePath()).toUtf8();
            const QByteArray digest =
                QCryptographicHash::hash(path, QCryptographicHash::Sha256).toHex().left(16);
            QFile::remove(usersFolder + "/preferences-" + QString::fromLatin1(digest) + ".lock");
        }
        inventorytest::SimulatedMachineTest::TearDown();
    }

    QString homePath(const QString& name) const { return m_home.filePath(name); }

    // Programs started from here on run in this session instead of offscreen.
    void runIn(const DesktopSession& desktop) { m_desktop = &desktop; }
    // Programs started from here on run through this command (its arguments
    // first, then the program's path).
    void runThrough(QStringList command) { m_wrapper = std::move(command); }
    // Programs started from here on are started through this path (a link).
    void runAs(QString program) { m_program = std::move(program); }
    // Programs started from here on see the test's folder `name` as the
    // system's temporary folder, where the user's lock lies, so that a test
    // may spoil or remove it: each in a mount namespace of its own. Takes
    // root and unshare.
    QString runWithSystemTemporaryFolder(const QString& name) {
        m_systemTemporaryFolder = homePath(name);
        QDir().mkpath(m_systemTemporaryFolder);
        return m_systemTemporaryFolder;
    }

    // The command that gives a program the test's folder as /tmp. What the
    // test uses from the machine's /tmp stays at its place there: a build or
    // an install under /tmp (the program, its libraries, the stand-in tools),
    // the test's home and its machine. The machine's /tmp itself stays
    // reachable under /mnt meanwhile.
    QStringList withSystemTemporaryFolder() const {
        const auto quoted = [](QString path) {
            return "'" + path.replace("'", "'\\''") + "'";
        };
        const auto seen = [](const QString& path) {
            return path.startsWith("/tmp/") ? "/mnt/" + path.mid(5) : path;
        };
        std::set<QString> kept;
        for (const QString& used :
             {m_home.path(), QString::fromStdString(mountRoot()),
              QStringLiteral(BERTHKEEP_SIM_BIN_DIR), QStringLiteral(BERTHKEEP_PROGRAM_PATH),
              m_program, QFileInfo(m_program).canonicalFilePath()}) {
            const QString path = QDir::cleanPath(QFileInfo(used).absoluteFilePath());
            if (path.startsWith("/tmp/")) {
                kept.insert("/tmp/" + path.mid(5).section('/', 0, 0));
            }
        }
        QString script = "set -e; mount --rbind /tmp /mnt; mount --bind " +
                         quoted(seen(m_systemTemporaryFolder)) + " /tmp; ";
        for (const QString& folder : kept) {
            script += "mkdir -p " + quoted(folder) + "; mount --bind " + quoted(seen(folder)) +
                      " " + quoted(folder) + "; ";
        }
        return QStringList{"unshare", "--mount", "--propagation", "private", "sh", "-c"}
               << script + "exec \"$0\"";
    }

    // The program copied into an application folder at `bundle`, the rest of
    // it linked from the build's; the path to start it by.
    static QString installCopy(const std::filesystem::path& bundle) {
        namespace fs = std::filesystem;
        const fs::path built = fs::path(BERTHKEEP_PROGRAM_PATH).parent_path().parent_path();
        fs::create_directories(bundle / "Contents/MacOS");
        for (const char* part : {"Frameworks", "Helpers", "Resources", "Info.plist"}) {
            fs::create_symlink(built / part, bundle / "Contents" / part);
        }
        fs::copy_file(BERTHKEEP_PROGRAM_PATH, bundle / "Contents/MacOS/Berthkeep");
        return QString::fromStdString(bundle / "Contents/MacOS/Berthkeep");
    }

    // A machine with one mounted USB stick.
    void makeMachineWithStick() {
        SimulatedWorld world;
        world.mountRoot = mountRoot();
        attachPreset(world, SimulatedDrivePreset::usbStick, std::string("Travel Stick"));
        stateFile().write(world);
    }

    // The runtime folder is given, or left out as outside a login session.
    // The session's temporary folder ($TMPDIR) is the test's home unless given.
    void start(QProcess& program, std::optional<QString> runtime = std::nullopt,
               std::optional<QString> config = std::nullopt,
               std::optional<QString> temporary = std::nullopt) const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (m_desktop) {
            environment.insert("QT_QPA_PLATFORM", "xcb");
            environment.insert("DISPLAY", m_desktop->display());
            environment.insert("DBUS_SESSION_BUS_ADDRESS", m_desktop->busAddress());
        } else {
            environment.insert("QT_QPA_PLATFORM", "offscreen");
        }
        const QString configFolder = config.value_or(m_home.filePath("config"));
        m_configFolders.insert(configFolder);
        environment.insert("XDG_CONFIG_HOME", configFolder);
        environment.insert("XDG_DATA_HOME", m_home.filePath("data"));
        environment.insert("XDG_CACHE_HOME", m_home.filePath("cache"));
        environment.insert("TMPDIR", temporary.value_or(m_home.path()));
        if (!runtime) {
            environment.insert("XDG_RUNTIME_DIR", m_home.filePath("runtime"));
        } else if (runtime->isEmpty()) {
            environment.remove("XDG_RUNTIME_DIR");
        } else {
            environment.insert("XDG_RUNTIME_DIR", *runtime);
        }
        program.setProcessEnvironment(environment);
        const QStringList wrapper =
            m_systemTemporaryFolder.isEmpty() ? m_wrapper : withSystemTemporaryFolder();
        if (wrapper.isEmpty()) {
            program.start(m_program, {});
        } else {
            program.start(wrapper.front(), wrapper.mid(1) << m_program);
        }
        ASSERT_TRUE(program.waitForStarted(5000));
    }

    // Reads its standard error (where its log lines go) until `text` shows.
    static bool waitForLog(QProcess& program, QByteArray& log, const char* text) {
        const auto deadline = SteadyClock::now() + 30s;
        while (!log.contains(text) && SteadyClock::now() < deadline &&
               program.state() == QProcess::Running) {
            program.waitForReadyRead(200);
            log += program.readAllStandardError();
        }
        return log.contains(text);
    }

    // Starts the program, waits until the stick shows in a usage probe, then ends
    // it with the signal and expects a clean end.
    void startUntilTheStickShowsThenEnd(int signal) {
        QProcess program;
        start(program);
        QByteArray log;
        EXPECT_TRUE(waitForLog(program, log, "Travel Stick")) << log.toStdString();
        signalAndExpectCleanEnd(program, signal, log);
    }

    // Sends the signal and expects a clean end with status 0; returns how long
    // the end took.
    static SteadyClock::duration signalAndExpectCleanEnd(QProcess& program, int signal,
                                                         QByteArray& log) {
        const auto sent = SteadyClock::now();
        const auto signalled = signalWhileItRuns(program, signal);
        if (!signalled) {
            log += program.readAllStandardError();
            ADD_FAILURE() << signalled.message() << "\n" << log.toStdString();
            return {};
        }
        EXPECT_TRUE(program.waitForFinished(15000));
        const auto took = SteadyClock::now() - sent;
        log += program.readAllStandardError();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << log.toStdString();
        EXPECT_EQ(program.exitCode(), 0) << log.toStdString();
        EXPECT_FALSE(log.contains("work is dropped")) << log.toStdString();
        stopIfStillRunning(program);
        return took;
    }

    // Sends the signal to a program this test started (or, with `toItsChild`,
    // to the one process its wrapper runs) only while it runs. An ended one
    // has no process id (0), and a signal to 0 or below would end the test's
    // own process group, its runner and the script that started it.
    static ::testing::AssertionResult signalWhileItRuns(QProcess& program, int signal,
                                                        bool toItsChild = false) {
        const auto pid = static_cast<pid_t>(program.processId());
        if (program.state() != QProcess::Running || pid <= 0) {
            return ::testing::AssertionFailure()
                   << "the program had ended before it was to be signalled (status "
                   << program.exitCode() << ")";
        }
        pid_t target = pid;
        if (toItsChild) {
            target = 0;
            const auto id = std::to_string(pid);
            std::ifstream("/proc/" + id + "/task/" + id + "/children") >> target;
            if (target <= 0) {
                return ::testing::AssertionFailure()
                       << "process " << pid << " runs no child to be signalled";
            }
        }
        if (::kill(target, signal) != 0) {
            return ::testing::AssertionFailure()
                   << "process " << target << " could not be signalled: " << std::strerror(errno);
        }
        return ::testing::AssertionSuccess();
    }

    // A program a failed expectation left running goes with the test.
    static void stopIfStillRunning(QProcess& program) {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
    }

    // Waits until the program catches the signal: before that, while the
    // loader maps it, a signal ends it the default way.
    static bool waitUntilItCatches(const QProcess& program, int signal) {
        const auto deadline = SteadyClock::now() + 10s;
        const std::string status = "/proc/" + std::to_string(program.processId()) + "/status";
        while (SteadyClock::now() < deadline) {
            std::ifstream file(status);
            std::string line;
            while (std::getline(file, line)) {
                if (line.rfind("SigCgt:", 0) == 0 &&
                    (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1u) != 0) {
                    return true;
                }
            }
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    // Stand-in tool processes of this machine running `verb` right now.
    std::vector<pid_t> standInsRunning(const std::string& tool, const std::string& verb) const {
        std::vector<pid_t> found;
        const std::string machine =
            std::string(SimulatedStateFile::environmentVariable) + "=" + stateFile().path();
        for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
            bool isNumber = false;
            const pid_t pid = entry.toInt(&isNumber);
            if (!isNumber) {
                continue;
            }
            const auto arguments = readZeroSeparated("/proc/" + entry.toStdString() + "/cmdline");
            if (arguments.size() < 2 || arguments[0] != inventorytest::standInPath(tool) ||
                arguments[1] != verb || processIsZombie(pid)) {
                continue;
            }
            const auto environment = readZeroSeparated("/proc/" + entry.toStdString() + "/environ");
            if (std::find(environment.begin(), environment.end(), machine) != environment.end()) {
                found.push_back(pid);
            }
        }
        return found;
    }

    bool waitForStandIn(const std::string& tool, const std::string& verb) const {
        const auto deadline = SteadyClock::now() + 30s;
        while (standInsRunning(tool, verb).empty()) {
            if (SteadyClock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    // The preferences folder made a link to `target`, there or not.
    void linkPreferencesTo(const std::string& target) const {
        std::filesystem::create_directories(homePath("config").toStdString());
        std::filesystem::create_directory_symlink(target,
                                                  homePath("config/Berthkeep").toStdString());
    }

    std::string preferencesLockPath() const {
        return homePath("config/Berthkeep/berthkeep.lock").toStdString();
    }

    // Holds the preferences folder's lock, as another process would: its
    // descriptor, or -1 when it cannot.
    int holdPreferencesLock() const {
        QDir().mkpath(homePath("config/Berthkeep"));
        const int holder =
            ::open(preferencesLockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (holder >= 0 && ::flock(holder, LOCK_EX | LOCK_NB) != 0) {
            ::close(holder);
            return -1;
        }
        return holder;
    }

    static bool canRunInAProcessNamespaceOfItsOwn() {
        return ::geteuid() == 0 && !QStandardPaths::findExecutable("unshare").isEmpty();
    }

    // Starts a copy in another session (the runtime folder given) and expects
    // it to find the running one and end well; what it said.
    QByteArray
    expectACopyInAnotherSessionToEnd(const QString& runtime,
                                     std::optional<QString> temporary = std::nullopt) const {
        QProcess second;
        start(second, runtime, std::nullopt, temporary);
        EXPECT_TRUE(second.waitForFinished(15000));
        const QByteArray said = second.readAllStandardError();
        EXPECT_EQ(second.exitCode(), 0) << said.toStdString();
        EXPECT_TRUE(said.contains("already running")) << said.toStdString();
        stopIfStillRunning(second);
        return said;
    }

    // Tells the program the machine is about to sleep: it ejects its drives.
    void sendWillSleep() const {
        QProcess power;
        power.start(QString::fromStdString(inventorytest::standInPath("berthkeep-sim")),
                    {"power", "will-sleep"});
        ASSERT_TRUE(power.waitForFinished(30000));
        ASSERT_EQ(power.exitCode(), 0) << power.readAllStandardError().toStdString();
    }

    // The same, waiting for the answer: the tool's one JSON line.
    QByteArray sendWillSleepAndWait() const {
        QProcess power;
        power.start(QString::fromStdString(inventorytest::standInPath("berthkeep-sim")),
                    {"power", "will-sleep", "--wait", "30"});
        EXPECT_TRUE(power.waitForFinished(40000));
        return power.readAllStandardOutput();
    }

    // The stick's drive id, as the program knows it: its volume's UUID.
    std::string stickID() const {
        for (const SimulatedDisk& disk : stateFile().read().disks) {
            for (const SimulatedVolume& volume : disk.volumes) {
                if (volume.volumeName == "Travel Stick" && volume.volumeUUID) {
                    return QString::fromStdString(*volume.volumeUUID).toUpper().toStdString();
                }
            }
        }
        return {};
    }

    // Tells the machine it has woken and waits until the stick is mounted again.
    bool wakeAndWaitForTheStick() const {
        QProcess power;
        power.start(QString::fromStdString(inventorytest::standInPath("berthkeep-sim")),
                    {"power", "has-powered-on"});
        if (!power.waitForFinished(30000) || power.exitCode() != 0) {
            return false;
        }
        const auto deadline = SteadyClock::now() + 30s;
        while (SteadyClock::now() < deadline) {
            for (const SimulatedDisk& disk : stateFile().read().disks) {
                for (const SimulatedVolume& volume : disk.volumes) {
                    if (volume.volumeName == "Travel Stick" && volume.mounted) {
                        return true;
                    }
                }
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

private:
    static std::vector<std::string> readZeroSeparated(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        std::vector<std::string> parts;
        for (std::string part; std::getline(file, part, '\0');) {
            parts.push_back(part);
        }
        return parts;
    }

    static bool processIsZombie(pid_t pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text;
        std::getline(stat, text);
        const auto close = text.rfind(')');
        return close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z';
    }

    QTemporaryDir m_home;
    mutable std::set<QString> m_configFolders;
    const DesktopSession* m_desktop = nullptr;
    QStringList m_wrapper;
    QString m_systemTemporaryFolder;
    QString m_program = QStringLiteral(BERTHKEEP_PROGRAM_PATH);
};

// It shows the machine's drive and ends cleanly on each of the signals that
// ask a program to end.
TEST_F(ProgramOnSimulatedMachine, StartsAndEndsCleanlyOnTermIntAndHup) {
    makeMachineWithStick();
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        startUntilTheStickShowsThenEnd(signal);
    }
}

// With a tray host and a notification daemon on a session bus, an idle
// program ends on each signal as promptly as offscreen: quitting waits out
// nothing of the tray's or the bus's.
TEST_F(ProgramOnSimulatedMachine, InADesktopSessionAnIdleProgramEndsPromptlyOnEachSignal) {
    DesktopSession desktop;
    ASSERT_EQ(desktop.start(), "") << "no desktop session";
    runIn(desktop);
    makeMachineWithStick();
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        QProcess program;
        start(program);
        QByteArray log;
        ASSERT_TRUE(waitForLog(program, log, "usage_probe.completed")) << log.toStdString();
        const auto took = signalAndExpectCleanEnd(program, signal, log);
        // An idle end takes a fifth of a second; quitting's wait for work (1.5 s)
        // must never be what ends it.
        EXPECT_LT(took, 1200ms);
        EXPECT_FALSE(log.contains("left behind")) << log.toStdString();
    }
}

// Start-up runs several things at once (the launch refresh, its usage probe,
// telemetry); a signal landing in any of them still ends with 0 and leaves
// nothing running behind.
TEST_F(ProgramOnSimulatedMachine, EndsCleanlyWhenSignalledAtAnyMomentOfStartUp) {
    makeMachineWithStick();
    for (const auto after : {0ms, 50ms, 150ms, 300ms, 450ms, 700ms, 1000ms, 2000ms}) {
        SCOPED_TRACE(after.count());
        QProcess program;
        start(program);
        ASSERT_TRUE(waitUntilItCatches(program, SIGTERM));
        std::this_thread::sleep_for(after);
        QByteArray log;
        signalAndExpectCleanEnd(program, SIGTERM, log);
    }
}

// An eject that hangs and shrugs off SIGTERM: quitting stops it (SIGKILL after
// its grace) and does not wait for its own minute-long limit.
TEST_F(ProgramOnSimulatedMachine, QuitsPromptlyWhileAnEjectHangs) {
    makeMachineWithStick();
    addHangIgnoringTerminate("eject");
    QProcess program;
    start(program);
    QByteArray log;
    ASSERT_TRUE(waitForLog(program, log, "Travel Stick")) << log.toStdString();
    sendWillSleep();
    ASSERT_TRUE(waitForStandIn("diskutil", "eject")) << log.toStdString();
    // Quitting before it shrugs off SIGTERM would end it without the kill.
    ASSERT_TRUE(waitUntilHangBegan()) << log.toStdString();

    const auto took = signalAndExpectCleanEnd(program, SIGTERM, log);
    EXPECT_LT(took, 4s);
    EXPECT_TRUE(standInsRunning("diskutil", "eject").empty());
}

// A listing that names thousands of disks makes a refresh that cannot finish
// for minutes, most of it not in a child; quitting does not wait for it.
TEST_F(ProgramOnSimulatedMachine, QuitsPromptlyDuringARefreshThatCannotFinish) {
    makeMachineWithStick();
    std::string disks;
    for (int disk = 10; disk < 10'010; ++disk) {
        disks += "<string>disk" + std::to_string(disk) + "</string>";
    }
    ScriptedBehaviour list;
    list.verb = "list";
    list.exitStatus = 0;
    list.standardOutput = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">"
                          "<dict><key>AllDisks</key><array>" +
                          disks + "</array></dict></plist>";
    // Once: the machine's file stays small for everything else that reads it.
    list.remainingUses = 1;
    addBehaviour(list);
    QProcess program;
    start(program);
    const auto deadline = SteadyClock::now() + 60s;
    while (!stateFile().read().behaviours.empty() && SteadyClock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(stateFile().read().behaviours.empty()) << "the listing was never asked for";
    // The refresh is now deep in the disks it was given.
    std::this_thread::sleep_for(500ms);

    QByteArray log;
    const auto took = signalAndExpectCleanEnd(program, SIGTERM, log);
    EXPECT_LT(took, 4s);
    EXPECT_TRUE(standInsRunning("diskutil", "info").empty());
}

// A second start on the same user's files says so and leaves; the first runs on.
TEST_F(ProgramOnSimulatedMachine, SecondCopyLeavesTheFirstRunning) {
    makeMachineWithStick();
    QProcess first;
    start(first);
    QByteArray log;
    ASSERT_TRUE(waitForLog(first, log, "Travel Stick")) << log.toStdString();

    QProcess second;
    start(second);
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(second.readAllStandardError().contains("already running"));
    EXPECT_EQ(first.state(), QProcess::Running);

    signalAndExpectCleanEnd(first, SIGTERM, log);
}

// Outside a login session the program names the runtime folder Qt and
// scripts/run fall back to, so Qt does not warn and a copy started with that
// folder given finds the lock.
TEST_F(ProgramOnSimulatedMachine, WithoutARuntimeFolderTheLockIsWhereTheFallbackIs) {
    makeMachineWithStick();
    QProcess first;
    start(first, QString());
    QByteArray log;
    ASSERT_TRUE(waitForLog(first, log, "Travel Stick")) << log.toStdString();
    EXPECT_FALSE(log.contains("XDG_RUNTIME_DIR")) << log.toStdString();

    const QString fallback =
        homePath(QStringLiteral("runtime-") + ::getpwuid(::geteuid())->pw_name);
    EXPECT_TRUE(QFile::exists(fallback + "/berthkeep.lock"));
    const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                        QFile::WriteOther | QFile::ExeOther;
    EXPECT_FALSE(QFile::permissions(fallback) & others);
    QProcess second;
    start(second, fallback);
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(second.readAllStandardError().contains("already running"));

    signalAndExpectCleanEnd(first, SIGTERM, log);
}

// What a copy owns is the user's files: two copies on the same preferences
// find each other whichever runtime folder each was given, one none at all,
// by the user's lock kept for those preferences, before the second touches
// them.
TEST_F(ProgramOnSimulatedMachine, CopiesOnTheSameFilesFindEachOtherWhateverTheirRuntimeFolders) {
    makeMachineWithStick();
    QProcess first;
    start(first, QString());
    QByteArray log;
    ASSERT_TRUE(waitForLog(first, log, "Travel Stick")) << log.toStdString();

    QProcess second;
    start(second, homePath("runtime"));
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitCode(), 0);
    const QByteArray said = second.readAllStandardError();
    EXPECT_TRUE(said.contains("already running")) << said.toStdString();
    // The user's lock, in the system's temporary folder.
    EXPECT_TRUE(said.contains(
        ("/tmp/berthkeep-"s + ::getpwuid(::geteuid())->pw_name + "/preferences-").c_str()))
        << said.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);

    signalAndExpectCleanEnd(first, SIGTERM, log);
}

// Lock files left behind, empty or holding no process id, are no one's: only
// a running holder keeps the next copy out.
TEST_F(ProgramOnSimulatedMachine, LockFilesLeftBehindWhateverTheyHoldDoNotBlockTheStart) {
    makeMachineWithStick();
    ASSERT_TRUE(QDir().mkpath(homePath("config/Berthkeep")));
    for (const auto& [path, content] :
         {std::pair(homePath("config/Berthkeep/berthkeep.lock"), QByteArray()),
          std::pair(homePath("runtime/berthkeep.lock"), QByteArray("not a process\n"))}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    startUntilTheStickShowsThenEnd(SIGTERM);
}

// Locks that cannot be made leave open whether another copy runs: this one
// says so and ends before it answers any power message.
TEST_F(ProgramOnSimulatedMachine, WithoutItsLockItSaysSoAndDoesNotRun) {
    makeMachineWithStick();
    // Neither the preferences folder nor the runtime folder can be made: a
    // file holds each name.
    ASSERT_TRUE(QDir().mkpath(homePath("blocked")));
    QFile blocker(homePath("blocked/Berthkeep"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    QProcess program;
    start(program, homePath("blocked/Berthkeep"), homePath("blocked"));
    ASSERT_TRUE(program.waitForFinished(15000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(program.exitCode(), 0);
    const QByteArray said = program.readAllStandardError();
    EXPECT_TRUE(said.contains("cannot take its one-copy lock")) << said.toStdString();
    EXPECT_FALSE(said.contains("Travel Stick")) << said.toStdString();
}

// Pipes where its three files belong (the preferences, the telemetry queue,
// what was learned) are files it cannot read: it runs on, ejects the drive for
// sleep and answers, and ends promptly.
TEST_F(ProgramOnSimulatedMachine, WithPipesForItsFilesItStillEjectsForSleepAndEndsPromptly) {
    makeMachineWithStick();
    const test::Fifo preferences(
        homePath("config/Berthkeep/app.berthkeep.Berthkeep.plist").toStdString());
    const test::Fifo queue(homePath("data/Berthkeep/telemetry-queue.json").toStdString());
    const test::Fifo learned(
        homePath("data/Berthkeep/targeted-assist-learning.json").toStdString());
    ASSERT_TRUE(preferences.made() && queue.made() && learned.made());
    QProcess program;
    start(program);
    QByteArray log;
    ASSERT_TRUE(waitForLog(program, log, "Travel Stick")) << log.toStdString();

    const QByteArray answer = sendWillSleepAndWait();
    EXPECT_TRUE(answer.contains("\"acknowledged\":true")) << answer.toStdString();
    const SimulatedWorld world = stateFile().read();
    EXPECT_EQ(world.parkedDisks.size(), 1u) << answer.toStdString() << log.toStdString();

    const auto took = signalAndExpectCleanEnd(program, SIGTERM, log);
    EXPECT_LT(took, 3s);
}

// Links where its lock file or its runtime folder belong lead to no lock of
// the program's: neither is followed, a lock file that is a hard link is
// never written, the file either leads to stays as it was, and the
// preferences folder's own lock keeps a copy in another session out.
TEST_F(ProgramOnSimulatedMachine, LinksForItsLockFileOrRuntimeFolderAreNotFollowed) {
    makeMachineWithStick();
    ASSERT_TRUE(QDir().mkpath(homePath("config/Berthkeep")));
    const std::string notes = homePath("notes.txt").toStdString();
    const QString linkedRuntime = homePath("linked-runtime");
    ASSERT_TRUE(QFile::link(homePath("runtime"), linkedRuntime));
    for (const auto makeLink : {&::symlink, &::link}) {
        SCOPED_TRACE(makeLink == &::link ? "a hard link" : "a symbolic link");
        std::ofstream(notes) << "the user's own\n";
        std::filesystem::remove(preferencesLockPath());
        ASSERT_EQ(makeLink(notes.c_str(), preferencesLockPath().c_str()), 0);

        QProcess program;
        start(program, linkedRuntime);
        QByteArray log;
        ASSERT_TRUE(waitForLog(program, log, "Travel Stick")) << log.toStdString();
        EXPECT_TRUE(log.contains((linkedRuntime + " is not used: it is a symbolic link").toUtf8()))
            << log.toStdString();
        EXPECT_FALSE(log.contains("the session's lock alone")) << log.toStdString();
        expectACopyInAnotherSessionToEnd(homePath("runtime"));
        EXPECT_EQ(program.state(), QProcess::Running);

        signalAndExpectCleanEnd(program, SIGTERM, log);
        EXPECT_EQ(test::fileText(notes), "the user's own\n");
    }
}

// A lock held by some other program is no running copy, whatever its command
// name (here this test's, then the program's own): the start fails and says
// who holds it.
TEST_F(ProgramOnSimulatedMachine, ALockHeldByAnotherProgramIsNamedAndTheStartFails) {
    makeMachineWithStick();
    const std::string lockPath = preferencesLockPath();
    char ownName[16] = {};
    ASSERT_EQ(::prctl(PR_GET_NAME, ownName), 0);
    for (const char* name : {static_cast<const char*>(ownName), "Berthkeep"}) {
        SCOPED_TRACE(name);
        const std::string kept = name;
        ::prctl(PR_SET_NAME, kept.c_str());
        const int holder = holdPreferencesLock();
        ASSERT_GE(holder, 0);

        QProcess program;
        start(program);
        ASSERT_TRUE(program.waitForFinished(15000));
        ::close(holder);
        ::prctl(PR_SET_NAME, ownName);
        EXPECT_NE(program.exitCode(), 0);
        const QByteArray said = program.readAllStandardError();
        EXPECT_FALSE(said.contains("already running")) << said.toStdString();
        EXPECT_TRUE(said.contains(("held by process " + std::to_string(::getpid())).c_str()))
            << said.toStdString();
        EXPECT_TRUE(said.contains(lockPath.c_str())) << said.toStdString();
    }
}

// Started through a link of another name, as a package's launcher starts it,
// a running copy is still known by what it runs: a second start, through the
// link or not, says it is already running and ends well.
TEST_F(ProgramOnSimulatedMachine, ACopyStartedThroughALinkOfAnotherNameIsKnownByWhatItRuns) {
    makeMachineWithStick();
    const QString link = homePath("bin/berthkeep");
    ASSERT_TRUE(QDir().mkpath(homePath("bin")));
    ASSERT_TRUE(QFile::link(QStringLiteral(BERTHKEEP_PROGRAM_PATH), link));
    runAs(link);
    QProcess first;
    start(first);
    QByteArray log;
    ASSERT_TRUE(waitForLog(first, log, "Travel Stick")) << log.toStdString();

    for (const QString& program : {link, QStringLiteral(BERTHKEEP_PROGRAM_PATH)}) {
        SCOPED_TRACE(program.toStdString());
        runAs(program);
        expectACopyInAnotherSessionToEnd(homePath("runtime"));
        EXPECT_EQ(first.state(), QProcess::Running);
    }
    signalAndExpectCleanEnd(first, SIGTERM, log);
}

// A configuration folder the program cannot write still lets it run, and a
// copy in another session (another runtime folder) is kept out: by the lock
// file an earlier run left there (taken read-only), or, with no lock file
// there, by the lock on the folder itself.
TEST_F(ProgramOnSimulatedMachine,
       AReadOnlyConfigurationFolderStillLetsItRunAndKeepsACopyInAnotherSessionOut) {
    makeMachineWithStick();
    for (const bool lockFileLeft : {true, false}) {
        SCOPED_TRACE(lockFileLeft ? "lock file left" : "no lock file");
        test::FullFileSystem config;
        if (!config.isTmpfs()) {
            GTEST_SKIP() << "no file system of the test's own to make read-only";
        }
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(config.folder() + "/Berthkeep")));
        if (lockFileLeft) {
            QFile(QString::fromStdString(config.folder() + "/Berthkeep/berthkeep.lock"))
                .open(QIODevice::WriteOnly);
        }
        ASSERT_TRUE(config.setReadOnly(true));
        const QString folder = QString::fromStdString(config.folder());
        const QString otherSession = homePath("other-runtime");
        ASSERT_TRUE(QDir().mkpath(otherSession));

        QProcess first;
        start(first, std::nullopt, folder);
        QByteArray log;
        ASSERT_TRUE(waitForLog(first, log, "Travel Stick")) << log.toStdString();
        EXPECT_FALSE(log.contains("the session's lock alone")) << log.toStdString();
        QProcess second;
        start(second, otherSession, folder);
        ASSERT_TRUE(second.waitForFinished(15000));
        EXPECT_EQ(second.exitCode(), 0);
        const QByteArray said = second.readAllStandardError();
        EXPECT_TRUE(said.contains("already running")) << said.toStdString();
        EXPECT_EQ(first.state(), QProcess::Running);

        signalAndExpectCleanEnd(first, SIGTERM, log);
    }
}

// A holder the system does not name (here it holds the lock from outside the
// program's process namespace, as from another container) is taken for
// another copy, as a second start expects: said so, and the start ends well.
TEST_F(ProgramOnSimulatedMachine, ALockWhoseHolderCannotBeNamedIsTakenForAnotherCopy) {
    if (!canRunInAProcessNamespaceOfItsOwn()) {
        GTEST_SKIP() << "a process namespace of its own takes root and unshare";
    }
    makeMachineWithStick();
    const std::string lockPath = preferencesLockPath();
    const int holder = holdPreferencesLock();
    ASSERT_GE(holder, 0);
    runThrough({"unshare", "--pid", "--fork", "--mount-proc"});

    QProcess program;
    start(program);
    ASSERT_TRUE(program.waitForFinished(15000));
    ::close(holder);
    const QByteArray said = program.readAllStandardError();
    EXPECT_EQ(program.exitCode(), 0) << said.toStdString();
    EXPECT_TRUE(said.contains("already running")) << said.toStdString();
    EXPECT_TRUE(said.contains(lockPath.c_str())) << said.toStdString();
}

// Another user (nobody, 65534) can make, in a shared temporary folder, the
// runtime folder this user's start falls back to, or name it as the
// session's, and the folder of the user's own lock. Whatever it holds there,
// a link to one of this user's files or a lock of its own, the folder is not
// used, the file stays as it was, and the program comes up with the lock
// beside the preferences.
TEST_F(ProgramOnSimulatedMachine, ARuntimeFolderAnotherUserMadeIsNotUsedAndDoesNotStopTheStart) {
    if (!canRunInAProcessNamespaceOfItsOwn()) {
        GTEST_SKIP() << "making another user's folder, and a /tmp of the test's, take root";
    }
    constexpr uid_t nobody = 65534;
    makeMachineWithStick();
    const std::string foreign =
        homePath(QStringLiteral("runtime-") + ::getpwuid(::geteuid())->pw_name).toStdString();
    const std::string lock = foreign + "/berthkeep.lock";
    ASSERT_EQ(::mkdir(foreign.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(foreign.c_str(), 0777), 0);
    ASSERT_EQ(::chown(foreign.c_str(), nobody, nobody), 0);
    const std::string mine = homePath("notes.txt").toStdString();
    std::ofstream(mine) << "the user's own\n";
    ASSERT_EQ(::symlink(mine.c_str(), lock.c_str()), 0);
    ASSERT_EQ(::lchown(lock.c_str(), nobody, nobody), 0);
    const std::string usersFolder = (runWithSystemTemporaryFolder("system-tmp") + "/berthkeep-" +
                                     ::getpwuid(::geteuid())->pw_name)
                                        .toStdString();
    ASSERT_EQ(::mkdir(usersFolder.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(usersFolder.c_str(), 0777), 0);
    ASSERT_EQ(::chown(usersFolder.c_str(), nobody, nobody), 0);

    // Where the program sees it.
    const std::string usersFolderSeen = "/tmp/berthkeep-"s + ::getpwuid(::geteuid())->pw_name;

    const auto comesUp = [this, &foreign, &usersFolderSeen](const QString& runtime) {
        QProcess program;
        start(program, runtime);
        QByteArray log;
        EXPECT_TRUE(waitForLog(program, log, "Travel Stick")) << log.toStdString();
        EXPECT_TRUE(log.contains((foreign + " is not used").c_str())) << log.toStdString();
        EXPECT_TRUE(log.contains((usersFolderSeen + " is not used").c_str())) << log.toStdString();
        signalAndExpectCleanEnd(program, SIGTERM, log);
    };
    // Outside a session, then named as the session's folder.
    for (const QString& runtime : {QString(), QString::fromStdString(foreign)}) {
        SCOPED_TRACE(runtime.toStdString());
        comesUp(runtime);
        EXPECT_EQ(test::fileText(mine), "the user's own\n");
        struct stat folder {};
        ASSERT_EQ(::lstat(foreign.c_str(), &folder), 0);
        EXPECT_EQ(folder.st_mode & 07777, 0777u) << "another user's folder is left as it is";
        ASSERT_EQ(::lstat(usersFolder.c_str(), &folder), 0);
        EXPECT_EQ(folder.st_mode & 07777, 0777u);
    }

    // A lock that user holds there keeps no copy out.
    ASSERT_EQ(::unlink(lock.c_str()), 0);
    const int held = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::fchown(held, nobody, nobody), 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    comesUp(QString::fromStdString(foreign));
    ::close(held);
}

// A build or an install under the machine's /tmp, as a clone there or a
// quick try has, still runs where the program is given a /tmp of its own:
// it comes up with the user's lock in that folder and ends on the signal.
// One that has ended is not signalled again: that is said, and no process
// is touched.
TEST_F(ProgramOnSimulatedMachine, AProgramUnderTheSystemsTemporaryFolderRunsWithOneOfItsOwn) {
    if (!canRunInAProcessNamespaceOfItsOwn()) {
        GTEST_SKIP() << "a /tmp of the test's takes root and unshare";
    }
    makeMachineWithStick();
    const QTemporaryDir installs(QStringLiteral("/tmp/berthkeep-install-XXXXXX"));
    ASSERT_TRUE(installs.isValid());
    runAs(installCopy(installs.filePath("Berthkeep.app").toStdString()));
    const QString temporary = runWithSystemTemporaryFolder("system-tmp");
    QProcess program;
    start(program);
    QByteArray log;
    ASSERT_TRUE(waitForLog(program, log, "Travel Stick")) << log.toStdString();
    EXPECT_TRUE(std::filesystem::is_directory(
        (temporary + "/berthkeep-" + ::getpwuid(::geteuid())->pw_name).toStdString()));
    signalAndExpectCleanEnd(program, SIGTERM, log);

    const auto signalled = signalWhileItRuns(program, SIGTERM);
    EXPECT_FALSE(signalled);
    EXPECT_NE(std::string(signalled.message()).find("had ended before"), std::string::npos)
        << signalled.message();
}

// Another user can open a preferences folder made readable to all and lock
// it before the user starts, under any name, or wait for the lock while a
// copy runs and take it when it ends. None of that keeps the user's copy from
// starting: such a lock is not counted, the start says so and makes the
// folder private, and a second copy of the user's is still kept out.
TEST_F(ProgramOnSimulatedMachine, NoLockAnotherUserHoldsKeepsItFromStarting) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a process of another user's takes root";
    }
    makeMachineWithStick();
    const std::string folder = homePath("config/Berthkeep").toStdString();
    const auto comesUpAndKeepsASecondCopyOut = [this, &folder] {
        QProcess program;
        start(program);
        QByteArray log;
        ASSERT_TRUE(waitForLog(program, log, "Travel Stick")) << log.toStdString();
        EXPECT_TRUE(log.contains("of another user")) << log.toStdString();
        struct stat status {};
        EXPECT_EQ(::stat(folder.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 077, 0u) << "the folder is made private";
        expectACopyInAnotherSessionToEnd(homePath("other-runtime"));
        EXPECT_EQ(program.state(), QProcess::Running);
        signalAndExpectCleanEnd(program, SIGTERM, log);
    };
    ASSERT_TRUE(QDir().mkpath(homePath("other-runtime")));
    for (const char* name : {"python3", "Berthkeep"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
        const OtherUsersLock squatter(folder, name);
        ASSERT_TRUE(squatter.waitUntilItHolds());
        comesUpAndKeepsASecondCopyOut();
    }

    // One waiting while the user's copy runs takes the lock when it ends.
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    QProcess first;
    start(first);
    QByteArray log;
    ASSERT_TRUE(waitForLog(first, log, "Travel Stick")) << log.toStdString();
    const OtherUsersLock waiter(folder, "python3");
    EXPECT_FALSE(waiter.waitUntilItHolds(300ms));
    signalAndExpectCleanEnd(first, SIGTERM, log);
    ASSERT_TRUE(waiter.waitUntilItHolds());
    comesUpAndKeepsASecondCopyOut();
}

// The preferences folder may change under a running copy: renamed away and
// made again, or, being a link, pointed at another folder; a copy started in
// another session afterwards still finds the first and ends. Or it is
// deleted, and a copy started then makes it again: one of the two gives way.
// Never do both run on.
TEST_F(ProgramOnSimulatedMachine, AFolderChangedUnderARunningCopyStillKeepsASecondOut) {
    makeMachineWithStick();
    const std::string folder = homePath("config/Berthkeep").toStdString();
    const std::string linked = homePath("linked-preferences").toStdString();
    const std::string other = homePath("other-preferences").toStdString();
    struct Change {
        const char* name;
        std::function<void()> make;
        bool secondStays;
        // Whether, at the start, the preferences folder is a link to a folder
        // that is there, or to one made only afterwards.
        std::optional<bool> linkedThere;
    };
    const std::vector<Change> changes{
        {"renamed and made again",
         [&] {
             std::filesystem::rename(folder, folder + ".old");
             std::filesystem::create_directory(folder);
         },
         false},
        {"a link pointed elsewhere",
         [&] {
             std::filesystem::create_directory(other);
             std::filesystem::create_directory_symlink(other, folder + ".new");
             std::filesystem::rename(folder + ".new", folder);
         },
         false, true},
        {"a link to a folder made after the start",
         [&] { std::filesystem::create_directories(linked); }, false, false},
        {"deleted as a slow rm does, and a link put there",
         [&] {
             // The lock file first: the copy sees it go before the folder.
             std::filesystem::remove(folder + "/berthkeep.lock");
             std::this_thread::sleep_for(200ms);
             const std::vector<std::filesystem::directory_entry> rest(
                 std::filesystem::directory_iterator(folder), {});
             for (const auto& entry : rest) {
                 if (entry.path().filename() != "berthkeep.lock") {
                     std::filesystem::remove_all(entry.path());
                 }
             }
             EXPECT_EQ(::rmdir(folder.c_str()), 0) << "something was put back into it";
             std::filesystem::create_directory(other);
             std::filesystem::create_directory_symlink(other, folder);
         },
         false},
        {"deleted", [&] { std::filesystem::remove_all(folder); }, true},
    };
    ASSERT_TRUE(QDir().mkpath(homePath("other-runtime")));
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        std::filesystem::remove_all(folder);
        std::filesystem::remove_all(folder + ".old");
        std::filesystem::remove_all(other);
        std::filesystem::remove_all(linked);
        if (change.linkedThere) {
            if (*change.linkedThere) {
                std::filesystem::create_directories(linked);
            }
            linkPreferencesTo(linked);
        }
        QProcess first;
        start(first);
        QByteArray log;
        ASSERT_TRUE(waitForLog(first, log, "Travel Stick")) << log.toStdString();
        change.make();
        if (!change.secondStays) {
            expectACopyInAnotherSessionToEnd(homePath("other-runtime"));
            EXPECT_EQ(first.state(), QProcess::Running);
            signalAndExpectCleanEnd(first, SIGTERM, log);
            continue;
        }
        // Whichever makes the folder again first (the second copy, or the
        // first as it saves its settings) keeps the lock; the other ends.
        QProcess second;
        start(second, homePath("other-runtime"));
        const auto deadline = SteadyClock::now() + 15s;
        // Each wait reads its own process's end (QProcess learns of it only so).
        while (first.state() == QProcess::Running && second.state() == QProcess::Running &&
               SteadyClock::now() < deadline) {
            first.waitForFinished(50);
            second.waitForFinished(50);
        }
        QProcess& ended = second.state() == QProcess::Running ? first : second;
        QProcess& runsOn = &ended == &first ? second : first;
        ASSERT_EQ(ended.state(), QProcess::NotRunning) << "both run on";
        const QByteArray said = ended.readAllStandardError();
        EXPECT_EQ(ended.exitCode(), 0) << said.toStdString();
        EXPECT_TRUE(said.contains("already running") || said.contains("this copy ends"))
            << said.toStdString();
        ASSERT_EQ(runsOn.state(), QProcess::Running);
        QByteArray runsOnLog;
        signalAndExpectCleanEnd(runsOn, SIGTERM, runsOnLog);
    }
}

// The folder the preferences link leads to, deleted and made again (a vault
// locked and unlocked, a saved folder copied back): only the folder it lies
// in sees that, and the lock is taken on the new one at once, not at the next
// slow look, without a lock file made in it while the user's copy fills it.
TEST_F(ProgramOnSimulatedMachine, AFolderThePreferencesLinkToMadeAgainIsLockedAtOnce) {
    makeMachineWithStick();
    const std::string linked = homePath("vault/Berthkeep").toStdString();
    const std::string saved = homePath("saved/Berthkeep").toStdString();
    std::filesystem::create_directories(linked);
    std::filesystem::create_directories(saved);
    std::ofstream(saved + "/berthkeep.lock") << "1\n";
    std::ofstream(saved + "/notes") << "the user's own";
    linkPreferencesTo(linked);
    QProcess first;
    start(first);
    QByteArray log;
    ASSERT_TRUE(waitForLog(first, log, "Travel Stick")) << log.toStdString();
    // Read from the system's list of locks: trying the lock here would
    // contest it, and the copy would wait for this test to let go.
    const auto folderLocked = [&linked] {
        struct stat folder {};
        if (::stat(linked.c_str(), &folder) != 0) {
            return false;
        }
        std::ifstream locks("/proc/locks");
        const std::string inode = ":" + std::to_string(folder.st_ino) + " ";
        for (std::string line; std::getline(locks, line);) {
            if (line.find("FLOCK") != std::string::npos && line.find(inode) != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    // Time enough for a loaded machine to let the program run, yet short of
    // its slow look (every 5 s): over ten rounds, only the watch locks every
    // one in time.
    constexpr auto lockWait = 3s;
    for (int round = 0; round < 10; ++round) {
        const bool copied = round % 2 == 1;
        // As a slow rm: the lock file, seen going while the folder is still
        // there, then the folder.
        std::filesystem::remove(linked + "/berthkeep.lock");
        std::this_thread::sleep_for(300ms);
        std::filesystem::remove_all(linked);
        std::this_thread::sleep_for(300ms);
        if (copied) {
            QProcess copy;
            copy.start("cp", {"-a", QString::fromStdString(saved), QString::fromStdString(linked)});
            ASSERT_TRUE(copy.waitForFinished(10000));
            EXPECT_EQ(copy.exitCode(), 0)
                << "round " << round << ": " << copy.readAllStandardError().toStdString();
        } else {
            std::filesystem::create_directory(linked);
        }
        const auto made = SteadyClock::now();
        while (!folderLocked() && SteadyClock::now() < made + lockWait) {
            std::this_thread::sleep_for(20ms);
        }
        EXPECT_TRUE(folderLocked())
            << "round " << round << ": not locked within " << lockWait.count() << " s";
        EXPECT_EQ(std::filesystem::exists(linked + "/berthkeep.lock"), copied) << "round " << round;
    }
    EXPECT_EQ(test::fileText(linked + "/notes"), "the user's own");
    ASSERT_TRUE(QDir().mkpath(homePath("other-runtime")));
    expectACopyInAnotherSessionToEnd(homePath("other-runtime"));
    signalAndExpectCleanEnd(first, SIGTERM, log);
}

// Where a copy got in first on the folder now at the path (swapped in, in
// one step), the running copy gives way: says so and ends well.
TEST_F(ProgramOnSimulatedMachine, ACopyWhoseFolderNowHoldsAnothersLockEnds) {
    makeMachineWithStick();
    const std::string folder = homePath("config/Berthkeep").toStdString();
    const std::string swapped = homePath("config/Berthkeep.other").toStdString();
    QProcess program;
    start(program);
    QByteArray log;
    ASSERT_TRUE(waitForLog(program, log, "Travel Stick")) << log.toStdString();
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(swapped)));
    const int other =
        ::open((swapped + "/berthkeep.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    ASSERT_EQ(::renameat2(AT_FDCWD, swapped.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE), 0);

    EXPECT_TRUE(program.waitForFinished(15000));
    ::close(other);
    log += program.readAllStandardError();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << log.toStdString();
    EXPECT_TRUE(log.contains(("process " + std::to_string(::getpid())).c_str()))
        << log.toStdString();
    EXPECT_TRUE(log.contains("this copy ends")) << log.toStdString();
}

// The user's way of resetting the settings: the preferences folder deleted or
// renamed away under a running copy, and the program started again in the
// same session at once or a little later. The second start finds the first
// and ends, and never takes the first with it.
TEST_F(ProgramOnSimulatedMachine, AStartAgainAfterThePreferencesFolderWentLeavesTheFirstRunning) {
    makeMachineWithStick();
    const std::string folder = homePath("config/Berthkeep").toStdString();
    for (const bool renamed : {false, true}) {
        for (const auto after : {0ms, 300ms, 1500ms}) {
            SCOPED_TRACE(std::string(renamed ? "renamed away, " : "deleted, ") +
                         std::to_string(after.count()) + " ms");
            std::filesystem::remove_all(folder);
            std::filesystem::remove_all(folder + ".old");
            QProcess first;
            start(first);
            QByteArray log;
            ASSERT_TRUE(waitForLog(first, log, "Travel Stick")) << log.toStdString();
            if (renamed) {
                std::filesystem::rename(folder, folder + ".old");
            } else {
                std::filesystem::remove_all(folder);
            }
            std::this_thread::sleep_for(after);

            expectACopyInAnotherSessionToEnd(homePath("runtime"));
            // It ended on the session's lock, taken first, before it made
            // anything beside the preferences.
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(folder)));
            EXPECT_FALSE(first.waitForFinished(1000)) << "the first ended too";
            log += first.readAllStandardError();
            ASSERT_EQ(first.state(), QProcess::Running) << log.toStdString();
            signalAndExpectCleanEnd(first, SIGTERM, log);
        }
    }
}

// A folder put back under a running copy with its lock held by a process it
// cannot name, as one that has just let go shows (here the test, outside the
// copy's process namespace): a holder that lets go at once never ends the
// running copy, which takes the lock there.
TEST_F(ProgramOnSimulatedMachine, AHolderThatLetsGoAtOnceDoesNotEndTheRunningCopy) {
    if (!canRunInAProcessNamespaceOfItsOwn()) {
        GTEST_SKIP() << "a process namespace of its own takes root and unshare";
    }
    makeMachineWithStick();
    const std::string folder = homePath("config/Berthkeep").toStdString();
    // A program a failed expectation leaves running goes with unshare.
    runThrough({"unshare", "--pid", "--fork", "--mount-proc", "--kill-child"});
    QProcess program;
    start(program);
    QByteArray log;
    ASSERT_TRUE(waitForLog(program, log, "Travel Stick")) << log.toStdString();
    // Deleted again should its own save make it first.
    const auto deadline = SteadyClock::now() + 15s;
    while (!log.contains("is gone") && SteadyClock::now() < deadline) {
        std::filesystem::remove_all(folder);
        program.waitForReadyRead(200);
        log += program.readAllStandardError();
    }
    ASSERT_TRUE(log.contains("is gone")) << log.toStdString();
    // Made aside and locked, then put in place in one step.
    const std::string made = folder + ".new";
    std::filesystem::create_directory(made);
    const int holder =
        ::open((made + "/berthkeep.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    std::filesystem::rename(made, folder);
    EXPECT_FALSE(program.waitForFinished(300)) << "ended for a holder that let go";
    ::close(holder);
    ASSERT_TRUE(waitForLog(program, log, "taken again there")) << log.toStdString();

    // The program is unshare's child, and unshare passes no signal on.
    ASSERT_TRUE(signalWhileItRuns(program, SIGTERM, true));
    EXPECT_TRUE(program.waitForFinished(15000));
    EXPECT_EQ(program.exitCode(), 0);
    stopIfStillRunning(program);
}

// A preferences folder that is a link to a folder of the user's shared with a
// group (a synced folder, mode 2775): the folder it leads to keeps its mode, at
// the start and once the link is pointed at another such folder, and the start
// says once that it is left as it is.
TEST_F(ProgramOnSimulatedMachine, AFolderThePreferencesLinkToKeepsItsMode) {
    makeMachineWithStick();
    const std::string folder = homePath("config/Berthkeep").toStdString();
    const std::string shared = homePath("shared").toStdString();
    const std::string other = homePath("shared-other").toStdString();
    for (const std::string& each : {shared, other}) {
        ASSERT_EQ(::mkdir(each.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(each.c_str(), 02775), 0);
    }
    const auto modeOf = [](const std::string& path) {
        struct stat status {};
        return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0u;
    };
    ASSERT_TRUE(QDir().mkpath(homePath("config")));
    std::filesystem::create_directory_symlink(shared, folder);

    QProcess first;
    start(first);
    QByteArray log;
    ASSERT_TRUE(waitForLog(first, log, "Travel Stick")) << log.toStdString();
    EXPECT_EQ(modeOf(shared), 02775u);
    EXPECT_TRUE(log.contains("left as it is")) << log.toStdString();

    std::filesystem::create_directory_symlink(other, folder + ".new");
    std::filesystem::rename(folder + ".new", folder);
    ASSERT_TRUE(waitForLog(first, log, "taken again there")) << log.toStdString();
    EXPECT_EQ(modeOf(other), 02775u);
    EXPECT_EQ(modeOf(shared), 02775u);
    signalAndExpectCleanEnd(first, SIGTERM, log);
    EXPECT_EQ(log.count("left as it is"), 1) << log.toStdString();
}

// A preferences folder the user can write but not read: the lock file is
// still made there, so a copy in another session is kept out.
TEST_F(ProgramOnSimulatedMachine, AnUnreadablePreferencesFolderStillKeepsACopyInAnotherSessionOut) {
    if (::geteuid() == 0) {
        if (QStandardPaths::findExecutable("setpriv").isEmpty()) {
            GTEST_SKIP() << "root reads any folder; setpriv takes that right away";
        }
        runThrough({"setpriv", "--inh-caps=-dac_override,-dac_read_search",
                    "--bounding-set=-dac_override,-dac_read_search"});
    }
    makeMachineWithStick();
    const std::string folder = homePath("config/Berthkeep").toStdString();
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    ASSERT_EQ(::chmod(folder.c_str(), 0300), 0);
    ASSERT_TRUE(QDir().mkpath(homePath("other-runtime")));

    QProcess first;
    start(first);
    QByteArray log;
    ASSERT_TRUE(waitForLog(first, log, "Travel Stick")) << log.toStdString();
    EXPECT_FALSE(log.contains("the session's lock alone")) << log.toStdString();
    expectACopyInAnotherSessionToEnd(homePath("other-runtime"));
    EXPECT_EQ(first.state(), QProcess::Running);
    signalAndExpectCleanEnd(first, SIGTERM, log);
    ::chmod(folder.c_str(), 0700);
}

// A damaged preferences file whose set-aside slot is in the way (a folder
// where the fifth set-aside would go): its settings are still saved at once,
// the log says where the damaged file went, and the next start finds them.
TEST_F(ProgramOnSimulatedMachine, ASetAsideSlotInTheWayDoesNotStopItsSettingsBeingSaved) {
    makeMachineWithStick();
    const std::string preferences =
        homePath("config/Berthkeep/app.berthkeep.Berthkeep.plist").toStdString();
    ASSERT_TRUE(QDir().mkpath(homePath("config/Berthkeep/app.berthkeep.Berthkeep.plist."
                                       "unreadable.4")));
    std::ofstream(preferences + ".unreadable.4/notes") << "the user's own";
    for (const char* earlier : {".unreadable", ".unreadable.1", ".unreadable.2", ".unreadable.3"}) {
        std::ofstream(preferences + earlier) << "earlier";
    }
    std::ofstream(preferences) << "<plist><dict><key>damaged";

    QProcess program;
    start(program);
    QByteArray log;
    ASSERT_TRUE(waitForLog(program, log, "Travel Stick")) << log.toStdString();
    // Its eject for sleep saves the attempt's summary among the settings,
    // once the damaged file has stayed as it is for a while.
    EXPECT_TRUE(sendWillSleepAndWait().contains("\"acknowledged\":true"));
    EXPECT_TRUE(waitForLog(program, log, "unreadable preferences file aside as"))
        << log.toStdString();
    signalAndExpectCleanEnd(program, SIGTERM, log);
    EXPECT_FALSE(log.contains("written again later")) << log.toStdString();
    EXPECT_FALSE(log.contains("could not be saved")) << log.toStdString();
    const QByteArray kept = "unreadable preferences file aside as ";
    const auto at = log.indexOf(kept);
    ASSERT_GE(at, 0) << log.toStdString();
    const QByteArray where = log.mid(at + kept.size()).split('\n').front().trimmed();
    EXPECT_EQ(test::fileText(where.toStdString()), "<plist><dict><key>damaged");
    EXPECT_EQ(test::fileText(preferences + ".unreadable.4/notes"), "the user's own");

    // The stick is ejected now: this start shows no drive.
    QProcess next;
    start(next);
    QByteArray again;
    ASSERT_TRUE(waitForLog(next, again, "power_monitor.registered")) << again.toStdString();
    signalAndExpectCleanEnd(next, SIGTERM, again);
    EXPECT_FALSE(again.contains("is unreadable")) << again.toStdString();
    const FileUserDefaults saved("app.berthkeep.Berthkeep",
                                 homePath("config/Berthkeep").toStdString());
    EXPECT_TRUE(saved.object("berthkeep.lastActionSummary").has_value());
}

// An update swaps the application's folder under a running copy: the folder
// renamed away, the new one (here the build's) put in its place, then the old
// one deleted. A start from the new folder, another install, knows the running
// copy for a copy of its own, in the same session and in another.
TEST_F(ProgramOnSimulatedMachine, ACopyFromAReplacedOrAnotherInstallIsKnownAsACopy) {
    makeMachineWithStick();
    namespace fs = std::filesystem;
    const fs::path built = fs::path(BERTHKEEP_PROGRAM_PATH).parent_path().parent_path();
    const fs::path installed = homePath("Applications/Berthkeep.app").toStdString();
    runAs(installCopy(installed));
    QProcess first;
    start(first);
    QByteArray log;
    ASSERT_TRUE(waitForLog(first, log, "Travel Stick")) << log.toStdString();

    fs::rename(installed, installed.string() + ".old");
    fs::create_directory_symlink(built.parent_path(), installed);
    expectACopyInAnotherSessionToEnd(homePath("runtime"));
    fs::remove_all(installed.string() + ".old");
    ASSERT_TRUE(QDir().mkpath(homePath("other-runtime")));
    for (const QString& runtime : {homePath("runtime"), homePath("other-runtime")}) {
        expectACopyInAnotherSessionToEnd(runtime);
    }
    EXPECT_EQ(first.state(), QProcess::Running);
    signalAndExpectCleanEnd(first, SIGTERM, log);
}

// While the preferences folder is a link that leads nowhere (to a vault not
// yet unlocked, or pointed at a folder not made yet), no lock beside the
// preferences can be taken: a copy started in another session still finds
// the running one and ends, so one copy alone answers the sleep.
TEST_F(ProgramOnSimulatedMachine, WhileThePreferencesLinkLeadsNowhereACopyInAnotherSessionEnds) {
    const std::string folder = homePath("config/Berthkeep").toStdString();
    const std::string vault = homePath("vault/Berthkeep").toStdString();
    const std::string there = homePath("there").toStdString();
    ASSERT_TRUE(QDir().mkpath(homePath("other-runtime")));
    ASSERT_TRUE(QDir().mkpath(homePath("other-tmp")));
    ASSERT_TRUE(QDir().mkpath(homePath("config")));
    ASSERT_TRUE(QDir().mkpath(homePath("vault")));
    for (const bool repointed : {false, true}) {
        SCOPED_TRACE(repointed ? "pointed at a folder not made yet" : "a vault not yet unlocked");
        makeMachineWithStick();
        std::filesystem::remove(folder);
        std::filesystem::remove_all(there);
        if (repointed) {
            std::filesystem::create_directory(there);
        }
        std::filesystem::create_directory_symlink(repointed ? there : vault, folder);
        QProcess first;
        start(first);
        QByteArray log;
        ASSERT_TRUE(waitForLog(first, log, "Travel Stick")) << log.toStdString();
        if (repointed) {
            std::filesystem::create_directory_symlink(vault, folder + ".new");
            std::filesystem::rename(folder + ".new", folder);
            ASSERT_TRUE(waitForLog(first, log, "is gone")) << log.toStdString();
        }
        EXPECT_FALSE(log.contains("the session's lock alone")) << log.toStdString();

        expectACopyInAnotherSessionToEnd(homePath("other-runtime"));
        // A session that names a temporary folder of its own finds it too.
        expectACopyInAnotherSessionToEnd(homePath("other-runtime"), homePath("other-tmp"));
        const QByteArray answer = sendWillSleepAndWait();
        EXPECT_TRUE(answer.contains("\"acknowledged\":true")) << answer.toStdString();
        EXPECT_EQ(stateFile().read().parkedDisks.size(), 1u);
        EXPECT_EQ(first.state(), QProcess::Running);
        signalAndExpectCleanEnd(first, SIGTERM, log);
    }
}

// While the preferences link leads nowhere, the user's lock in the system's
// temporary folder alone keeps a copy in another session out. A cleaner that
// removes its folder there does not let one in: the running copy makes it
// again at once and takes its lock there.
TEST_F(ProgramOnSimulatedMachine, TheUsersLockFolderACleanerRemovesIsMadeAgainAtOnce) {
    if (!canRunInAProcessNamespaceOfItsOwn()) {
        GTEST_SKIP() << "a /tmp of the test's takes root and unshare";
    }
    makeMachineWithStick();
    const QString temporary = runWithSystemTemporaryFolder("system-tmp");
    const std::string users =
        (temporary + "/berthkeep-" + ::getpwuid(::geteuid())->pw_name).toStdString();
    ASSERT_TRUE(QDir().mkpath(homePath("config")));
    ASSERT_TRUE(QDir().mkpath(homePath("other-runtime")));
    ASSERT_TRUE(QDir().mkpath(homePath("other-tmp")));
    std::filesystem::create_directory_symlink(homePath("vault/Berthkeep").toStdString(),
                                              homePath("config/Berthkeep").toStdString());
    QProcess first;
    start(first);
    QByteArray log;
    ASSERT_TRUE(waitForLog(first, log, "Travel Stick")) << log.toStdString();
    ASSERT_TRUE(std::filesystem::is_directory(users));

    std::filesystem::remove_all(users);
    const auto deadline = SteadyClock::now() + 2s;
    while ((!std::filesystem::is_directory(users) || std::filesystem::is_empty(users)) &&
           SteadyClock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(std::filesystem::is_directory(users)) << "not made again";
    EXPECT_FALSE(std::filesystem::is_empty(users)) << "no lock taken there again";
    expectACopyInAnotherSessionToEnd(homePath("other-runtime"), homePath("other-tmp"));
    EXPECT_EQ(first.state(), QProcess::Running);
    signalAndExpectCleanEnd(first, SIGTERM, log);
}

// Settings in a preferences folder that appears under a running copy are the
// user's: the copy reads them before it writes any, its next sleep leaves the
// drive they exclude mounted, and the file keeps them. A save that failed
// while the folder was away lands on top of them. The folder appears as a
// vault unlocked after the start, as a saved one restored (rm -rf, then
// cp -a), or as a link to a synced folder put in its place.
TEST_F(ProgramOnSimulatedMachine, SettingsInAFolderThatAppearsAreReadBeforeAnyAreWritten) {
    const std::string folder = homePath("config/Berthkeep").toStdString();
    const std::string vault = homePath("vault/Berthkeep").toStdString();
    const std::string saved = homePath("saved/Berthkeep").toStdString();
    const std::string synced = homePath("synced/Berthkeep").toStdString();
    const auto shell = [](const std::string& command) {
        QProcess process;
        process.start("sh", {"-c", QString::fromStdString(command)});
        return process.waitForFinished(30000) && process.exitCode() == 0;
    };
    enum class Road { vault, restored, linked };
    for (const Road road : {Road::vault, Road::restored, Road::linked}) {
        SCOPED_TRACE(road == Road::vault      ? "a vault unlocked"
                     : road == Road::restored ? "restored by rm -rf and cp -a"
                                              : "a link to a synced folder");
        makeMachineWithStick();
        const std::string stick = stickID();
        for (const std::string& each : {folder, vault, saved, synced}) {
            std::filesystem::remove_all(each);
        }
        std::filesystem::remove_all(vault + ".new");
        for (const char* each : {"config", "vault", "synced", "saved/Berthkeep"}) {
            ASSERT_TRUE(QDir().mkpath(homePath(each)));
        }
        {
            FileUserDefaults settings("app.berthkeep.Berthkeep", saved);
            settings.setStringArray("berthkeep.excludedDriveIDs", {stick});
            settings.setBool("berthkeep.notificationsEnabled", false);
        }
        if (road == Road::vault) {
            std::filesystem::create_directory_symlink(vault, folder);
        }
        QProcess first;
        start(first);
        QByteArray log;
        ASSERT_TRUE(waitForLog(first, log, "Travel Stick")) << log.toStdString();

        switch (road) {
        case Road::vault:
            // A sleep while it is locked: its summary cannot be saved.
            ASSERT_TRUE(sendWillSleepAndWait().contains("\"acknowledged\":true"));
            ASSERT_TRUE(waitForLog(first, log, "Cannot write preferences file"))
                << log.toStdString();
            ASSERT_TRUE(wakeAndWaitForTheStick());
            ASSERT_TRUE(shell("cp -a '" + saved + "' '" + vault + ".new' && mv '" + vault +
                              ".new' '" + vault + "'"));
            break;
        case Road::restored:
            ASSERT_TRUE(shell("rm -rf '" + folder + "' && cp -a '" + saved + "' '" + folder + "'"));
            break;
        case Road::linked:
            ASSERT_TRUE(shell("cp -a '" + saved + "' '" + synced + "' && rm -rf '" + folder +
                              "' && ln -s '" + synced + "' '" + folder + "'"));
            break;
        }
        ASSERT_TRUE(waitForLog(first, log, "taken again there")) << log.toStdString();
        if (road == Road::vault) {
            // What failed lands on top, within the first retry.
            const auto deadline = SteadyClock::now() + 8s;
            while (!FileUserDefaults("app.berthkeep.Berthkeep", vault)
                        .object("berthkeep.lastActionSummary") &&
                   SteadyClock::now() < deadline) {
                std::this_thread::sleep_for(100ms);
            }
            EXPECT_TRUE(FileUserDefaults("app.berthkeep.Berthkeep", vault)
                            .object("berthkeep.lastActionSummary"));
        }

        const QByteArray answer = sendWillSleepAndWait();
        EXPECT_TRUE(answer.contains("\"acknowledged\":true")) << answer.toStdString();
        EXPECT_TRUE(stateFile().read().parkedDisks.empty()) << "the excluded stick was ejected";
        signalAndExpectCleanEnd(first, SIGTERM, log);
        const FileUserDefaults kept("app.berthkeep.Berthkeep", folder);
        EXPECT_EQ(kept.stringArrayForKey("berthkeep.excludedDriveIDs"),
                  std::vector<std::string>{stick})
            << log.toStdString();
        EXPECT_EQ(kept.object("berthkeep.notificationsEnabled"), PropertyListValue(false));
    }
}

// A settings file rewritten in place under a running copy (a restore by cp, a
// sync client's cat >) is read within a second, and a sleep that comes sooner
// reads it first: the drive it now excludes stays mounted.
TEST_F(ProgramOnSimulatedMachine, ASettingsFileRewrittenInPlaceIsReadBeforeTheNextSleep) {
    const std::string folder = homePath("config/Berthkeep").toStdString();
    const std::string saved = homePath("saved").toStdString();
    const std::string name = "/app.berthkeep.Berthkeep.plist";
    for (const bool sleepAtOnce : {true, false}) {
        SCOPED_TRACE(sleepAtOnce ? "cp, then a sleep at once" : "cat >, then a sleep later");
        makeMachineWithStick();
        std::filesystem::remove_all(folder);
        std::filesystem::remove_all(saved);
        FileUserDefaults(kBundle, folder).setBool("berthkeep.notificationsEnabled", true);
        const std::string stick = stickID();
        FileUserDefaults(kBundle, saved).setStringArray("berthkeep.excludedDriveIDs", {stick});
        QProcess program;
        start(program);
        QByteArray log;
        ASSERT_TRUE(waitForLog(program, log, "Travel Stick")) << log.toStdString();

        QProcess copy;
        copy.start("sh", {"-c", QString::fromStdString(
                                    sleepAtOnce
                                        ? "cp '" + saved + name + "' '" + folder + name + "'"
                                        : "cat '" + saved + name + "' > '" + folder + name + "'")});
        ASSERT_TRUE(copy.waitForFinished(10000));
        if (!sleepAtOnce) {
            const auto deadline = SteadyClock::now() + 1s;
            while (!log.contains("its preferences are read") && SteadyClock::now() < deadline) {
                program.waitForReadyRead(50);
                log += program.readAllStandardError();
            }
            EXPECT_TRUE(log.contains("its preferences are read")) << log.toStdString();
        }
        const QByteArray answer = sendWillSleepAndWait();
        EXPECT_TRUE(answer.contains("\"acknowledged\":true")) << answer.toStdString();
        EXPECT_TRUE(stateFile().read().parkedDisks.empty()) << "the excluded stick was ejected";
        signalAndExpectCleanEnd(program, SIGTERM, log);
        EXPECT_EQ(FileUserDefaults(kBundle, folder).stringArrayForKey("berthkeep.excludedDriveIDs"),
                  std::vector<std::string>{stick});
    }
}

// Whatever file is at the settings path is watched: a rewrite in place (cat >,
// cp over it) is read within a second, also after another file took the path
// (the folder replaced by rename, a second name given and then a save by
// rename, a save by rename while another process holds the old file open,
// the link re-pointed, a link into a folder that appears, a link anywhere on
// the way re-pointed). The moment the rewrite leaves the file empty is no
// error.
TEST_F(ProgramOnSimulatedMachine, ARewriteInPlaceIsReadWithinASecondWhateverFileHoldsThePath) {
    const std::string home = QDir::cleanPath(homePath(".")).toStdString();
    const std::string folder = home + "/config/Berthkeep";
    const std::string file = folder + "/app.berthkeep.Berthkeep.plist";
    const std::string one = home + "/saved-one/app.berthkeep.Berthkeep.plist";
    const std::string two = home + "/saved-two/app.berthkeep.Berthkeep.plist";
    FileUserDefaults(kBundle, home + "/saved-one")
        .setStringArray("berthkeep.excludedDriveIDs", {"A"});
    FileUserDefaults(kBundle, home + "/saved-two")
        .setStringArray("berthkeep.excludedDriveIDs", {"B", "C"});
    const auto run = [](const std::string& script) {
        QProcess shell;
        shell.start("sh", {"-c", QString::fromStdString("set -e; " + script)});
        EXPECT_TRUE(shell.waitForFinished(10000));
        EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
    };
    struct Road {
        const char* name;
        // Where the settings file links to, if it is a link.
        std::string linkTo;
        // Each puts another file at the path.
        std::vector<std::string> steps;
        // Another process holds the file there before the steps open.
        bool holdOpen = false;
    };
    const std::string linked = home + "/linked";
    const std::string via = home + "/via";
    const std::string vault = home + "/vault/Berthkeep/settings.plist";
    const std::string replaceFolder = "cp -a '" + folder + "' '" + folder + ".copy'; mv '" +
                                      folder + "' '" + folder + ".old'; mv '" + folder +
                                      ".copy' '" + folder + "'";
    const std::string pointAtTwo = "cp '" + two + "' '" + linked + "/second.plist'; ln -sfn '" +
                                   linked + "/second.plist' '" + file + "'";
    const std::vector<Road> roads{
        {"nothing before", "", {}},
        {"the folder replaced by rename", "", {replaceFolder}},
        {"a second name, then a save by rename",
         "",
         {"ln '" + file + "' '" + file + ".second'; cp '" + two + "' '" + file + ".new'; mv '" +
          file + ".new' '" + file + "'"}},
        {"a save by rename while the old file is held open",
         "",
         {"cp '" + two + "' '" + file + ".new'; mv '" + file + ".new' '" + file + "'"},
         true},
        {"the link re-pointed", linked + "/first.plist", {pointAtTwo}},
        {"the folder replaced by rename, then the link re-pointed",
         linked + "/first.plist",
         {"cp '" + two + "' '" + linked + "/second.plist'; cp -a '" + folder + "' '" + folder +
              ".copy'; ln -sfn '" + linked + "/second.plist' '" + folder +
              ".copy/app.berthkeep.Berthkeep.plist'; mv '" + folder + "' '" + folder +
              ".old'; mv '" + folder + ".copy' '" + folder + "'",
          "ln -sfn '" + linked + "/first.plist' '" + file + "'"}},
        {"a link into a folder that appears",
         vault,
         {"mkdir -p '" + home + "/vault.new/Berthkeep'; cp '" + two + "' '" + home +
          "/vault.new/Berthkeep/settings.plist'; mv '" + home + "/vault.new' '" + home +
          "/vault'"}},
        {"a link on the way, in a folder nothing else watches, re-pointed",
         via + "/first.plist",
         {"mkdir '" + linked + "-two'; cp '" + two + "' '" + linked +
          "-two/first.plist'; ln -sfn '" + linked + "-two' '" + via + "'"}},
    };
    static constexpr const char* read = "its preferences are read";
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        makeMachineWithStick();
        std::filesystem::remove_all(home + "/config");
        std::filesystem::remove_all(home + "/vault");
        std::filesystem::remove_all(linked);
        std::filesystem::remove_all(linked + "-two");
        std::filesystem::remove(via);
        std::filesystem::create_directories(folder);
        if (road.linkTo.empty()) {
            std::filesystem::copy_file(one, file);
        } else {
            if (road.linkTo != vault) {
                std::filesystem::create_directories(linked);
                std::filesystem::copy_file(one, linked + "/first.plist");
                std::filesystem::create_directory_symlink(linked, via);
            }
            std::filesystem::create_symlink(road.linkTo, file);
        }
        QProcess program;
        start(program);
        QByteArray log;
        ASSERT_TRUE(waitForLog(program, log, "Travel Stick")) << log.toStdString();
        // Runs the script, then how long until the program read the file once
        // more.
        const auto readAfter = [&program, &log, &run](const std::string& script) {
            log += program.readAllStandardError();
            const auto before = log.count(read);
            run(script);
            const auto began = SteadyClock::now();
            while (log.count(read) == before && SteadyClock::now() - began < 6s &&
                   program.state() == QProcess::Running) {
                program.waitForReadyRead(20);
                log += program.readAllStandardError();
            }
            return SteadyClock::now() - began;
        };
        std::optional<std::ifstream> held;
        if (road.holdOpen) {
            held.emplace(file);
        }
        for (const std::string& step : road.steps) {
            EXPECT_LT(readAfter(step), 1s) << "the file put in place by " << step;
        }
        for (int rewrite = 0; rewrite < 3; ++rewrite) {
            std::this_thread::sleep_for(300ms);
            const std::string& from = rewrite % 2 == 0 ? one : two;
            EXPECT_LT(readAfter(rewrite == 1 ? "cp '" + from + "' '" + file + "'"
                                             : "cat '" + from + "' > '" + file + "'"),
                      1s)
                << "rewrite " << rewrite;
        }
        signalAndExpectCleanEnd(program, SIGTERM, log);
        EXPECT_FALSE(log.contains("cannot be read yet")) << log.toStdString();
        EXPECT_EQ(FileUserDefaults(kBundle, folder).stringArrayForKey("berthkeep.excludedDriveIDs"),
                  std::vector<std::string>{"A"});
    }
}

// The settings file links into a vault that is a mount over its folder: an
// encrypted vault unlocks so, and locks by unmounting, its empty folder left.
// A change made while it is locked (here a sleep's summary) goes on top of the
// file that comes back at the unlock, within a second of it; the program's
// file never shows as the user's at a later lock. So the sleeps eject only
// what the newest settings manage: those synced into the vault meanwhile, or,
// locked at the start, those of the vault's file.
TEST_F(ProgramOnSimulatedMachine, SettingsInAVaultThatIsAMountStayTheUsersWhileItIsLocked) {
    if (!canRunInAProcessNamespaceOfItsOwn() ||
        QStandardPaths::findExecutable("nsenter").isEmpty()) {
        GTEST_SKIP() << "a vault mounted in the program's own mount namespace takes root, "
                        "unshare and nsenter";
    }
    const QString vault = homePath("Vault");
    const QString store = homePath("store");
    const std::string name = "/app.berthkeep.Berthkeep.plist";
    const QString mount = "mount --bind '" + store + "' '" + vault + "'";
    const auto holds = [&store](const char* key) {
        return FileUserDefaults(kBundle, store.toStdString()).object(key).has_value();
    };
    for (const bool lockedAtStart : {false, true}) {
        SCOPED_TRACE(lockedAtStart ? "locked at the start" : "open at the start");
        makeMachineWithStick();
        const std::string stick = stickID();
        for (const QString& folder : {vault, store, homePath("config")}) {
            std::filesystem::remove_all(folder.toStdString());
        }
        ASSERT_TRUE(QDir().mkpath(vault) && QDir().mkpath(homePath("config/Berthkeep")));
        // Vault settings: with the stick excluded when they are first read at
        // the unlock, else without (they are synced in later).
        {
            FileUserDefaults settings(kBundle, store.toStdString());
            settings.setBool("berthkeep.notificationsEnabled", false);
            settings.setStringArray("berthkeep.excludedDriveIDs",
                                    lockedAtStart ? std::vector<std::string>{stick}
                                                  : std::vector<std::string>{});
        }
        std::filesystem::create_symlink(vault.toStdString() + name,
                                        homePath("config/Berthkeep").toStdString() + name);
        runThrough({"unshare", "--mount", "--propagation", "private", "sh", "-c",
                    (lockedAtStart ? "" : mount + "; ") + "exec \"$0\""});
        QProcess program;
        start(program);
        QByteArray log;
        ASSERT_TRUE(waitForLog(program, log, "Travel Stick")) << log.toStdString();
        // Runs the command in the program's mount namespace.
        const auto inItsNamespace = [&program](const QString& command) {
            QProcess enter;
            enter.start("nsenter", {"--target", QString::number(program.processId()), "--mount",
                                    "sh", "-c", command});
            return enter.waitForFinished(10000) && enter.exitCode() == 0;
        };
        const QString lock = "umount '" + vault + "'";
        if (!lockedAtStart) {
            ASSERT_TRUE(inItsNamespace(lock));
        }
        EXPECT_TRUE(sendWillSleepAndWait().contains("\"acknowledged\":true"));
        EXPECT_EQ(stateFile().read().parkedDisks.size(), 1u);
        ASSERT_TRUE(wakeAndWaitForTheStick());
        EXPECT_TRUE(lockedAtStart || std::filesystem::is_empty(vault.toStdString()))
            << "written under the mount point";

        ASSERT_TRUE(inItsNamespace(mount));
        const auto unlocked = SteadyClock::now();
        while (!holds("berthkeep.lastActionSummary") && SteadyClock::now() - unlocked < 8s) {
            std::this_thread::sleep_for(20ms);
        }
        EXPECT_LT(SteadyClock::now() - unlocked, 1s)
            << "the change made while locked: late or lost";
        if (!lockedAtStart) {
            // A sync brings settings that exclude the stick.
            log += program.readAllStandardError();
            FileUserDefaults synced(kBundle, store.toStdString() + "/synced");
            synced.setStringArray("berthkeep.excludedDriveIDs", {stick});
            std::filesystem::rename(synced.filePath(), store.toStdString() + name);
            EXPECT_TRUE(waitForLog(program, log, "its preferences are read")) << log.toStdString();
        }
        EXPECT_TRUE(sendWillSleepAndWait().contains("\"acknowledged\":true"));
        EXPECT_TRUE(stateFile().read().parkedDisks.empty()) << "the excluded stick was ejected";

        ASSERT_TRUE(inItsNamespace(lock));
        std::this_thread::sleep_for(1s);
        EXPECT_TRUE(sendWillSleepAndWait().contains("\"acknowledged\":true"));
        EXPECT_TRUE(stateFile().read().parkedDisks.empty())
            << "a file of its own read as the user's";
        signalAndExpectCleanEnd(program, SIGTERM, log);
        EXPECT_EQ(FileUserDefaults(kBundle, store.toStdString())
                      .stringArrayForKey("berthkeep.excludedDriveIDs"),
                  std::vector<std::string>{stick});
    }
}

// A copy killed outright leaves its lock file behind; the next start takes it
// over.
TEST_F(ProgramOnSimulatedMachine, AKilledCopyDoesNotKeepTheNextFromStarting) {
    makeMachineWithStick();
    QProcess killed;
    start(killed);
    QByteArray log;
    ASSERT_TRUE(waitForLog(killed, log, "Travel Stick")) << log.toStdString();
    killed.kill();
    ASSERT_TRUE(killed.waitForFinished(10000));

    QProcess next;
    start(next);
    log.clear();
    EXPECT_TRUE(waitForLog(next, log, "Travel Stick")) << log.toStdString();
    signalAndExpectCleanEnd(next, SIGTERM, log);
}

} // namespace
} // namespace berthkeep

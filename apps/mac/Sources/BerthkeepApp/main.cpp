// The program: a menu-bar agent over the live services, on the machine the
// platform layers stand for.
#include <QApplication>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <fcntl.h>

#include "Berthkeep/Shell/BerthkeepLivePlatform.hpp"
#include "Berthkeep/Shell/BerthkeepMenubarProductScenes.hpp"
#include "Berthkeep/Shell/BerthkeepUpdaterController.hpp"
#include "BerthkeepApp/SingleInstanceLock.hpp"
#include "BerthkeepApp/TerminationSignalWatcher.hpp"
#include "BerthkeepRustBridge/BerthkeepRustBridgeBootstrap.hpp"
#include "BerthkeepShared/Detached.hpp"
#include "BerthkeepShared/PendingWriteRetrier.hpp"
#include "BerthkeepShared/ProcessRunner.hpp"
#include "platform/Bundle/AppBundle.hpp"
#include "platform/Defaults/UserDefaults.hpp"
#include "platform/Files/AtomicFileWriter.hpp"
#include "platform/Files/ResolvedTarget.hpp"
#include "platform/SimulatedMachine/SimulatedStateFile.hpp"
#include "platform/System/DisplayPlatformChoice.hpp"

using namespace berthkeep;

namespace {

// How long quitting waits for cancelled work: past a child's grace period (the
// eject's is a second), well within what a user or a session manager waits.
constexpr std::chrono::milliseconds quitWorkLimit{1500};

// How often the one-copy lock's folders are looked at beside the watch on
// them and on the mount table: a change neither sees (a folder higher up
// renamed) is rare.
constexpr std::chrono::seconds lockCheckInterval{5};

// Catches the ending signals before any library's start-up code runs (the
// sanitizer builds spend a tenth of a second there): a signal in start-up then
// ends the program through its loop like any other.
void installSignalHandlersFirst(int, char**, char**) {
    TerminationSignalWatcher::installHandlers();
}
using PreinitFunction = void (*)(int, char**, char**);
__attribute__((section(".preinit_array"), used)) const PreinitFunction catchSignalsFirst =
    installSignalHandlersFirst;

} // namespace

int main(int argc, char** argv) {
    const auto runtimeFolder = SingleInstanceLock::provideRuntimeFolder();
    DisplayPlatformChoice::applyToProcess("Berthkeep");
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Berthkeep"));
    // An agent: closing a window never ends it, only Quit or a signal does.
    QApplication::setQuitOnLastWindowClosed(false);

    SingleInstanceLock instanceLock(FileUserDefaults::defaultFolder(), runtimeFolder);
    switch (instanceLock.tryLock()) {
    case SingleInstanceLock::Outcome::heldByAnother: {
        const auto& holder = instanceLock.holder();
        // A holder the system does not name (in another process namespace, or
        // on a file system the kernel's lock list shows by other device
        // numbers) is taken for a copy, as a second start of one expects.
        if (!holder || holder->isCopy()) {
            if (holder) {
                std::fprintf(stderr,
                             "Berthkeep is already running for this user (process %d; its lock: "
                             "%s); this copy ends.\n",
                             holder->pid, instanceLock.heldPath().c_str());
            } else {
                std::fprintf(stderr,
                             "Berthkeep is already running for this user (its lock %s is held by "
                             "a process the system does not name); this copy ends.\n",
                             instanceLock.heldPath().c_str());
            }
            return 0;
        }
        // Not a copy of ours: nothing of Berthkeep runs, so this is no success.
        std::fprintf(stderr,
                     "Berthkeep cannot start: its one-copy lock %s is held by process %d (%s), "
                     "which is not Berthkeep; this copy ends.\n",
                     instanceLock.heldPath().c_str(), holder->pid, holder->name.c_str());
        return 1;
    }
    case SingleInstanceLock::Outcome::unavailable: {
        // Without either lock another copy may be running unseen, and a second
        // sleep handler would eject beside it: better no copy than two.
        std::string failures = instanceLock.preferencesFailure();
        if (!instanceLock.runtimeFailure().empty()) {
            failures += "; " + instanceLock.runtimeFailure();
        }
        std::fprintf(stderr,
                     "Berthkeep cannot take its one-copy lock (%s); another copy may be running, "
                     "so this one ends.\n",
                     failures.c_str());
        return 1;
    }
    case SingleInstanceLock::Outcome::acquired:
        for (const auto& lock : instanceLock.notCounted()) {
            std::fprintf(stderr,
                         "Berthkeep: its one-copy lock %s; a lock another user's process holds is "
                         "no copy of this user's and is not counted.\n",
                         lock.c_str());
        }
        if (!instanceLock.madePrivate().empty()) {
            std::fprintf(stderr,
                         "Berthkeep: its preferences folder %s was open to other users; it is "
                         "made private to this user.\n",
                         instanceLock.madePrivate().c_str());
        }
        if (!instanceLock.linkedLeftOpen().empty()) {
            std::fprintf(stderr,
                         "Berthkeep: its preferences folder %s is a link to %s, which is open to "
                         "other users; a folder it links to is the user's and is left as it is.\n",
                         FileUserDefaults::defaultFolder().c_str(),
                         instanceLock.linkedLeftOpen().c_str());
        }
        if (!instanceLock.lockFileFailure().empty()) {
            std::fprintf(stderr,
                         "Berthkeep: the lock file beside the preferences cannot be used (%s); "
                         "the lock on the preferences folder itself keeps a second copy out.\n",
                         instanceLock.lockFileFailure().c_str());
        }
        if (!instanceLock.userFailure().empty()) {
            std::fprintf(stderr, "Berthkeep: the user's one-copy lock cannot be made (%s).\n",
                         instanceLock.userFailure().c_str());
        }
        if (!instanceLock.preferencesFailure().empty() && instanceLock.userFailure().empty()) {
            std::fprintf(stderr,
                         "Berthkeep: the one-copy lock beside the preferences cannot be made (%s); "
                         "the user's lock %s keeps a second copy out until it can be.\n",
                         instanceLock.preferencesFailure().c_str(),
                         instanceLock.userLockPath().c_str());
        } else if (!instanceLock.preferencesFailure().empty()) {
            std::fprintf(stderr,
                         "Berthkeep: the one-copy lock beside the preferences cannot be made (%s); "
                         "the session's lock alone keeps a second copy out until it can be.\n",
                         instanceLock.preferencesFailure().c_str());
        }
        if (!instanceLock.runtimeFailure().empty()) {
            std::fprintf(stderr,
                         "Berthkeep: the session's one-copy lock cannot be made (%s); the lock "
                         "beside the preferences still keeps a second copy out.\n",
                         instanceLock.runtimeFailure().c_str());
        }
        break;
    }

    // The locked folders may change under a running copy; a copy started
    // then must still find this one. Seen at once where a watch can see it,
    // and by a slow look for what it cannot (a folder higher up).
    QFileSystemWatcher lockFolders;
    QTimer lockCheck;
    QTimer lockRecheck;
    lockRecheck.setSingleShot(true);
    // The start has said it already when the preferences folder is not there.
    std::string lastRenewalSaid = instanceLock.preferencesFailure().empty()
                                      ? std::string()
                                      : FileUserDefaults::defaultFolder();
    // A watch stays on the file or folder it was put on, which may live on
    // elsewhere once another takes the path (renamed away, a second name, a
    // process holding it open, a link pointed elsewhere): each path is
    // watched on whatever is there now, known by who it is.
    std::map<QString, std::pair<dev_t, ino_t>> watchedIdentities;
    const auto watchWhatIsAt = [&lockFolders, &watchedIdentities](const QString& path,
                                                                  bool wanted) {
        std::optional<std::pair<dev_t, ino_t>> there;
        if (const auto stamp = AtomicFileWriter::stampAt(path.toStdString()); wanted && stamp) {
            there.emplace(stamp->device, stamp->inode);
        }
        const bool watched =
            lockFolders.files().contains(path) || lockFolders.directories().contains(path);
        const auto known = watchedIdentities.find(path);
        if (watched && there && known != watchedIdentities.end() && known->second == *there) {
            return;
        }
        if (watched) {
            lockFolders.removePath(path);
        }
        watchedIdentities.erase(path);
        if (there && lockFolders.addPath(path)) {
            watchedIdentities[path] = *there;
        }
    };
    // The settings file itself is watched too: one rewritten in place (a
    // restore, a sync client) changes no folder.
    const auto settingsFile = [] {
        const auto file = std::dynamic_pointer_cast<FileUserDefaults>(UserDefaults::standard());
        return file ? QString::fromStdString(file->filePath()) : QString();
    }();
    // Every folder on the way to the settings file, through its links, up
    // to the first name missing (a vault's folder that appears later): a
    // link re-pointed or a folder replaced in any of them changes the file.
    const auto settingsWay = [&settingsFile] {
        QStringList folders;
        if (!settingsFile.isEmpty()) {
            for (const auto& folder : foldersOnTheWay(settingsFile.toStdString())) {
                folders << QString::fromStdString(folder);
            }
        }
        return folders;
    };
    // A folder gone and made again is a new one to watch; one above it that
    // was watched while it was not there is no longer. Folders made while
    // the watch was being set are looked at again.
    const auto watchLockFolders = [&instanceLock, &lockFolders, &settingsWay, &watchWhatIsAt] {
        QStringList watched;
        for (int pass = 0; pass < 3; ++pass) {
            QStringList wanted;
            for (const auto& folder : instanceLock.watchedFolders()) {
                wanted << QString::fromStdString(folder);
            }
            for (const QString& folder : settingsWay()) {
                if (!wanted.contains(folder)) {
                    wanted << folder;
                }
            }
            for (const QString& path : lockFolders.directories()) {
                if (!wanted.contains(path)) {
                    watchWhatIsAt(path, false);
                }
            }
            for (const QString& path : wanted) {
                watchWhatIsAt(path, QFileInfo(path).isDir());
            }
            if (wanted == watched) {
                return;
            }
            watched = wanted;
        }
    };
    const auto readSettingsAgain = [&settingsFile, &watchWhatIsAt] {
        if (!settingsFile.isEmpty()) {
            watchWhatIsAt(settingsFile, true);
        }
        // Settings in a folder that appeared or was put in place, or a file
        // changed in it, are read before any are written there.
        UserDefaults::standard()->reloadIfReplaced();
    };
    const auto keepTheLock = [&instanceLock, &watchLockFolders, &lastRenewalSaid, &lockRecheck,
                              &readSettingsAgain] {
        const auto renewal = instanceLock.renew();
        switch (renewal.kind) {
        case SingleInstanceLock::Renewal::Kind::unchanged:
            break;
        case SingleInstanceLock::Renewal::Kind::renewed:
            lastRenewalSaid.clear();
            std::fprintf(stderr,
                         "Berthkeep: %s changed while it ran; its one-copy lock is taken again "
                         "there.\n",
                         renewal.folder.c_str());
            break;
        case SingleInstanceLock::Renewal::Kind::contested:
            lockRecheck.start(SingleInstanceLock::contestedRecheck);
            break;
        case SingleInstanceLock::Renewal::Kind::heldByAnother: {
            // Two copies on one user's files never run on: this one gives way.
            const auto& holder = instanceLock.holder();
            if (holder) {
                std::fprintf(stderr,
                             "Berthkeep: %s changed while it ran, and process %d (%s) holds the "
                             "one-copy lock there now; this copy ends.\n",
                             renewal.folder.c_str(), holder->pid, holder->name.c_str());
            } else {
                std::fprintf(stderr,
                             "Berthkeep: %s changed while it ran, and a process the system does "
                             "not name holds the one-copy lock there now; this copy ends.\n",
                             renewal.folder.c_str());
            }
            QCoreApplication::exit(0);
            return;
        }
        case SingleInstanceLock::Renewal::Kind::waiting:
            if (lastRenewalSaid != renewal.folder) {
                lastRenewalSaid = renewal.folder;
                std::fprintf(stderr,
                             "Berthkeep: %s is gone; its one-copy lock is taken again once the "
                             "folder is there again.\n",
                             renewal.folder.c_str());
            }
            break;
        case SingleInstanceLock::Renewal::Kind::failed:
            if (renewal.why != lastRenewalSaid) {
                lastRenewalSaid = renewal.why;
                std::fprintf(stderr,
                             "Berthkeep: %s changed while it ran, and its one-copy lock cannot be "
                             "taken again there (%s); it tries again when the folder changes.\n",
                             renewal.folder.c_str(), renewal.why.c_str());
            }
            break;
        }
        watchLockFolders();
        readSettingsAgain();
    };
    watchLockFolders();
    readSettingsAgain();
    QObject::connect(&lockFolders, &QFileSystemWatcher::fileChanged, readSettingsAgain);
    QObject::connect(&lockFolders, &QFileSystemWatcher::directoryChanged, keepTheLock);
    QObject::connect(&lockCheck, &QTimer::timeout, keepTheLock);
    QObject::connect(&lockRecheck, &QTimer::timeout, keepTheLock);
    lockCheck.start(lockCheckInterval);
    // A volume mounted or unmounted on the way (a vault unlocked or locked)
    // changes no folder a watch sees: the kernel flags its mount table.
    const int mountTable = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    std::optional<QSocketNotifier> mountChanges;
    if (mountTable >= 0) {
        mountChanges.emplace(mountTable, QSocketNotifier::Exception);
        QObject::connect(&*mountChanges, &QSocketNotifier::activated, keepTheLock);
    }

    TerminationSignalWatcher signalWatcher;
    // exit, not quit: quit asks the windows to close first, and the menu's
    // window refuses.
    QObject::connect(&signalWatcher, &TerminationSignalWatcher::terminationRequested, &application,
                     [] { QCoreApplication::exit(0); });

    // Preferences, the telemetry queue and what was learned, refused by a full
    // disk, are written again until they are kept.
    PendingWriteRetrier pendingWrites(LiveClock::shared());

    BerthkeepRustBridgeBootstrap::registerFactories();
    const auto bundle = AppBundle::main();
    BerthkeepUpdaterController updater(bundle->infoDictionary(), AbsentSoftwareUpdater::factory());

    auto platform = std::make_shared<BerthkeepLivePlatform>(
        BerthkeepLivePlatform::simulatedMachine(SimulatedStateFile::fromEnvironment(), *bundle));
    auto scenes = std::make_unique<BerthkeepMenubarProductScenes>(
        std::move(platform), updater.isUpdateCommandAvailable(),
        [&updater] { updater.checkForUpdates(); });
    scenes->show();

    const int status = QApplication::exec();

    // Last chances for writes a full disk refused: before the stores go, and
    // after their own last writes.
    AtomicFileWriter::retryAllPending();
    // Children stop first, so their grace runs while the rest goes. Then views,
    // the store (its power registration and last writes) and the machine's
    // services: work resumed after this finds its owner gone and records
    // nothing.
    cancelAllProcesses();
    scenes.reset();
    // The cancelled work ends before the application object, which would
    // otherwise wait on the pool and then drop what the work hands back.
    const bool finished = finishDetachedWork(quitWorkLimit);
    if (!AtomicFileWriter::retryAllPending()) {
        std::fprintf(stderr, "Berthkeep: some settings could not be saved at quit.\n");
    }
    if (!finished) {
        std::fprintf(stderr, "Berthkeep: work still running at quit is left behind.\n");
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}

#include "BerthkeepApp/SingleInstanceLock.hpp"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace berthkeep {

namespace {

constexpr const char* lockFileName = "berthkeep.lock";

std::string lockPathIn(const std::string& folder, const std::string& name = lockFileName) {
    return QDir(QString::fromStdString(folder))
        .filePath(QString::fromStdString(name))
        .toStdString();
}

std::string reason(int error) {
    return error == ELOOP ? "it is a symbolic link" : std::strerror(error);
}

std::string userName() {
    const passwd* user = ::getpwuid(::geteuid());
    return user && user->pw_name ? user->pw_name : std::to_string(::geteuid());
}

// The system's temporary folder, not $TMPDIR: each session may name its own,
// and every session of the user must meet at the user's lock.
std::string systemTemporaryFolder() {
    return P_tmpdir;
}

// Where Qt falls back to without a session's runtime folder.
std::string fallbackRuntimeFolder() {
    return QDir::tempPath().toStdString() + "/runtime-" + userName();
}

// The user's lock for one preferences folder: copies on other preferences
// (another XDG_CONFIG_HOME) do not meet there, as they do not beside them.
std::string userLockName(const std::string& preferencesFolder) {
    const QByteArray path =
        QDir::cleanPath(QFileInfo(QString::fromStdString(preferencesFolder)).absoluteFilePath())
            .toUtf8();
    const QByteArray digest = QCryptographicHash::hash(path, QCryptographicHash::Sha256).toHex();
    return "preferences-" + digest.left(16).toStdString() + ".lock";
}

// Opens a runtime folder this user can trust: a real folder, not a link,
// that the user owns, made private (0700) when it is not yet. Anything else
// another user may have made or can write: -1, and `refusal` says why it is
// not used.
int openPrivateFolder(const std::string& path, std::string& refusal) {
    const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    std::string problem;
    struct stat status {};
    if (folder < 0) {
        const int error = errno;
        const bool link = ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
        problem = link ? reason(ELOOP) : error == ENOTDIR ? "it is not a folder" : reason(error);
    } else if (::fstat(folder, &status) != 0) {
        problem = reason(errno);
    } else if (status.st_uid != ::geteuid()) {
        problem = "it belongs to user " + std::to_string(status.st_uid);
    } else if ((status.st_mode & 07777) != 0700 && ::fchmod(folder, 0700) != 0) {
        problem = "it cannot be made private: " + reason(errno);
    }
    if (problem.empty()) {
        return folder;
    }
    if (folder >= 0) {
        ::close(folder);
    }
    refusal = path + " is not used: " + problem;
    return -1;
}

// Whose process `pid` is: its real user, from the kernel's status of it.
std::optional<uid_t> userOf(const std::string& pid) {
    std::ifstream status("/proc/" + pid + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Uid:", 0) == 0) {
            std::istringstream fields(line.substr(4));
            uid_t user = 0;
            if (fields >> user) {
                return user;
            }
        }
    }
    return std::nullopt;
}

// The executable a process runs, by the path it was started from (an update
// may since have replaced the file there); empty when the system hides it.
std::string executablePath(const std::string& link) {
    std::error_code error;
    std::string path = std::filesystem::read_symlink(link, error).string();
    constexpr std::string_view replaced = " (deleted)";
    if (path.size() > replaced.size() &&
        path.compare(path.size() - replaced.size(), replaced.size(), replaced) == 0) {
        path.erase(path.size() - replaced.size());
    }
    return path;
}

// Whether process `pid` runs this program: the same executable file, or one
// at the same path. Not its command name, which is whatever name it was
// started by (a launcher's link) and which any process can set.
std::optional<bool> runsThisProgram(const std::string& pid) {
    const std::string theirs = "/proc/" + pid + "/exe";
    const std::string ours = "/proc/self/exe";
    struct stat their {};
    struct stat our {};
    if (::stat(theirs.c_str(), &their) != 0 || ::stat(ours.c_str(), &our) != 0) {
        return std::nullopt;
    }
    if (their.st_dev == our.st_dev && their.st_ino == our.st_ino) {
        return true;
    }
    const std::string path = executablePath(theirs);
    return !path.empty() && path == executablePath(ours);
}

// Whether the open lock file names process `pid` on its first line, as a copy
// writes it when it takes the lock; no other program writes it there.
bool namesProcess(int descriptor, int pid) {
    struct stat file {};
    char text[32] = {};
    if (::fstat(descriptor, &file) != 0 || !S_ISREG(file.st_mode) ||
        ::pread(descriptor, text, sizeof text - 1, 0) <= 0) {
        return false;
    }
    const std::string_view content(text);
    return content.substr(0, content.find('\n')) == std::to_string(pid);
}

// Whoever holds an flock on the open file: the kernel lists every lock with
// its process and the file's device and inode.
std::optional<SingleInstanceLock::Holder> flockHolder(int descriptor) {
    struct stat file {};
    if (::fstat(descriptor, &file) != 0) {
        return std::nullopt;
    }
    char identity[64];
    std::snprintf(identity, sizeof identity, "%02x:%02x:%llu", major(file.st_dev),
                  minor(file.st_dev), static_cast<unsigned long long>(file.st_ino));
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, type, mode, access, pid, where;
        // Waiters are marked "->"; only the holder's line reads straight on.
        if (!(fields >> number >> type >> mode >> access >> pid >> where) || type != "FLOCK" ||
            where != identity) {
            continue;
        }
        SingleInstanceLock::Holder holder;
        holder.pid = std::atoi(pid.c_str());
        if (holder.pid <= 0) {
            return std::nullopt;
        }
        std::ifstream(("/proc/" + pid + "/comm").c_str()) >> holder.name;
        holder.user = userOf(pid);
        holder.runsThisProgram = runsThisProgram(pid);
        holder.namedInLock = namesProcess(descriptor, holder.pid);
        return holder;
    }
    return std::nullopt;
}

// Group and others lose every right on a folder of this user's: the lock
// on it is then no one else's to take. Through the handle's own entry, as
// a handle that cannot read the folder cannot change its mode either.
bool makePrivate(int folder) {
    struct stat status {};
    if (::fstat(folder, &status) != 0 || status.st_uid != ::geteuid() ||
        (status.st_mode & 077) == 0) {
        return false;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(folder);
    return ::chmod(self.c_str(), status.st_mode & 07700) == 0;
}

// Where the opened folder is, when it is open to other users: a folder a
// link leads to is the user's own choice (a synced or shared one) and keeps
// its mode.
std::string openToOthers(int folder) {
    struct stat status {};
    if (::fstat(folder, &status) != 0 || (status.st_mode & 077) == 0) {
        return {};
    }
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(folder), error).string();
}

// Whether the opened folder is the one at `path` itself, not one a link
// there leads to.
bool isAtPath(int folder, const std::string& path) {
    struct stat opened {};
    struct stat there {};
    return ::fstat(folder, &opened) == 0 && ::lstat(path.c_str(), &there) == 0 &&
           S_ISDIR(there.st_mode) && opened.st_dev == there.st_dev && opened.st_ino == there.st_ino;
}

} // namespace

SingleInstanceLock::SingleInstanceLock(std::string preferencesFolder, RuntimeFolder runtimeFolder)
    : m_preferencesFolder(std::move(preferencesFolder))
    , m_runtimeFolder(std::move(runtimeFolder))
    , m_userFolder(systemTemporaryFolder() + "/berthkeep-" + userName()) {
    m_preferences.fileName = lockFileName;
    m_runtime.fileName = lockFileName;
    m_user.fileName = userLockName(m_preferencesFolder);
}

SingleInstanceLock::~SingleInstanceLock() {
    release(m_preferences);
    release(m_user);
    release(m_runtime);
}

std::string SingleInstanceLock::userLockPath() const {
    return lockPathIn(m_userFolder, m_user.fileName);
}

bool SingleInstanceLock::Holder::isCopy() const {
    // An update may have replaced or removed what a copy runs, and another
    // install runs another file: the lock file it holds still names it.
    if (namedInLock) {
        return true;
    }
    if (runsThisProgram) {
        return *runsThisProgram;
    }
    return name.empty() || name == programName;
}

SingleInstanceLock::RuntimeFolder SingleInstanceLock::provideRuntimeFolder() {
    RuntimeFolder runtime;
    const char* inherited = std::getenv("XDG_RUNTIME_DIR");
    const bool given = inherited && *inherited;
    const std::string path = given ? std::string(inherited) : fallbackRuntimeFolder();
    ::mkdir(path.c_str(), 0700);
    const int folder = openPrivateFolder(path, runtime.refusal);
    if (folder < 0) {
        return runtime;
    }
    ::close(folder);
    runtime.path = path;
    if (!given) {
        ::setenv("XDG_RUNTIME_DIR", path.c_str(), 1);
    }
    return runtime;
}

SingleInstanceLock::Outcome SingleInstanceLock::tryLock() {
    const auto releaseAll = [this] {
        release(m_preferences);
        release(m_user);
        release(m_runtime);
    };
    releaseAll();
    m_holder.reset();
    m_notCounted.clear();
    m_madePrivate.clear();
    m_linkedLeftOpen.clear();
    m_runtimeFailure = m_runtimeFolder.refusal;
    m_userFailure.clear();

    // The session's lock first, then the user's: a second start where a copy
    // runs then ends before it makes or locks anything beside the
    // preferences, where the running copy may be about to take its lock
    // again (its folder deleted, renamed away, or there only now), and a
    // copy that holds the lock there is always one that runs on.
    const Attempt runtime = lockRuntime();
    const Attempt user = runtime == Attempt::held ? Attempt::failed : lockUser();
    const bool met = runtime == Attempt::held || user == Attempt::held;
    const Attempt preferences = met ? Attempt::failed : lockPreferences(true);
    if (met || preferences == Attempt::held) {
        releaseAll();
        return Outcome::heldByAnother;
    }
    if (preferences == Attempt::failed && runtime != Attempt::taken) {
        releaseAll();
        return Outcome::unavailable;
    }
    // A place not locked now (a folder a link leads to on a volume not yet
    // there) is taken once it can be.
    m_preferences.kept = true;
    m_user.kept = m_userFolder != m_preferencesFolder;
    m_runtime.kept = m_runtimeFolder.path && *m_runtimeFolder.path != m_preferencesFolder;
    if (preferences == Attempt::failed) {
        m_preferences.refusedAt = lookAt(m_preferencesFolder);
    }
    if (user == Attempt::failed && m_user.kept) {
        m_user.refusedAt = lookAt(m_userFolder);
    }
    if (runtime == Attempt::failed && m_runtime.kept) {
        m_runtime.refusedAt = lookAt(*m_runtimeFolder.path);
    }
    return Outcome::acquired;
}

SingleInstanceLock::Attempt SingleInstanceLock::lockPreferences(bool makeFolder) {
    m_preferencesFailure.clear();
    m_lockFileFailure.clear();
    const std::string preferencesLock = lockPathIn(m_preferencesFolder);
    if (makeFolder) {
        // Made private from the start; an older one is put right below.
        QDir().mkpath(QFileInfo(QString::fromStdString(m_preferencesFolder)).absolutePath());
        ::mkdir(m_preferencesFolder.c_str(), 0700);
    }
    // A handle that needs no right to read the folder: through it the lock
    // file is made where the user may write but not list (mode 0300).
    const int folder = ::open(m_preferencesFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        m_preferencesFailure = preferencesLock + ": " + reason(errno);
        return Attempt::failed;
    }
    if (!isAtPath(folder, m_preferencesFolder)) {
        m_linkedLeftOpen = openToOthers(folder);
    } else if (makePrivate(folder)) {
        m_madePrivate = m_preferencesFolder;
    }
    m_preferences.folder = identityOf(folder);
    // On a folder that appeared under a running copy no lock file is made
    // while the folder's own lock serves: the user may be copying a saved
    // folder into it, and a file made there meanwhile fails that copy.
    Attempt preferences =
        lockIn(folder, preferencesLock, m_lockFileFailure, m_preferences, makeFolder);
    if (preferences == Attempt::held) {
        ::close(folder);
        return Attempt::held;
    }
    // The folder itself is locked too, by every copy: it can be where no
    // lock file can be made or opened safely (a read-only folder, a link
    // in its place), and where one copy holds a lock file that another
    // cannot see (since removed or replaced), the folder is still the same.
    // Opened through the handle, so it is the same folder.
    std::string folderFailure;
    const int readable = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int openError = errno;
    const Attempt locked =
        readable < 0 ? Attempt::failed
                     : lockDescriptor(readable, m_preferencesFolder, folderFailure, m_preferences);
    if (readable < 0) {
        folderFailure = m_preferencesFolder + ": " + reason(openError);
    }
    if (locked == Attempt::failed && preferences == Attempt::failed && !makeFolder) {
        preferences = lockIn(folder, preferencesLock, m_lockFileFailure, m_preferences, true);
    }
    ::close(folder);
    switch (locked) {
    case Attempt::held:
        release(m_preferences);
        return Attempt::held;
    case Attempt::taken:
        m_preferences.folderLocked = true;
        return Attempt::taken;
    case Attempt::failed:
        // The lock file alone serves, or neither does.
        if (preferences == Attempt::failed) {
            m_preferencesFailure = m_lockFileFailure + "; " + folderFailure;
        }
        m_lockFileFailure.clear();
        return preferences;
    }
    return preferences;
}

SingleInstanceLock::Attempt SingleInstanceLock::lockRuntime() {
    if (!m_runtimeFolder.path || *m_runtimeFolder.path == m_preferencesFolder) {
        return Attempt::failed;
    }
    // Checked again as it is opened: what is at that path now holds the lock.
    const int folder = openPrivateFolder(*m_runtimeFolder.path, m_runtimeFailure);
    if (folder < 0) {
        return Attempt::failed;
    }
    m_runtime.folder = identityOf(folder);
    const Attempt runtime =
        lockIn(folder, lockPathIn(*m_runtimeFolder.path), m_runtimeFailure, m_runtime);
    ::close(folder);
    return runtime;
}

SingleInstanceLock::Attempt SingleInstanceLock::lockUser() {
    m_userFailure.clear();
    ::mkdir(m_userFolder.c_str(), 0700);
    // Anyone may make a folder of that name first: only a real one of this
    // user's, private, is used.
    const int folder = openPrivateFolder(m_userFolder, m_userFailure);
    if (folder < 0) {
        return Attempt::failed;
    }
    m_user.folder = identityOf(folder);
    const Attempt user = lockIn(folder, userLockPath(), m_userFailure, m_user);
    ::close(folder);
    return user;
}

SingleInstanceLock::Renewal SingleInstanceLock::renew() {
    Renewal renewal;
    for (Place* each : {&m_preferences, &m_user, &m_runtime}) {
        Place& place = *each;
        const bool preferences = each == &m_preferences;
        const bool user = each == &m_user;
        const std::string folder = preferences ? m_preferencesFolder
                                   : user      ? m_userFolder
                                               : m_runtimeFolder.path.value_or(std::string());
        if (!place.kept || stillInPlace(place, folder)) {
            continue;
        }
        // A folder that is gone is not made here: the user may be about to
        // make it again, or to put a link there. Whoever makes it, the lock
        // is taken when it is there. The user's folder in the temporary
        // folder is this program's own (a cleaner may have removed it): made
        // again at once.
        struct stat status {};
        if (!user && ::stat(folder.c_str(), &status) != 0 && errno == ENOENT) {
            place.contestedSince.reset();
            renewal.kind = Renewal::Kind::waiting;
            renewal.folder = folder;
            continue;
        }
        const auto there = lookAt(folder);
        if (there && place.descriptors.empty() && place.refusedAt == there) {
            continue;
        }
        // Let go first: a new lock on the same folder through another
        // descriptor would meet this process's own. What the start said is
        // said; this attempt notes its own.
        release(place);
        m_notCounted.clear();
        const Attempt again = preferences ? lockPreferences(false)
                              : user      ? lockUser()
                                          : lockRuntime();
        renewal.folder = folder;
        place.refusedAt.reset();
        if (again != Attempt::held) {
            place.contestedSince.reset();
        } else {
            // A copy that ends lets go at once: only one that still holds the
            // lock a while later runs on, and only for that does this one give
            // way.
            const auto now = std::chrono::steady_clock::now();
            if (!place.contestedSince) {
                place.contestedSince = now;
            }
            renewal.kind = now - *place.contestedSince < contestedGrace
                               ? Renewal::Kind::contested
                               : Renewal::Kind::heldByAnother;
            return renewal;
        }
        if (again == Attempt::failed) {
            place.refusedAt = there;
            renewal.kind = Renewal::Kind::failed;
            renewal.why = preferences ? m_preferencesFailure
                          : user      ? m_userFailure
                                      : m_runtimeFailure;
            return renewal;
        }
        renewal.kind = Renewal::Kind::renewed;
    }
    return renewal;
}

std::vector<std::string> SingleInstanceLock::watchedFolders() const {
    const QFileInfo preferences(QString::fromStdString(m_preferencesFolder));
    const QString above = preferences.absolutePath();
    std::vector<std::string> folders{m_preferencesFolder, above.toStdString(), m_userFolder};
    if (preferences.exists()) {
        // A folder a link leads to is deleted or replaced where only the
        // folder it lies in sees it: the lock held on it keeps it from
        // going while this runs, so its own watch says nothing.
        const QString linkedIn = QFileInfo(preferences.canonicalFilePath()).absolutePath();
        if (preferences.isSymLink() && linkedIn != above) {
            folders.push_back(linkedIn.toStdString());
        }
        return folders;
    }
    // Where it will appear: the folder a dangling link names, or its own
    // path. Nearer folders made first are seen here one by one; a volume
    // mounted there is seen by the slower look.
    QString awaited =
        preferences.isSymLink() ? preferences.symLinkTarget() : preferences.filePath();
    while (!QFileInfo(awaited).isDir() && QFileInfo(awaited).absolutePath() != awaited) {
        awaited = QFileInfo(awaited).absolutePath();
    }
    if (awaited != above && QFileInfo(awaited).isDir()) {
        folders.push_back(awaited.toStdString());
    }
    return folders;
}

bool SingleInstanceLock::stillInPlace(const Place& place, const std::string& folder) const {
    const auto there = lookAt(folder);
    if (place.descriptors.empty() || !there || place.folder != there->identity) {
        return false;
    }
    // A lock file is not made again in a folder still locked itself: the
    // folder may be on its way out (rm empties it first), and a file made in
    // it then would keep it there for the user's link to land in.
    struct stat status {};
    const std::string lockFile = lockPathIn(folder, place.fileName);
    return place.folderLocked || !place.lockFile ||
           (::lstat(lockFile.c_str(), &status) == 0 &&
            place.lockFile == Identity{status.st_dev, status.st_ino});
}

SingleInstanceLock::Attempt SingleInstanceLock::lockIn(int folder, const std::string& path,
                                                       std::string& failure, Place& place,
                                                       bool makeFile) {
    // Close-on-exec: a disk tool left hanging after this process must not go on
    // holding the lock. Never waiting: whatever is at the path, a pipe included.
    // Never through a link: where it leads is no lock of ours.
    constexpr int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW;
    int descriptor =
        ::openat(folder, place.fileName.c_str(), O_RDWR | (makeFile ? O_CREAT : 0) | flags, 0600);
    if (descriptor < 0) {
        const int error = errno;
        // An flock needs no write access: a lock file left in a folder that
        // is now read-only still keeps a second copy out.
        descriptor =
            error == ELOOP ? -1 : ::openat(folder, place.fileName.c_str(), O_RDONLY | flags);
        if (descriptor < 0) {
            failure = path + ": " + reason(error);
            return Attempt::failed;
        }
    }
    struct stat file {};
    const bool known = ::fstat(descriptor, &file) == 0;
    const Attempt locked = lockDescriptor(descriptor, path, failure, place);
    if (locked != Attempt::taken) {
        return locked;
    }
    place.lockFile = identityOf(descriptor);
    // The holder's process id, for a person looking and for a later start,
    // which knows by it a copy whose program an update replaced; the lock
    // itself is the flock, so a failed write (a full file system) changes
    // nothing. Only a regular file with no other name is written: a device
    // or a pipe at the path is not ours, and a hard link is another file of
    // the user's too.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (known && S_ISREG(file.st_mode) && file.st_nlink == 1 && ::ftruncate(descriptor, 0) == 0) {
        [[maybe_unused]] const ssize_t written = ::write(descriptor, pid.data(), pid.size());
    }
    return Attempt::taken;
}

SingleInstanceLock::Attempt SingleInstanceLock::lockDescriptor(int descriptor,
                                                               const std::string& path,
                                                               std::string& failure, Place& place) {
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error != EWOULDBLOCK) {
            ::close(descriptor);
            failure = path + ": " + reason(error);
            return Attempt::failed;
        }
        auto holder = flockHolder(descriptor);
        ::close(descriptor);
        // Another user may open what it can read and lock it: that is no
        // copy of this user's, only a lock this place cannot have.
        if (holder && holder->user && *holder->user != ::geteuid()) {
            failure = path + " is held by process " + std::to_string(holder->pid) + " (" +
                      holder->name + ") of another user (" + std::to_string(*holder->user) + ")";
            m_notCounted.push_back(failure);
            return Attempt::failed;
        }
        m_heldPath = path;
        m_holder = std::move(holder);
        return Attempt::held;
    }
    place.descriptors.push_back(descriptor);
    return Attempt::taken;
}

std::optional<SingleInstanceLock::Identity> SingleInstanceLock::identityOf(int descriptor) {
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        return std::nullopt;
    }
    return Identity{status.st_dev, status.st_ino};
}

std::optional<SingleInstanceLock::Look> SingleInstanceLock::lookAt(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return Look{{status.st_dev, status.st_ino},
                status.st_ctim.tv_sec * 1'000'000'000LL + status.st_ctim.tv_nsec};
}

void SingleInstanceLock::release(Place& place) {
    for (const int descriptor : place.descriptors) {
        ::close(descriptor);
    }
    place.descriptors.clear();
    place.folder.reset();
    place.lockFile.reset();
    place.folderLocked = false;
}

} // namespace berthkeep

#include "platform/Files/AtomicFileWriter.hpp"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <system_error>
#include <unistd.h>

#include "platform/Files/RegularFileReader.hpp"
#include "platform/Files/ResolvedTarget.hpp"
#include "platform/Files/SetAsideFile.hpp"

namespace berthkeep {

namespace {

std::string reason(int error) {
    return std::error_code(error, std::generic_category()).message();
}

std::string failure(const std::string& what, const std::string& path, int error) {
    return what + " " + path + ": " + reason(error);
}

// "<target>.tmp-<pid>-<n><tail>", a new one each call.
std::string temporaryName(const std::string& target, const std::string& tail) {
    static std::atomic<unsigned> counter{0};
    return target + ".tmp-" + std::to_string(::getpid()) + "-" +
           std::to_string(counter.fetch_add(1)) + tail;
}

// Closes the descriptor and removes the temporary unless the rename took it.
class Temporary {
public:
    ~Temporary() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        if (!m_path.empty()) {
            ::unlink(m_path.c_str());
        }
    }

    // O_EXCL with a name of our own rather than mkstemp: the kernel then applies
    // the umask to 0666, as for any new file.
    int open(const std::string& target) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string candidate = temporaryName(target, {});
            m_fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (m_fd >= 0) {
                m_path = std::move(candidate);
                return 0;
            }
            if (errno != EEXIST) {
                return errno;
            }
        }
        return EEXIST;
    }

    int fd() const { return m_fd; }
    const std::string& path() const { return m_path; }
    // Its new name, given by a rename.
    void renamedTo(std::string name) { m_path = std::move(name); }

    int close() {
        const int result = ::close(m_fd);
        m_fd = -1;
        return result == 0 ? 0 : errno;
    }

    void renamed() { m_path.clear(); }

private:
    int m_fd = -1;
    std::string m_path;
};

int writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return 0;
}

// After the rename the new content is in place; only its surviving a power cut
// is then in doubt. File systems that cannot sync a folder say EINVAL.
int syncFolderOf(const std::string& path) {
    const auto folder = std::filesystem::path(path).parent_path();
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    const int result = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
    ::close(fd);
    return result;
}

// Every live writer, so pending bytes can be written again from one place.
// Lock order: the registry first, then a writer's own lock.
struct Registry {
    std::mutex mutex;
    std::set<AtomicFileWriter*> writers;
    std::function<void()> pendingObserver;
};

Registry& registry() {
    static Registry* const instance = new Registry; // outlives every static writer
    return *instance;
}

void notePending() {
    std::function<void()> observer;
    {
        std::lock_guard lock(registry().mutex);
        observer = registry().pendingObserver;
    }
    if (observer) {
        observer();
    }
}

// What a temporary's name tells: the writer's process, and for a write kept
// to a file the digests of the writer's bytes and of that file's.
struct TemporaryName {
    pid_t owner = 0;
    std::string counter;
    std::optional<std::uint64_t> own;
    std::optional<std::uint64_t> kept;
};

std::string hex(std::uint64_t value) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text(16, '0');
    for (int index = 15; index >= 0; --index, value >>= 4) {
        text[static_cast<std::size_t>(index)] = digits[value & 15];
    }
    return text;
}

template <typename Number> bool parsed(std::string_view text, Number& value, int base = 10) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// "<pid>-<n>", then "-<own>" and "-<kept>" (16 hex digits each) where known.
std::optional<TemporaryName> parseTemporaryName(std::string_view suffix) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const auto dash = suffix.find('-', start);
        parts.push_back(suffix.substr(start, dash - start));
        if (dash == std::string_view::npos) {
            break;
        }
        start = dash + 1;
    }
    TemporaryName name;
    std::uint64_t counter = 0;
    if (parts.size() < 2 || parts.size() > 4 || !parsed(parts[0], name.owner) || name.owner <= 0 ||
        !parsed(parts[1], counter)) {
        return std::nullopt;
    }
    name.counter = std::string(parts[1]);
    for (std::size_t index = 2; index < parts.size(); ++index) {
        std::uint64_t digest = 0;
        if (parts[index].size() != 16 || !parsed(parts[index], digest, 16)) {
            return std::nullopt;
        }
        (index == 2 ? name.own : name.kept) = digest;
    }
    return name;
}

bool processIsGone(pid_t pid) {
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

using FileStamp = AtomicFileWriter::FileStamp;
using Kept = AtomicFileWriter::Kept;

FileStamp stampOf(const struct stat& status) {
    return FileStamp{status.st_dev, status.st_ino,
                     status.st_ctim.tv_sec * 1'000'000'000LL + status.st_ctim.tv_nsec,
                     static_cast<std::int64_t>(status.st_size),
                     status.st_mtim.tv_sec * 1'000'000'000LL + status.st_mtim.tv_nsec};
}

std::optional<FileStamp> lstampAt(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)
               ? std::optional(stampOf(status))
               : std::nullopt;
}

// FNV-1a: the same bytes give the same digest in every run and build.
std::uint64_t digestOf(std::string_view bytes) {
    std::uint64_t digest = 0xcbf29ce484222325ULL;
    for (const char byte : bytes) {
        digest = (digest ^ static_cast<unsigned char>(byte)) * 0x100000001b3ULL;
    }
    return digest;
}

// The digest of what `path` holds while it is `stamp`'s file; larger files
// than any this program writes are not read.
std::optional<std::uint64_t> digestAt(const std::string& path, const FileStamp& stamp) {
    constexpr std::int64_t readable = 64 << 20;
    if (stamp.size > readable) {
        return std::nullopt;
    }
    const auto read = RegularFileReader::read(path, stamp.size);
    return read.succeeded() ? std::optional(digestOf(read.bytes)) : std::nullopt;
}

// Times kept to the second (FAT, network volumes) cannot tell two writes
// within a second apart.
bool wholeSeconds(const FileStamp& stamp) {
    return stamp.modified % 1'000'000'000 == 0 && stamp.changed % 1'000'000'000 == 0;
}

// The same file holding the same bytes, whatever renames it went through.
bool sameBytes(const FileStamp& one, const FileStamp& other) {
    return one.device == other.device && one.inode == other.inode && one.size == other.size &&
           one.modified == other.modified;
}

// Whether `there`, at `path`, is the kept file with its bytes: by the stamp,
// and by the bytes too where the times cannot tell.
bool holdsKept(const std::string& path, const FileStamp& there, const Kept& kept) {
    return kept.file && sameBytes(there, *kept.file) &&
           (!wholeSeconds(there) || !kept.digest || digestAt(path, there) == kept.digest);
}

// A volume mounted over a folder, or taken away, changes the mount it is on,
// whatever the device numbers say (a bind mount keeps them).
std::optional<AtomicFileWriter::Folder> folderAt(const std::string& folder) {
    struct statx status {};
    if (::statx(AT_FDCWD, folder.c_str(), 0, STATX_INO | STATX_MNT_ID, &status) != 0 ||
        (status.stx_mask & STATX_MNT_ID) == 0) {
        return std::nullopt;
    }
    return AtomicFileWriter::Folder{makedev(status.stx_dev_major, status.stx_dev_minor),
                                    status.stx_ino, status.stx_mnt_id,
                                    (status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
                                        (status.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0};
}

std::string folderOf(const std::string& target) {
    const auto folder = std::filesystem::path(target).parent_path();
    return folder.empty() ? "." : folder.string();
}

std::string anotherFileFailure(const std::string& path) {
    return path + " is another file than the one these bytes were made from";
}

// What a replacement did, and what became of the set-aside it was asked for.
struct Replaced {
    std::optional<std::string> failure;
    bool setAsideFailed = false;
    // The old file is kept aside (where setAside says), or nothing was there.
    bool setAsideDone = false;
    SetAsideFile::Outcome setAside;
    // The new file as it holds the path: as the temporary was before its
    // rename when anything touched it since.
    std::optional<FileStamp> placed;
    // Another file than the one kept to was in the way.
    bool another = false;
};

bool noSuchRename(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

int placeWhereNothingIs(Temporary& temporary, const std::string& target, bool& another) {
    const int error = nameWhereNothingIs(temporary.path(), target);
    if (error == 0) {
        temporary.renamed();
    }
    another = error == EEXIST;
    return error;
}

// Where a volume cannot exchange two names, the file at the path moves aside,
// under a name that tells a start what it holds, and is looked at there: one
// put there meanwhile goes back. The kept one makes way for the new file,
// which takes the path only where nothing came since. So nothing is replaced
// unread, but the path is empty between the two renames.
int placeBesideTheKept(Temporary& temporary, const std::string& target, const Kept& kept,
                       const std::string& tail, bool& another) {
    std::string aside = temporaryName(target, tail);
    struct stat taken {};
    for (int attempt = 0; attempt < 100 && ::lstat(aside.c_str(), &taken) == 0; ++attempt) {
        aside = temporaryName(target, tail);
    }
    if (::rename(target.c_str(), aside.c_str()) != 0) {
        return errno == ENOENT ? placeWhereNothingIs(temporary, target, another) : errno;
    }
    const auto old = lstampAt(aside);
    if (!old || !holdsKept(aside, *old, kept)) {
        // Back to its path. Where yet another was put there meanwhile, that
        // one replaced it, as it would have without the move.
        if (nameWhereNothingIs(aside, target) == EEXIST) {
            ::unlink(aside.c_str());
        }
        another = true;
        return EEXIST;
    }
    const int error = placeWhereNothingIs(temporary, target, another);
    if (error == 0 || another) {
        // The new file, or one put there meanwhile, holds the path.
        ::unlink(aside.c_str());
    } else {
        nameWhereNothingIs(aside, target);
    }
    return error;
}

// Gives the temporary the path unless another file took it since the kept
// one was read (none: there was none): the old file is exchanged with the new
// one and looked at under the temporary's name, and one written there
// meanwhile goes back. 0, or why not; `another` tells a file in the way.
int placeKeptTo(Temporary& temporary, const std::string& target, const Kept& kept,
                const std::string& tail, bool& another) {
    struct stat there {};
    if (!kept.file || ::lstat(target.c_str(), &there) != 0 || !S_ISREG(there.st_mode)) {
        return placeWhereNothingIs(temporary, target, another);
    }
    // Whole now, the temporary takes the name that tells a start what it
    // holds if the write is cut short after the exchange: the old file.
    std::string ready;
    int renamed = EEXIST;
    for (int attempt = 0; attempt < 100 && renamed == EEXIST; ++attempt) {
        ready = temporaryName(target, tail);
        renamed = nameWhereNothingIs(temporary.path(), ready);
    }
    if (renamed != 0) {
        return renamed;
    }
    temporary.renamedTo(std::move(ready));
    if (::renameat2(AT_FDCWD, temporary.path().c_str(), AT_FDCWD, target.c_str(),
                    RENAME_EXCHANGE) != 0) {
        const int error = errno;
        if (error == ENOENT) {
            return placeWhereNothingIs(temporary, target, another);
        }
        return noSuchRename(error) ? placeBesideTheKept(temporary, target, kept, tail, another)
                                   : error;
    }
    const auto old = lstampAt(temporary.path());
    if (old && holdsKept(temporary.path(), *old, kept)) {
        return 0; // the old file goes with the temporary's name
    }
    another = true;
    if (::renameat2(AT_FDCWD, temporary.path().c_str(), AT_FDCWD, target.c_str(),
                    RENAME_EXCHANGE) != 0) {
        // Never removed: it stays beside the path under that name.
        temporary.renamed();
    }
    return EEXIST;
}

// kept: the file the bytes were made from, when the writer keeps to one.
Replaced replaceFile(const std::string& path, std::string_view bytes,
                     const std::string* setAsideSuffix, const Kept* kept = nullptr) {
    Replaced result;
    const auto failed = [&](const std::string& what, int error) {
        result.failure = failure(what, path, error);
        return result;
    };
    // A file linked from elsewhere (kept with the user's other settings, say)
    // stays linked: its target is replaced, not the link. A link to a file not
    // made yet makes it there; to a folder that is gone, it fails.
    const std::string target = resolvedTarget(path);
    // A write kept to a file names what may hold the old file, for the next
    // start to tell it from one put there meanwhile: by the digests of its
    // own bytes and of the file they replace.
    const std::string tail =
        kept ? "-" + hex(digestOf(bytes)) + (kept->digest ? "-" + hex(*kept->digest) : "") : "";
    Temporary temporary;
    if (const int error = temporary.open(target)) {
        return failed("cannot create a temporary file beside", error);
    }
    if (const int error = writeAll(temporary.fd(), bytes)) {
        return failed("cannot write", error);
    }
    // Only a file lends its mode: a folder's (0755) would make the new one
    // executable. Whatever it lends, the program must be able to read what
    // it wrote, and write it again.
    struct stat existing {};
    struct stat created {};
    const bool lends = ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    if (::fstat(temporary.fd(), &created) == 0) {
        const mode_t mode = ((lends ? existing.st_mode : created.st_mode) & 07777) | 0600;
        if (mode != (created.st_mode & 07777)) {
            ::fchmod(temporary.fd(), mode);
        }
    }
    struct stat written {};
    if (::fsync(temporary.fd()) != 0 || ::fstat(temporary.fd(), &written) != 0) {
        return failed("cannot write", errno);
    }
    if (const int error = temporary.close()) {
        return failed("cannot write", error);
    }
    // Known by this from now on: what the path holds after the rename is
    // this write's only while it is still this file with these bytes.
    const FileStamp own = stampOf(written);
    const auto placed = [&] {
        struct stat status {};
        const std::optional<FileStamp> there =
            ::stat(target.c_str(), &status) == 0 ? std::optional(stampOf(status)) : std::nullopt;
        result.placed = there && sameBytes(*there, own) ? *there : own;
    };
    if (kept && !setAsideSuffix) {
        bool another = false;
        const int error = placeKeptTo(temporary, target, *kept, tail, another);
        if (error == 0) {
            placed();
        } else if (another) {
            result.failure = anotherFileFailure(path);
            result.another = true;
            return result;
        } else {
            return failed("cannot replace", error);
        }
        if (const int synced = syncFolderOf(target)) {
            return failed("cannot sync the folder of", synced);
        }
        return result;
    }
    // Only now, with the new bytes safe, does the old file go aside: as a
    // second link, so it stays at its path until the rename replaces it.
    // What can have no second name swaps places with the new file in one
    // step; only where the file system cannot swap is it moved, and the new
    // file follows at once. The earlier set-asides make way for it only once
    // the new file holds the path.
    std::optional<SetAsideFile> aside;
    bool exchanged = false;
    if (setAsideSuffix) {
        aside.emplace(target, *setAsideSuffix);
        auto placed = aside->link();
        if (placed.noSecondName) {
            placed = aside->exchange(temporary.path());
            exchanged = placed.destination.has_value();
            if (placed.noExchange) {
                placed = aside->move();
            }
        }
        if (placed.failure) {
            result.failure = placed.failure;
            result.setAsideFailed = true;
            return result;
        }
        // What went aside is looked at there: a file put at the path
        // meanwhile goes back, to be read.
        const auto old =
            placed.destination && kept && kept->file ? lstampAt(*placed.destination) : std::nullopt;
        if (old && !holdsKept(*placed.destination, *old, *kept)) {
            aside->withdraw();
            result.failure = anotherFileFailure(path);
            result.another = true;
            return result;
        }
    }
    if (!exchanged && ::rename(temporary.path().c_str(), target.c_str()) != 0) {
        const int error = errno;
        // A failed write leaves nothing aside: the old file is back, or still
        // there and its second name goes.
        if (aside) {
            aside->withdraw();
        }
        return failed("cannot replace", error);
    }
    temporary.renamed();
    placed();
    if (aside) {
        result.setAside = aside->settle();
        result.setAsideDone = true;
    }
    if (const int error = syncFolderOf(target)) {
        return failed("cannot sync the folder of", error);
    }
    return result;
}

} // namespace

AtomicFileWriter::AtomicFileWriter(std::string path)
    : m_path(std::move(path)) {
    std::lock_guard lock(registry().mutex);
    registry().writers.insert(this);
}

AtomicFileWriter::~AtomicFileWriter() {
    std::lock_guard lock(registry().mutex);
    registry().writers.erase(this);
}

AtomicFileWriter::Outcome AtomicFileWriter::write(std::string_view bytes) {
    Outcome outcome;
    {
        std::lock_guard lock(m_mutex);
        outcome = writeLocked(bytes);
    }
    if (!outcome.succeeded()) {
        notePending();
    }
    return outcome;
}

AtomicFileWriter::Outcome AtomicFileWriter::writeLocked(std::string_view bytes) {
    Outcome outcome;
    Replaced replaced;
    m_waitsForVolume = false;
    if (pathHoldsAnotherFileLocked()) {
        replaced.failure = anotherFileFailure(m_path);
    } else if (whereLocked() == Where::away) {
        // Written there, it would lie hidden once the volume is back, and be
        // read as the user's when it goes again.
        replaced.failure = m_path + " lies on a volume that is not mounted at " +
                           folderOf(m_kept->target) + " now";
        m_waitsForVolume = true;
    } else {
        const std::string* suffix = m_setAside ? &m_setAside->suffix : nullptr;
        replaced = replaceFile(m_path, bytes, suffix, m_kept ? &*m_kept : nullptr);
        // What is there now is this write's (or, failed, the same file
        // touched only by its own set-aside).
        if (m_kept && replaced.placed) {
            m_kept->file = replaced.placed;
            m_kept->digest = digestOf(bytes);
            m_kept->target = resolvedTarget(m_path);
            m_kept->folder = folderAt(folderOf(m_kept->target));
        } else if (m_kept && suffix && !replaced.another) {
            m_kept->file = stampAt(m_path);
        }
    }
    outcome.failure = replaced.failure;
    outcome.setAsideFailed = replaced.setAsideFailed;
    if (m_setAside && replaced.setAsideDone) {
        const auto report = std::move(m_setAside->moved);
        m_setAside.reset();
        if (report) {
            report(replaced.setAside);
        }
    }
    outcome.repeated = outcome.failure && outcome.failure == m_lastFailure;
    m_lastFailure = outcome.failure;
    if (outcome.failure) {
        m_pending = std::string(bytes);
    } else {
        m_pending.reset();
    }
    return outcome;
}

std::optional<std::string> AtomicFileWriter::pendingBytes() const {
    std::lock_guard lock(m_mutex);
    return m_pending;
}

bool AtomicFileWriter::hasPending() const {
    std::lock_guard lock(m_mutex);
    return m_pending.has_value();
}

AtomicFileWriter::Outcome AtomicFileWriter::retryPending() {
    std::lock_guard lock(m_mutex);
    if (!m_pending) {
        return {};
    }
    const std::string bytes = *m_pending;
    return writeLocked(bytes);
}

void AtomicFileWriter::dropPending() {
    std::lock_guard lock(m_mutex);
    m_pending.reset();
}

void AtomicFileWriter::setAsideBeforeNextWrite(std::string suffix, SetAsideReport moved) {
    std::lock_guard lock(m_mutex);
    if (!m_setAside) {
        m_setAside = SetAside{std::move(suffix), std::move(moved)};
    }
}

std::optional<AtomicFileWriter::FileStamp> AtomicFileWriter::stampAt(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return stampOf(status);
}

void AtomicFileWriter::keepTo(std::optional<FileStamp> file) {
    Kept kept{file, std::nullopt, resolvedTarget(m_path), std::nullopt};
    // Its bytes, while it is still the file stamped.
    if (file) {
        kept.digest = digestAt(m_path, *file);
        if (stampAt(m_path) != file) {
            kept.digest.reset();
        }
    }
    kept.folder = folderAt(folderOf(kept.target));
    std::lock_guard lock(m_mutex);
    m_kept = std::move(kept);
    m_setAside.reset();
}

bool AtomicFileWriter::pathHoldsAnotherFile() const {
    std::lock_guard lock(m_mutex);
    return pathHoldsAnotherFileLocked();
}

bool AtomicFileWriter::pathHoldsAnotherFileLocked() const {
    if (!m_kept || whereLocked() == Where::away) {
        return false;
    }
    const auto there = stampAt(m_path);
    return there && (there != m_kept->file || !holdsKept(m_path, *there, *m_kept));
}

AtomicFileWriter::Where AtomicFileWriter::whereLocked() const {
    if (!m_kept || !m_kept->folder) {
        return Where::same;
    }
    const std::string target = resolvedTarget(m_path);
    const auto now = target == m_kept->target ? folderAt(folderOf(target)) : std::nullopt;
    const Folder& was = *m_kept->folder;
    if (!now || now->mount == was.mount || (now->device == was.device && now->inode == was.inode)) {
        return Where::same;
    }
    return now->mountRoot ? Where::mountedOver : Where::away;
}

bool AtomicFileWriter::waitsForItsVolume() const {
    std::lock_guard lock(m_mutex);
    return m_pending && m_waitsForVolume;
}

bool AtomicFileWriter::keptFileMountedOver() const {
    std::lock_guard lock(m_mutex);
    return whereLocked() == Where::mountedOver;
}

bool AtomicFileWriter::retryAllPending() {
    std::lock_guard lock(registry().mutex);
    bool clean = true;
    for (auto* writer : registry().writers) {
        clean = writer->retryPending().succeeded() && clean;
    }
    return clean;
}

void AtomicFileWriter::setPendingObserver(std::function<void()> observer) {
    std::lock_guard lock(registry().mutex);
    registry().pendingObserver = std::move(observer);
}

AtomicFileWriter::StaleTemporaries
AtomicFileWriter::removeStaleTemporaries(const std::string& path, std::chrono::seconds minimumAge) {
    const std::filesystem::path target(resolvedTarget(path));
    const std::string prefix = target.filename().string() + ".tmp-";
    const auto folder =
        target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
    auto atThePath = lstampAt(target.string());
    const auto now = std::filesystem::file_time_type::clock::now();
    StaleTemporaries stale;
    std::error_code error;
    for (std::filesystem::directory_iterator entries(folder, error), end; !error && entries != end;
         entries.increment(error)) {
        const std::string name = entries->path().filename().string();
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        const auto temporary = parseTemporaryName(std::string_view(name).substr(prefix.size()));
        const auto there = lstampAt(entries->path().string());
        if (!temporary || !there) {
            continue;
        }
        std::error_code statError;
        const auto modified = entries->last_write_time(statError);
        const bool old = !statError && now - modified > minimumAge;
        if (!processIsGone(temporary->owner) && !old) {
            continue;
        }
        // A write kept to a file may have left that file here, or one put at
        // the path meanwhile: only what is no one's but the writer's goes. A
        // file moved aside from a path that holds nothing now goes back.
        const auto digest =
            temporary->own ? digestAt(entries->path().string(), *there) : std::nullopt;
        const bool theWritersBytes = !temporary->own || (digest && digest == temporary->own);
        if (!theWritersBytes && !atThePath &&
            nameWhereNothingIs(entries->path().string(), target.string()) == 0) {
            atThePath = lstampAt(target.string());
            ++stale.returned;
            continue;
        }
        if (theWritersBytes || (digest && digest == temporary->kept) ||
            (atThePath && atThePath->device == there->device && atThePath->inode == there->inode)) {
            if (std::filesystem::remove(entries->path(), statError)) {
                ++stale.removed;
            }
            continue;
        }
        const std::string kept = target.string() + ".unread-" + std::to_string(temporary->owner) +
                                 "-" + temporary->counter;
        if (nameWhereNothingIs(entries->path().string(), kept) == 0) {
            stale.keptAside.push_back(kept);
        }
    }
    return stale;
}

std::optional<std::string> AtomicFileWriter::replace(const std::string& path,
                                                     std::string_view bytes) {
    return replaceFile(path, bytes, nullptr).failure;
}

} // namespace berthkeep

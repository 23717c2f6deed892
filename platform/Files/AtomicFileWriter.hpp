#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "platform/Files/SetAsideFile.hpp"

namespace berthkeep {

// Replaces one file's whole content so that it holds the old bytes or the new
// ones, never a part or nothing: the bytes go to a temporary file beside it,
// every write is checked, the temporary is synced and closed, renamed over the
// file, and the folder is synced. On any failure before the rename the
// temporary is removed and the file is untouched. The folder must exist. A
// replaced file keeps its permissions, and a symbolic link its target (which is
// what gets replaced, also when it does not exist yet: the link is never
// replaced by a file); a new file gets 0666 less the umask. Either way its
// owner can read and write it back.
//
// A writer remembers its last failure, so a caller that retries on every tick
// logs a full disk once: the same failure again is marked repeated until a
// write succeeds. The bytes of a failed write stay pending until a later write
// succeeds, so what the program meant to keep is not lost with a full disk:
// retryPending (and retryAllPending, for every live writer) writes them again.
// Any thread may call it; writes of one writer are serialised.
//
// A file the program could not read is kept rather than overwritten: after
// setAsideBeforeNextWrite, the next write (a retry included) keeps what is
// there aside once the new bytes are safe beside it, as a second link, and
// then replaces it. What can have no second link (a folder, another owner's
// file) swaps places with the new file in one step and then goes aside; only
// where the file system cannot swap is it moved aside just before the new
// file takes its place. So the path is never empty, but in that last case for
// one rename, and a write that fails leaves nothing aside and every earlier
// set-aside as it was: they make way only once the new file holds the path.
// A set-aside fails only where the system gives the old file no other name
// (a set-aside name in the way is passed over); it then fails the write,
// whose bytes stay pending like those of any failed write. Where every name
// is someone else's, the old file is given up (the report says so) and the
// write goes ahead.
class AtomicFileWriter {
public:
    struct Outcome {
        // What went wrong, with the file's path and the system's reason.
        std::optional<std::string> failure;
        // The same failure as the last write's: already reported.
        bool repeated = false;
        // The failure was moving the file there aside; it is untouched.
        bool setAsideFailed = false;

        bool succeeded() const { return !failure; }
        // A failure nobody has been told of yet.
        bool needsReport() const { return failure && !repeated; }
    };

    explicit AtomicFileWriter(std::string path);
    ~AtomicFileWriter();

    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    const std::string& path() const { return m_path; }
    Outcome write(std::string_view bytes);

    // The bytes of the last write when it failed; nothing once a write succeeded.
    std::optional<std::string> pendingBytes() const;
    bool hasPending() const;
    // Writes the pending bytes again; a success (also with nothing pending)
    // leaves nothing pending.
    Outcome retryPending();
    // Forgets the pending bytes: what they held is no longer to be written.
    void dropPending();

    // What is at the path now goes aside (SetAsideFile, with `suffix`) when
    // the next write lands. `moved` hears once where it went and how (no
    // destination when there was nothing left to move), on the writing thread
    // with this writer's lock held. A set-aside already due stays as it is.
    using SetAsideReport = std::function<void(const SetAsideFile::Outcome& done)>;
    void setAsideBeforeNextWrite(std::string suffix, SetAsideReport moved = {});

    // A file at the path, known by where it lies and when it last changed.
    struct FileStamp {
        dev_t device = 0;
        ino_t inode = 0;
        std::int64_t changed = 0;
        std::int64_t size = 0;
        // When its bytes last changed: a rename changes `changed`, not this.
        std::int64_t modified = 0;
        bool operator==(const FileStamp&) const = default;
    };
    // The file at the path now, through links; none when there is none.
    static std::optional<FileStamp> stampAt(const std::string& path);

    // Writes from now on replace only the file the caller's bytes were made
    // from (none: there was none), or one this writer put there since. Where
    // another has taken the path (a folder put in place, a file copied in), a
    // write, a retry too, fails and its bytes stay pending until the caller
    // has read that file and says so here. A path with no file takes any
    // write, unless the volume the file was read from is no longer mounted
    // where it lay (a vault locked, a volume gone, its empty folder left):
    // then writes wait, failing, until it is back. A set-aside asked for an
    // earlier file is dropped. Before the first call, whatever is at the path
    // is replaced.
    //
    // A file is known by its stamp, and where its times are whole seconds (a
    // rewrite within the second looks alike) by its bytes too. The writer
    // knows its own file by the temporary it renames, as that was before the
    // rename: bytes written into it just after are another's. The file there
    // is replaced in one step that keeps it under the temporary's name, so one
    // written or put there while the new bytes were readied goes back to its
    // path unreplaced, and the write fails as above. Where the volume cannot
    // swap two names, the file there is moved aside and looked at, and the new
    // one takes the path only where nothing came meanwhile: the path is empty
    // for that moment. A write cut short leaves what was at the path under a
    // temporary's name that tells the next start whether it is the file
    // replaced or one put there meanwhile: see removeStaleTemporaries.
    void keepTo(std::optional<FileStamp> file);
    // Whether a file other than the one kept to is at the path now. Not while
    // the kept file's volume is away: what shows there is what it covered.
    bool pathHoldsAnotherFile() const;
    // Whether the pending bytes wait for the volume the kept file lies on.
    bool waitsForItsVolume() const;
    // Whether a volume is mounted over the folder the kept file lay in (a
    // vault unlocked over it): that file is hidden, not replaced.
    bool keptFileMountedOver() const;

    // Tries once every live writer's pending bytes, on the calling thread: true
    // when nothing is pending anywhere afterwards.
    static bool retryAllPending();
    // Told, on the failing thread and with no lock held, whenever a write fails
    // and leaves bytes pending. One observer per process; null removes it.
    static void setPendingObserver(std::function<void()> observer);

    // One replacement without memory of earlier ones: the failure, or nothing.
    static std::optional<std::string> replace(const std::string& path, std::string_view bytes);

    // A killed writer leaves its temporary ("<file>.tmp-<pid>-<n>...") behind.
    // Removes those beside the target of `path` whose process is gone, or that
    // are older than `minimumAge` (the process id may since have been reused;
    // no write takes that long). One a write kept to a file left holding
    // another file than its own bytes goes back to the path where that holds
    // nothing; else, unless it is the file those bytes were made from (or the
    // one at the path), it was put at the path while the write ran: it is
    // kept as "<file>.unread-<pid>-<n>".
    struct StaleTemporaries {
        std::size_t removed = 0;
        std::size_t returned = 0;
        std::vector<std::string> keptAside;
    };
    static StaleTemporaries
    removeStaleTemporaries(const std::string& path,
                           std::chrono::seconds minimumAge = defaultStaleAge);
    static constexpr std::chrono::seconds defaultStaleAge{600};

    // A folder, known by who it is and the mount it is on.
    struct Folder {
        dev_t device = 0;
        ino_t inode = 0;
        std::uint64_t mount = 0;
        // A volume is mounted right there.
        bool mountRoot = false;
    };
    // The file kept to, and where it lies.
    struct Kept {
        std::optional<FileStamp> file;
        // Of its bytes, when they could be read.
        std::optional<std::uint64_t> digest;
        // Its resolved path, and its folder.
        std::string target;
        std::optional<Folder> folder;
    };

private:
    // Where the folder of the kept file's path is now: the same (or another
    // on the same mount), the folder left when its volume went (a vault
    // locked), or a volume mounted over it.
    enum class Where { same, away, mountedOver };

    Outcome writeLocked(std::string_view bytes);
    bool pathHoldsAnotherFileLocked() const;
    Where whereLocked() const;

    struct SetAside {
        std::string suffix;
        SetAsideReport moved;
    };

    const std::string m_path;
    mutable std::mutex m_mutex;
    std::optional<std::string> m_lastFailure;
    std::optional<std::string> m_pending;
    bool m_waitsForVolume = false;
    std::optional<SetAside> m_setAside;
    std::optional<Kept> m_kept;
};

} // namespace berthkeep

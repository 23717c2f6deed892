/*
 * Keeps a map of property-list values per key under m_mutex, with typed getters that convert
 * between booleans, numbers and strings, and one shared instance for the process. Every edit goes
 * through change(): with the lock held, it first rereads a file that something else put at the
 * path, then applies the edit, and only after unlocking does it emit valueChanged and reloaded.
 * FileUserDefaults stores the map as an XML plist through an AtomicFileWriter. A write that fails
 * leaves its change noted in m_unsaved, so a later retry or reread can lay it over what is on
 * disk. A file that cannot be read is left alone until its stamp has stayed the same for
 * m_unreadableSettle, and is then set aside; a map whose bytes exceed maximumFileSize is cut down
 * to the program's own keys.
 */
#include "platform/Defaults/UserDefaults.hpp"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <sys/stat.h>

#include "platform/Bundle/AppBundle.hpp"
#include "platform/Files/RegularFileReader.hpp"
#include "platform/Files/ResolvedTarget.hpp"
#include "platform/Log/UnifiedLog.hpp"

namespace berthkeep {

namespace {

// Guards only g_standard; each instance's map has its own m_mutex.
std::mutex g_standardMutex;
std::shared_ptr<UserDefaults> g_standard;

// Only leading whitespace is skipped, so " 12" and "12" read alike; anything trailing is left for
// the caller.
std::string trimmedLeft(const std::string& text) {
    std::size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) {
        ++start;
    }
    return text.substr(start);
}

// Reads a leading signed decimal. One '+' is dropped because from_chars accepts only '-'. Parsing
// stops at the first non-digit, so "42px" gives 42, while "x42", empty text or a value outside
// int64 range gives nullopt.
std::optional<std::int64_t> parseInteger(const std::string& text) {
    std::string digits = trimmedLeft(text);
    if (!digits.empty() && digits.front() == '+') {
        digits.erase(0, 1);
    }
    std::int64_t value = 0;
    const auto* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, value);
    if (error != std::errc() || stop == digits.data()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

// Returns a copy taken under the lock, so the caller can keep it while other threads change the
// key.
std::optional<PropertyListValue> UserDefaults::object(const std::string& key) const {
    std::lock_guard lock(m_mutex);
    const auto found = m_values.find(key);
    if (found == m_values.end()) {
        return std::nullopt;
    }
    return found->second;
}

// Signals go out only after the lock is released, so slots that call back into the store do not
// run while m_mutex is held. Keys changed by a reread are announced before the key changed by this
// call.
void UserDefaults::change(const std::string& key, const std::function<bool()>& makeLocked) {
    std::vector<std::string> reread;
    bool changed = false;
    {
        std::lock_guard lock(m_mutex);
        // What another put in place is read before anything is written over it.
        reread = reloadIfReplacedLocked();
        // makeLocked runs with m_mutex held and must return whether the stored value changed; this
        // key's signal is sent only in that case.
        changed = makeLocked();
    }
    announceReload(reread);
    if (changed) {
        emit valueChanged(QString::fromStdString(key));
    }
}

// If persist refuses the change, the earlier value is put back or the key is removed again, so the
// map never keeps a change that persist refused. Assigning an equal value writes nothing, but it
// gives a pending write another try.
bool UserDefaults::assignLocked(const Change& change, PropertyListValue value) {
    const auto found = m_values.find(change.key);
    if (found != m_values.end() && found->second == value) {
        retryFailedWrite();
        return false;
    }
    std::optional<PropertyListValue> previous;
    if (found != m_values.end()) {
        previous = found->second;
    }
    // The map is changed before persist is called because persist serializes the whole map,
    // including this value.
    m_values.insert_or_assign(change.key, std::move(value));
    const bool changed = persist(m_values, change);
    if (!changed && previous) {
        m_values.insert_or_assign(change.key, std::move(*previous));
    } else if (!changed) {
        m_values.erase(change.key);
    }
    return changed;
}

void UserDefaults::setObject(const std::string& key, PropertyListValue value) {
    // Capturing by reference works because change runs the lambda exactly once, before setObject
    // returns.
    change(key, [&] { return assignLocked(Change{key}, std::move(value)); });
}

void UserDefaults::removeObject(const std::string& key) {
    change(key, [&] {
        // extract takes the node out so it can be put back unchanged if persist refuses. An absent
        // key gives an empty node, and nothing is written.
        auto removed = m_values.extract(key);
        if (removed.empty()) {
            retryFailedWrite();
            return false;
        }
        const bool changed = persist(m_values, Change{key});
        if (!changed) {
            m_values.insert(std::move(removed));
        }
        return changed;
    });
}

// A missing or non-array value counts as an empty set, and duplicates collapse. Example:
// ["b","a","b"] with "c" made present is stored as ["a","b","c"].
void UserDefaults::setMember(const std::string& key, const std::string& member, bool present) {
    change(key, [&] {
        std::set<std::string> members;
        if (const auto found = m_values.find(key); found != m_values.end()) {
            if (const auto array = found->second.stringArrayValue()) {
                members.insert(array->begin(), array->end());
            }
        }
        // wasPresent is passed on so note() can tell when later toggles return the member to its
        // starting state.
        const bool wasPresent = members.contains(member);
        if (present) {
            members.insert(member);
        } else {
            members.erase(member);
        }
        // std::set orders by bytes: for UTF-8, by Unicode scalar values.
        return assignLocked(Change{key, member, present, wasPresent},
                            PropertyListValue::stringArray(
                                std::vector<std::string>(members.begin(), members.end())));
    });
}

// Picks up a file replaced from outside without changing any key.
void UserDefaults::reloadIfReplaced() {
    std::vector<std::string> reread;
    {
        std::lock_guard lock(m_mutex);
        reread = reloadIfReplacedLocked();
    }
    announceReload(reread);
}

// Each changed key gets valueChanged, followed by a single reloaded; a reread that changed nothing
// emits nothing.
void UserDefaults::announceReload(const std::vector<std::string>& changedKeys) {
    if (changedKeys.empty()) {
        return;
    }
    for (const std::string& key : changedKeys) {
        emit valueChanged(QString::fromStdString(key));
    }
    emit reloaded();
}

PropertyListValue::Dictionary UserDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(m_mutex);
    return m_values;
}

// Numbers are true when nonzero. Strings are judged by their first non-space character, so "yes",
// "True" and "7" are true, while "no", "0", "-1" and "" are false. Other types give false.
bool UserDefaults::boolForKey(const std::string& key) const {
    const auto value = object(key);
    if (!value) {
        return false;
    }
    if (auto boolean = value->boolean()) {
        return *boolean;
    }
    if (auto integer = value->integer()) {
        return *integer != 0;
    }
    if (auto real = value->real()) {
        return *real != 0;
    }
    if (const auto* text = value->string()) {
        const std::string trimmed = trimmedLeft(*text);
        if (trimmed.empty()) {
            return false;
        }
        const char first = trimmed.front();
        return first == 'Y' || first == 'y' || first == 'T' || first == 't' ||
               (first >= '1' && first <= '9');
    }
    return false;
}

// Reals are truncated toward zero, so 3.9 gives 3 and -3.9 gives -3. NaN, infinities and
// magnitudes of 9.2e18 or more (just under the int64 limit) give 0 instead of an out-of-range
// cast. Strings go through parseInteger, so "3.9" also gives 3.
std::int64_t UserDefaults::integerForKey(const std::string& key) const {
    const auto value = object(key);
    if (!value) {
        return 0;
    }
    if (auto integer = value->integer()) {
        return *integer;
    }
    if (auto boolean = value->boolean()) {
        return *boolean ? 1 : 0;
    }
    if (auto real = value->real()) {
        if (std::isfinite(*real) && std::fabs(*real) < 9.2e18) {
            return static_cast<std::int64_t>(*real);
        }
        return 0;
    }
    if (const auto* text = value->string()) {
        return parseInteger(*text).value_or(0);
    }
    return 0;
}

double UserDefaults::doubleForKey(const std::string& key) const {
    const auto value = object(key);
    if (!value) {
        return 0;
    }
    if (auto real = value->real()) {
        return *real;
    }
    if (auto integer = value->integer()) {
        return static_cast<double>(*integer);
    }
    if (auto boolean = value->boolean()) {
        return *boolean ? 1 : 0;
    }
    if (const auto* text = value->string()) {
        bool ok = false;
        const double parsed = QString::fromStdString(*text).trimmed().toDouble(&ok);
        return ok ? parsed : 0;
    }
    return 0;
}

// Only a stored string is returned; numbers are not converted to text.
std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
    const auto value = object(key);
    if (!value || !value->string()) {
        return std::nullopt;
    }
    return *value->string();
}

std::optional<PropertyListValue::Data> UserDefaults::dataForKey(const std::string& key) const {
    const auto value = object(key);
    if (!value || !value->data()) {
        return std::nullopt;
    }
    return *value->data();
}

// Gives nullopt when the key is absent; otherwise whatever stringArrayValue returns for the stored
// value.
std::optional<std::vector<std::string>>
UserDefaults::stringArrayForKey(const std::string& key) const {
    const auto value = object(key);
    if (!value) {
        return std::nullopt;
    }
    return value->stringArrayValue();
}

std::optional<PropertyListValue::Dictionary>
UserDefaults::dictionaryForKey(const std::string& key) const {
    const auto value = object(key);
    if (!value || !value->dictionary()) {
        return std::nullopt;
    }
    return *value->dictionary();
}

// Created on first use, under g_standardMutex, as a file-backed store named by the bundle
// identifier, or by kProductionBundleIdentifier when the bundle has none. Every caller gets the
// same instance until setStandard replaces it.
std::shared_ptr<UserDefaults> UserDefaults::standard() {
    std::lock_guard lock(g_standardMutex);
    if (!g_standard) {
        const auto identifier = AppBundle::main()->bundleIdentifier();
        g_standard =
            std::make_shared<FileUserDefaults>(identifier.value_or(kProductionBundleIdentifier));
    }
    return g_standard;
}

// Affects later calls to standard(); holders of the old pointer keep that store alive. Passing
// null makes the next standard() create a new file-backed store.
void UserDefaults::setStandard(std::shared_ptr<UserDefaults> defaults) {
    std::lock_guard lock(g_standardMutex);
    g_standard = std::move(defaults);
}

// Starts with initial as its map; no file is read.
InMemoryUserDefaults::InMemoryUserDefaults(PropertyListValue::Dictionary initial, QObject* parent)
    : UserDefaults(parent) {
    m_values = std::move(initial);
}

// The file is <folder>/<bundleIdentifier>.plist, with defaultFolder() used when no folder is
// given. m_writer is built from m_filePath, so m_filePath must be declared before it in the class.
// load() runs here without m_mutex, before the object can be shared.
FileUserDefaults::FileUserDefaults(const std::string& bundleIdentifier,
                                   std::optional<std::string> folder,
                                   std::shared_ptr<UnifiedLog> log,
                                   std::chrono::milliseconds unreadableSettle, QObject* parent)
    : UserDefaults(parent)
    , m_bundleIdentifier(bundleIdentifier)
    , m_filePath(QDir(QString::fromStdString(folder.value_or(defaultFolder())))
                     .filePath(QString::fromStdString(bundleIdentifier + ".plist"))
                     .toStdString())
    , m_log(log ? std::move(log) : UnifiedLog::shared())
    , m_writer(m_filePath)
    , m_unreadableSettle(unreadableSettle) {
    load();
}

// Falls back to ~/.config when Qt reports no writable config location; the folder itself is
// created only at the first write.
std::string FileUserDefaults::defaultFolder() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty()) {
        base = QDir::home().filePath(QStringLiteral(".config"));
    }
    return QDir(base).filePath(QStringLiteral("Berthkeep")).toStdString();
}

// Read under m_mutex because writes set it while holding the lock.
bool FileUserDefaults::lastWriteSucceeded() const {
    std::lock_guard lock(m_mutex);
    return m_lastWriteSucceeded;
}

// Leftovers of an interrupted write are cleaned up before reading, so the file read is the one a
// cut-short write meant to leave in place. Only after the read is the writer told which file it
// may write over.
void FileUserDefaults::load() {
    const auto stale = AtomicFileWriter::removeStaleTemporaries(m_filePath);
    if (stale.removed) {
        logLine(false, "Removed " + std::to_string(stale.removed) +
                           " temporary files of unfinished preference writes");
    }
    if (stale.returned) {
        logLine(false, "Put back the preferences file an unfinished write had moved aside");
    }
    for (const std::string& kept : stale.keptAside) {
        logLine(true, "A preferences file put at " + m_filePath +
                          " while a write was cut short was not read; it is kept as " + kept);
    }
    // Known before it is read: a file that changes meanwhile is read again.
    const Stamp stamp = AtomicFileWriter::stampAt(m_filePath);
    // Detects a symbolic link whose target does not exist: lstat sees the link, but stat fails
    // with ENOENT.
    struct stat link {};
    struct stat target {};
    if (::lstat(m_filePath.c_str(), &link) == 0 && S_ISLNK(link.st_mode) &&
        ::stat(m_filePath.c_str(), &target) != 0 && errno == ENOENT) {
        // Nothing to read and nothing to set aside. The link is kept, as the
        // user put it there: writes go where it leads.
        m_writer.keepTo(stamp);
        logLine(true, "Preferences file " + m_filePath + " is a symbolic link to " +
                          resolvedTarget(m_filePath) +
                          ", which does not exist; starting with empty preferences");
        return;
    }
    auto read = readFile();
    if (read.problem) {
        // Perhaps a copy still arriving: nothing is written over it until it
        // can be read, or has stayed as it is; writes meet another file.
        m_writer.keepTo(std::nullopt);
        // On this first call, settled has just started its clock, so only a settle of zero or less
        // accepts the file at once; otherwise later rereads decide.
        if (settled(stamp, *read.problem)) {
            acceptUnreadable(stamp, *read.problem, "starting with empty preferences");
        }
        return;
    }
    // Marks the file just read, by its stamp, as the one the writer may write over.
    m_writer.keepTo(stamp);
    // A missing file gives neither values nor a problem, so the store starts empty.
    if (read.values) {
        m_values = std::move(*read.values);
    }
}

// Returns values, a problem, or neither when no file exists. Decoding errors, and a top-level
// value that is not a dictionary, become the problem text.
FileUserDefaults::Read FileUserDefaults::readFile() const {
    // Parsed, a file past the bound takes some twenty times its size in
    // memory, and every change would rewrite it whole.
    const auto file = RegularFileReader::read(m_filePath, maximumFileSize);
    if (file.status == RegularFileReader::Status::missing) {
        return {};
    }
    std::string problem = file.problem;
    if (file.succeeded()) {
        try {
            auto parsed = decodePropertyList(file.bytes);
            if (const auto* dictionary = parsed.dictionary()) {
                return {*dictionary, std::nullopt};
            }
            problem = "property list is not a dictionary";
        } catch (const PropertyListError& error) {
            problem = error.what();
        }
    }
    return {std::nullopt, problem};
}

// Times how long an unreadable file keeps the same stamp, and a new stamp restarts the clock.
// Example with a 2000 ms settle: first seen at t=0, with the stamp changing at t=1500, it returns
// false until a check at t=3500 or later.
bool FileUserDefaults::settled(const Stamp& stamp, const std::string& problem) {
    const auto now = std::chrono::steady_clock::now();
    if (!m_unsettled) {
        m_unsettled = Unsettled{stamp, now, problem};
    } else if (m_unsettled->stamp != stamp) {
        // Still arriving: the wait goes on, and what was said stands.
        m_unsettled->stamp = stamp;
        m_unsettled->since = now;
        m_unsettled->problem = problem;
    }
    // A change waiting to be written is why the user is told the write waits.
    if (m_writer.hasPending()) {
        sayWriteWaits();
    }
    return now - m_unsettled->since >= m_unreadableSettle;
}

// Logs at most once per unreadable file, because said stays set until m_unsettled is reset.
// Nothing is logged when the settle is zero or less.
void FileUserDefaults::sayWriteWaits() {
    if (!m_unsettled || m_unsettled->said || m_unreadableSettle.count() <= 0) {
        return;
    }
    m_unsettled->said = true;
    logLine(true, "Preferences file " + m_filePath + " cannot be read yet (" +
                      m_unsettled->problem +
                      "); nothing is written over it until it can be read, or until "
                      "it has stayed as it is for " +
                      std::to_string(m_unreadableSettle.count()) + " ms");
}

// Stops waiting: the writer may now replace the unreadable file, but it is first scheduled to be
// moved aside with setAsideSuffix so its bytes are kept.
void FileUserDefaults::acceptUnreadable(const Stamp& stamp, const std::string& problem,
                                        const std::string& instead) {
    m_unsettled.reset();
    m_writer.keepTo(stamp);
    keepAsideBeforeNextWrite(setAsideSuffix, "unreadable preferences file");
    logLine(true,
            "Preferences file " + m_filePath + " is unreadable (" + problem + "); " + instead);
}

// Runs under m_mutex before every change and from reloadIfReplaced. Returns the keys whose values
// differ after rereading a file that someone else put at the path.
std::vector<std::string> FileUserDefaults::reloadIfReplacedLocked() {
    if (!m_writer.pathHoldsAnotherFile()) {
        // The file read is back (a vault unlocked): what waited goes on top.
        if (m_writer.waitsForItsVolume()) {
            retryFailedWrite();
        }
        return {};
    }
    const Stamp stamp = AtomicFileWriter::stampAt(m_filePath);
    // The same unreadable file is still within its wait, and reading it again would fail the same
    // way.
    if (m_unsettled && m_unsettled->stamp == stamp &&
        std::chrono::steady_clock::now() - m_unsettled->since < m_unreadableSettle) {
        // Unchanged since it could not be read.
        return {};
    }
    // What landed went with the file replaced; what did not (the folder was
    // away, the disk full) is this program's change and stays on top. A
    // file of the program's that a volume mounted over its folder only hides
    // (a vault unlocked after the start) was replaced by no one: what it took
    // since a file was last read goes on top.
    if (m_writer.keptFileMountedOver()) {
        // Takes every change noted since the last read, including changes already written to the
        // file that is now hidden.
        m_unsaved = m_sinceRead;
    } else if (!m_writer.hasPending()) {
        m_unsaved.clear();
    }
    auto read = readFile();
    if (read.problem) {
        if (settled(stamp, *read.problem)) {
            acceptUnreadable(stamp, *read.problem, "the preferences held are kept");
            // If changes are unsaved, they are written now, after the unreadable file is set
            // aside; if none are, any pending write is dropped.
            writeUnsaved();
        }
        return {};
    }
    m_unsettled.reset();
    m_writer.keepTo(stamp);
    if (!read.values) {
        // Gone again meanwhile: nothing to read, and nothing in the way.
        return {};
    }
    // Unsaved changes are laid over the file's values before comparing, so a key changed only by
    // this program, and already held with that value, is not reported.
    applyUnsaved(*read.values);
    // From here on, m_sinceRead counts from this read, starting with what is still unsaved.
    m_sinceRead = m_unsaved;
    std::vector<std::string> changed;
    // Example: held {a:1,b:2,d:5} and read {a:1,b:3,c:4}. This loop reports b and c, the next loop
    // reports d, and a is unchanged.
    for (const auto& [key, value] : *read.values) {
        const auto before = m_values.find(key);
        if (before == m_values.end() || before->second != value) {
            changed.push_back(key);
        }
    }
    for (const auto& [key, value] : m_values) {
        if (!read.values->contains(key)) {
            changed.push_back(key);
        }
    }
    m_values = std::move(*read.values);
    logLine(false, "Preferences file " + m_filePath +
                       " was put in place while the program ran; its preferences are read" +
                       (m_unsaved.empty()       ? std::string()
                        : m_unsaved.size() == 1 ? " and the change not yet saved is kept on top"
                                                : " and the " + std::to_string(m_unsaved.size()) +
                                                      " changes not yet saved are kept on top"));
    // Writes the carried-over changes into the new file; with none, any pending bytes are dropped.
    writeUnsaved();
    return changed;
}

// A whole-key change takes this program's current value, or its absence. Member changes are
// replayed on the file's array. Example: file ["x","y"], with this program having added "z" and
// removed "y", gives ["x","z"].
void FileUserDefaults::applyUnsaved(PropertyListValue::Dictionary& values) const {
    for (const auto& [key, unsaved] : m_unsaved) {
        if (unsaved.whole) {
            if (const auto mine = m_values.find(key); mine != m_values.end()) {
                values.insert_or_assign(key, mine->second);
            } else {
                values.erase(key);
            }
            continue;
        }
        // Only the members this program changed: the others are the file's.
        std::set<std::string> members;
        if (const auto found = values.find(key); found != values.end()) {
            if (const auto array = found->second.stringArrayValue()) {
                members.insert(array->begin(), array->end());
            }
        }
        for (const auto& [member, change] : unsaved.members) {
            if (change.second) {
                members.insert(member);
            } else {
                members.erase(member);
            }
        }
        values.insert_or_assign(key, PropertyListValue::stringArray(
                                         std::vector<std::string>(members.begin(), members.end())));
    }
}

// m_unsaved is cleared when a write succeeds, while m_sinceRead changes only when a file is read,
// so it can restore changes that a mounted volume hid.
void FileUserDefaults::noteUnsaved(const Change& change) {
    note(m_unsaved, change);
    note(m_sinceRead, change);
}

// For each member, keeps its state before the first unsaved toggle and its latest state. A
// whole-value change replaces the member changes, and later toggles are covered by that whole
// value.
void FileUserDefaults::note(std::map<std::string, Unsaved>& changes, const Change& change) {
    Unsaved& unsaved = changes[change.key];
    if (!change.member) {
        unsaved.whole = true;
        unsaved.members.clear();
        return;
    }
    if (unsaved.whole) {
        return;
    }
    // try_emplace keeps the first wasPresent; only the latest state is updated afterwards.
    auto [entry, added] =
        unsaved.members.try_emplace(*change.member, change.wasPresent, change.present);
    entry->second.second = change.present;
    // Switched and switched back: no change of this program's.
    if (entry->second.first == entry->second.second) {
        unsaved.members.erase(entry);
    }
    // Example: adding "z" and then removing it leaves (false,false). That member is erased, and so
    // is the key's entry once it has no members left.
    if (unsaved.members.empty()) {
        changes.erase(change.key);
    }
}

void FileUserDefaults::writeUnsaved() {
    if (m_unsaved.empty()) {
        // Bytes a failed write left would write over what was just read.
        m_writer.dropPending();
        return;
    }
    // The first unsaved key stands in as the changed key for the size check and its log line.
    if (auto bytes = boundedBytes(m_values, m_unsaved.begin()->first)) {
        write(*bytes);
    }
}

// Returns true even when the write itself fails, because the change stays in memory and in
// m_unsaved for a retry. It returns false, with nothing noted, only when the size bound refuses
// the change.
bool FileUserDefaults::persist(PropertyListValue::Dictionary& values, const Change& change) {
    auto bytes = boundedBytes(values, change.key);
    if (!bytes) {
        return false;
    }
    // Noted before writing, so a successful write clears it again in write().
    noteUnsaved(change);
    write(*bytes);
    return true;
}

// May replace values, the caller's map, with only the program's own keys when the full map is too
// large.
std::optional<std::string> FileUserDefaults::boundedBytes(PropertyListValue::Dictionary& values,
                                                          const std::string& changedKey) {
    std::string bytes = serializePropertyListXml(values);
    // The same bound that readFile reads with.
    if (static_cast<std::int64_t>(bytes.size()) > maximumFileSize) {
        auto trimmed = ownKeysWithinBound(values, changedKey, bytes.size());
        if (!trimmed) {
            // A file this store would refuse to read at the next start would
            // cost every preference, not just this change.
            logLine(true, "Refused the change of preference " + changedKey +
                              ": the preferences file would grow to " +
                              std::to_string(bytes.size()) + " bytes, past its bound of " +
                              std::to_string(maximumFileSize >> 20) + " MiB");
            return std::nullopt;
        }
        bytes = std::move(*trimmed);
    }
    return bytes;
}

void FileUserDefaults::write(const std::string& bytes) {
    // The folder is created first because it may not exist at the first write, or may have been
    // removed.
    QDir().mkpath(QFileInfo(QString::fromStdString(m_filePath)).absolutePath());
    const auto outcome = m_writer.write(bytes);
    if (outcome.succeeded()) {
        m_unsaved.clear();
        m_unsettled.reset();
    }
    // While a file that cannot be read yet is at the path, the writer keeps
    // off it: that wait is said instead, once.
    if (!outcome.succeeded() && m_unsettled) {
        sayWriteWaits();
    }
    // While waiting on an unreadable file, the message from sayWriteWaits stands in for this one.
    if (outcome.needsReport() && !m_unsettled) {
        const std::string what = outcome.setAsideFailed ? "Cannot set the preferences file aside: "
                                                        : "Cannot write preferences file: ";
        logLine(true, what + *outcome.failure + "; the change is kept and written again later");
    }
    // Set on every write attempt, so lastWriteSucceeded reflects the latest attempt.
    m_lastWriteSucceeded = outcome.succeeded();
}

// Only a change to one of this program's own keys (those starting with ownKeyPrefix) may shrink
// the file. Other keys are dropped from the map and remain only in the copy set aside.
std::optional<std::string>
FileUserDefaults::ownKeysWithinBound(PropertyListValue::Dictionary& values,
                                     const std::string& changedKey, std::size_t grownSize) {
    if (!changedKey.starts_with(ownKeyPrefix)) {
        return std::nullopt;
    }
    PropertyListValue::Dictionary own;
    for (const auto& [key, value] : values) {
        if (key.starts_with(ownKeyPrefix)) {
            own.emplace(key, value);
        }
    }
    std::string bytes = serializePropertyListXml(own);
    // Still too large: an own key holds more than the program ever writes.
    // The largest go first; never the one being changed.
    std::vector<std::pair<std::size_t, std::string>> bySize;
    for (const auto& [key, value] : own) {
        if (key != changedKey) {
            bySize.emplace_back(
                serializePropertyListXml(PropertyListValue::Dictionary{{key, value}}).size(), key);
        }
    }
    // Sorting in reverse puts the largest serialized entries first; entries of equal size go by
    // key in reverse order.
    std::sort(bySize.rbegin(), bySize.rend());
    std::string leftOut;
    for (const auto& [size, key] : bySize) {
        if (static_cast<std::int64_t>(bytes.size()) <= maximumFileSize) {
            break;
        }
        own.erase(key);
        leftOut += (leftOut.empty() ? "" : ", ") + key;
        // Reserialized after each drop, because the bound is checked against the whole file's
        // bytes.
        bytes = serializePropertyListXml(own);
    }
    if (static_cast<std::int64_t>(bytes.size()) > maximumFileSize) {
        return std::nullopt;
    }
    // What is left out stays in the file kept aside.
    values = std::move(own);
    keepAsideBeforeNextWrite(oversizedSuffix, "preferences file");
    logLine(true, "Preferences file " + m_filePath + " would grow to " + std::to_string(grownSize) +
                      " bytes written back, past its bound of " +
                      std::to_string(maximumFileSize >> 20) +
                      " MiB; it is kept whole aside and the new one holds only Berthkeep's own "
                      "preferences" +
                      (leftOut.empty() ? std::string() : " (without " + leftOut + ")"));
    return bytes;
}

// Does something only when a write is pending; a successful retry clears m_unsaved.
void FileUserDefaults::retryFailedWrite() {
    if (m_writer.hasPending()) {
        m_lastWriteSucceeded = m_writer.retryPending().succeeded();
        if (m_lastWriteSucceeded) {
            m_unsaved.clear();
        }
    }
}

// The suffix names the copy set aside. The callback logs where the file went, once a later write
// moves it.
void FileUserDefaults::keepAsideBeforeNextWrite(const char* suffix, const std::string& what) {
    // Told by whichever write moves it: a change, or the retry of one.
    auto moved = [this, what](const SetAsideFile::Outcome& done) {
        if (done.destination && done.linked) {
            // A second name given before the new file took its path.
            logLine(true, "Kept the " + what + " aside as " + *done.destination);
        } else if (done.destination) {
            logLine(true, "Moved the " + what + " to " + *done.destination);
        } else if (done.givenUp) {
            logLine(true, "Could not keep the " + what + " " + m_filePath +
                              " aside: every name for it is taken by something else; "
                              "it is replaced");
        } else {
            logLine(true, "The " + what + " " + m_filePath + " is gone; nothing was moved aside");
        }
    };
    m_writer.setAsideBeforeNextWrite(suffix, std::move(moved));
}

// Logs with the bundle identifier as subsystem and "Defaults" as category, and skips the write
// when that log type is disabled.
void FileUserDefaults::logLine(bool isError, const std::string& message) const {
    const UnifiedLogEntry entry{m_bundleIdentifier, "Defaults",
                                isError ? UnifiedLogType::error : UnifiedLogType::defaultType,
                                message};
    if (m_log->isEnabled(entry.subsystem, entry.category, entry.type)) {
        m_log->write(entry);
    }
}

} // namespace berthkeep

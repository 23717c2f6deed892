#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Files/AtomicFileWriter.hpp"
#include "platform/PropertyList/PropertyListValue.hpp"

namespace berthkeep {

class UnifiedLog;

// Typed user preferences of one application. Safe to use from any thread;
// valueChanged is emitted on the thread that made the change.
class UserDefaults : public QObject {
    Q_OBJECT

public:
    explicit UserDefaults(QObject* parent = nullptr)
        : QObject(parent) {}
    ~UserDefaults() override = default;

    std::optional<PropertyListValue> object(const std::string& key) const;
    void setObject(const std::string& key, PropertyListValue value);
    void removeObject(const std::string& key);
    PropertyListValue::Dictionary dictionaryRepresentation() const;

    // Readers with the usual conversions: a Boolean also reads from a number or a
    // string such as "YES" / "true" / "1"; a number from a number or a decimal
    // string. Missing or unconvertible values give false, 0 or nothing.
    bool boolForKey(const std::string& key) const;
    std::int64_t integerForKey(const std::string& key) const;
    double doubleForKey(const std::string& key) const;
    std::optional<std::string> stringForKey(const std::string& key) const;
    std::optional<PropertyListValue::Data> dataForKey(const std::string& key) const;
    std::optional<std::vector<std::string>> stringArrayForKey(const std::string& key) const;
    std::optional<PropertyListValue::Dictionary> dictionaryForKey(const std::string& key) const;

    void setBool(const std::string& key, bool value) { setObject(key, PropertyListValue(value)); }
    void setInteger(const std::string& key, std::int64_t value) {
        setObject(key, PropertyListValue(value));
    }
    void setDouble(const std::string& key, double value) {
        setObject(key, PropertyListValue(value));
    }
    void setString(const std::string& key, std::string value) {
        setObject(key, PropertyListValue(std::move(value)));
    }
    void setData(const std::string& key, PropertyListValue::Data value) {
        setObject(key, PropertyListValue(std::move(value)));
    }
    void setStringArray(const std::string& key, const std::vector<std::string>& value) {
        setObject(key, PropertyListValue::stringArray(value));
    }
    void setDictionary(const std::string& key, PropertyListValue::Dictionary value) {
        setObject(key, PropertyListValue(std::move(value)));
    }
    // Puts `member` into the string array under `key` (kept sorted, each once),
    // or takes it out: one change, made to what the values hold when it is
    // written (a file put in place is read first), and kept as that change,
    // not as the whole array, while it waits to be saved.
    void setMember(const std::string& key, const std::string& member, bool present);

    // Where the values are kept can be replaced under a running program (a
    // folder put in place, or there only now, or the file rewritten in
    // place): what is there is read, with this program's changes not yet
    // saved on top, and each key whose value that changed is announced, then
    // reloaded(). Also done before every change. Nothing where the place is
    // as it was.
    void reloadIfReplaced();

    // The preferences of the main bundle's identifier; replaced by the
    // composition root or by tests.
    static std::shared_ptr<UserDefaults> standard();
    static void setStandard(std::shared_ptr<UserDefaults> defaults);

signals:
    void valueChanged(const QString& key);
    void reloaded();

protected:
    // What changed: the key's whole value, or one member of the array under it.
    struct Change {
        std::string key;
        std::optional<std::string> member;
        bool present = false;
        // Whether the member was there before this change.
        bool wasPresent = false;
    };
    // Called with the lock held, after the change was made in `values`; the
    // store persists their whole contents. It may leave out of `values` what
    // it cannot keep in its file, having kept it elsewhere. False refuses the
    // change, which is then undone and not announced (a write that merely
    // failed is no refusal: the store keeps the change, pending).
    virtual bool persist(PropertyListValue::Dictionary& values, const Change& change) = 0;
    // Called with the lock held when a change leaves the values as they are: a
    // store whose last write failed writes them again.
    virtual void retryFailedWrite() {}
    // Called with the lock held: reads the values again where their place
    // was replaced; the keys whose values changed.
    virtual std::vector<std::string> reloadIfReplacedLocked() { return {}; }
    void announceReload(const std::vector<std::string>& changedKeys);

    mutable std::mutex m_mutex;
    PropertyListValue::Dictionary m_values;

private:
    // Reads what was put in place, then, with the lock held, makes a change
    // (true: made) and then announces what changed.
    void change(const std::string& key, const std::function<bool()>& makeLocked);
    // Gives the key this value, unless it holds it already (then a failed
    // write is retried); a refused change is undone. True when made.
    bool assignLocked(const Change& change, PropertyListValue value);
};

// Kept only in memory, for tests.
class InMemoryUserDefaults final : public UserDefaults {
    Q_OBJECT

public:
    explicit InMemoryUserDefaults(PropertyListValue::Dictionary initial = {},
                                  QObject* parent = nullptr);

protected:
    bool persist(PropertyListValue::Dictionary&, const Change&) override { return true; }
};

// One property-list file per bundle identifier, rewritten atomically on every
// change. The file is read at construction, and again only when another file
// has taken its path (the folder restored, linked elsewhere, there only now,
// or the file rewritten in place): no file is written over that was not read.
// While the volume the file was read from is not mounted where it lay (a
// vault locked over its folder), changes wait, and go on top of the file that
// comes back: nothing is written under the mount point, to be read back
// later as the user's. A volume mounted over the folder of a file the store
// wrote (a vault locked at the start, unlocked later) gets on top of its file
// every change made since a file was last read.
// One that cannot be read may still be being written (a slow copy, a sync
// client, a rewrite in place that empties it first): nothing is written over
// it, a waiting write's retry included, until it can be read, or until it has
// stayed as it is for `unreadableSettle` (a pipe, a damaged file); then it is
// kept aside when the first write replaces it. Met for a moment, it is no
// error: the wait is said only when a write waits on it. A write that fails
// (a full disk, a file that cannot be set aside yet) keeps the change in
// memory and stays pending in the writer: the next change,
// AtomicFileWriter::retryAllPending or the same value set again writes it. A
// change not saved yet is kept as the change it was (a member put in or taken
// out of a list included), and goes on top of a file read meanwhile.
//
// Written back, what was read can outgrow the bound it was read within (data
// is written in wrapped lines, CDATA escaped). The program's own keys are
// still always written: the whole file is then kept aside and the new one
// holds only those. Other changes that would pass the bound are refused.
class FileUserDefaults final : public UserDefaults {
    Q_OBJECT

public:
    // folder: where the file lies; by default <XDG config home>/Berthkeep.
    explicit FileUserDefaults(const std::string& bundleIdentifier,
                              std::optional<std::string> folder = std::nullopt,
                              std::shared_ptr<UnifiedLog> log = nullptr,
                              std::chrono::milliseconds unreadableSettle = defaultUnreadableSettle,
                              QObject* parent = nullptr);

    // Longer than a copy pauses between its writes; short beside a change the
    // user waits to see saved.
    static constexpr std::chrono::milliseconds defaultUnreadableSettle{3000};

    // A larger file is not read: it is treated as unreadable and set aside. No
    // change makes the file larger.
    static constexpr std::int64_t maximumFileSize = 4 * 1024 * 1024;
    static constexpr const char* setAsideSuffix = ".unreadable";
    // Where a file too large to write back whole is kept.
    static constexpr const char* oversizedSuffix = ".oversized";
    // The program's own keys.
    static constexpr const char* ownKeyPrefix = "berthkeep.";

    static std::string defaultFolder();
    std::string filePath() const { return m_filePath; }
    // False when the last write failed.
    bool lastWriteSucceeded() const;

protected:
    bool persist(PropertyListValue::Dictionary& values, const Change& change) override;
    void retryFailedWrite() override;
    std::vector<std::string> reloadIfReplacedLocked() override;

private:
    using Stamp = std::optional<AtomicFileWriter::FileStamp>;
    struct Read {
        // None when there is no file, or it cannot be read (`problem` says why).
        std::optional<PropertyListValue::Dictionary> values;
        std::optional<std::string> problem;
    };
    // A change no write has landed yet: the key's whole value, or members put
    // in or taken out of the array under it, each as (there before, there now).
    struct Unsaved {
        bool whole = false;
        std::map<std::string, std::pair<bool, bool>> members;
    };
    // An unreadable file at the path not yet taken for a damaged one.
    struct Unsettled {
        Stamp stamp;
        std::chrono::steady_clock::time_point since;
        std::string problem;
        // Whether the wait was said: only once a write waits on it.
        bool said = false;
    };

    void load();
    Read readFile() const;
    // Whether the unreadable file at `stamp` has stayed as it is long enough
    // to be taken for a damaged one.
    bool settled(const Stamp& stamp, const std::string& problem);
    // Says once that a write waits on the unreadable file.
    void sayWriteWaits();
    // Takes the unreadable file for a damaged one: kept aside at the next write.
    void acceptUnreadable(const Stamp& stamp, const std::string& problem,
                          const std::string& instead);
    void noteUnsaved(const Change& change);
    static void note(std::map<std::string, Unsaved>& changes, const Change& change);
    // The changes not yet saved, put on top of `values` read from a file.
    void applyUnsaved(PropertyListValue::Dictionary& values) const;
    // Writes the values held, or drops a write that waits when nothing of this
    // program's is left to save.
    void writeUnsaved();
    // The bytes to write, within the bound; none refuses the change.
    std::optional<std::string> boundedBytes(PropertyListValue::Dictionary& values,
                                            const std::string& changedKey);
    void write(const std::string& bytes);
    std::optional<std::string> ownKeysWithinBound(PropertyListValue::Dictionary& values,
                                                  const std::string& changedKey,
                                                  std::size_t grownSize);
    void keepAsideBeforeNextWrite(const char* suffix, const std::string& what);
    void logLine(bool isError, const std::string& message) const;

    std::string m_bundleIdentifier;
    std::string m_filePath;
    // Before the writer, which may report a set-aside to it until it goes.
    std::shared_ptr<UnifiedLog> m_log;
    AtomicFileWriter m_writer;
    const std::chrono::milliseconds m_unreadableSettle;
    bool m_lastWriteSucceeded = true;
    // Changes made since the last write that landed, by key.
    std::map<std::string, Unsaved> m_unsaved;
    // Changes made since a file was last read, with those kept on top of it.
    std::map<std::string, Unsaved> m_sinceRead;
    std::optional<Unsettled> m_unsettled;
};

} // namespace berthkeep

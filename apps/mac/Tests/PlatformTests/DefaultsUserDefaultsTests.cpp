/*
 * Tests the UserDefaults stores: an in-memory one and FileUserDefaults, which keeps one property
 * list file per identifier in a folder, writes it through AtomicFileWriter and reports problems to
 * a UnifiedLog. Typed setters change the value held in memory, emit valueChanged only on a real
 * change, and write the file. A failed write stays pending until a later change or
 * AtomicFileWriter::retryAllPending succeeds. An unreadable file is moved aside to ".unreadable"
 * on the next write, but only once it has stayed unchanged for the settle delay, and a file that
 * would pass maximumFileSize on rewrite is kept as ".oversized". reloadIfReplaced reads a file
 * someone else put at the path, and pending changes are laid on top of it before anything is
 * written over it.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <tuple>

#include "Fifo.hpp"
#include "FileCallInterposer.hpp"
#include "FullFileSystem.hpp"
#include "PropertyListTestInputs.hpp"
#include "platform/Defaults/UserDefaults.hpp"
#include "platform/Files/AtomicFileWriter.hpp"
#include "platform/Log/UnifiedLog.hpp"

namespace berthkeep {
namespace {

using namespace std::string_literals;

// The file name is the identifier plus ".plist", inside the folder given to the store.
constexpr const char* kIdentifier = "app.example.Defaults";
// An unreadable file taken for damaged at once, as one that has stayed as it is.
constexpr std::chrono::milliseconds kSettledAtOnce{0};

// A missing or unopenable file reads as an empty array, the same as an empty file.
QByteArray readAll(const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes the parent folders first, so tests can place files in folders that do not exist yet.
void writeAll(const std::string& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(QString::fromStdString(path)).absolutePath());
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// One value of each property-list type. The string holds XML special characters, so a file store
// must escape them, and the data spans the byte values 0 and 255.
void fillEveryType(UserDefaults& defaults) {
    defaults.setBool("b", true);
    defaults.setInteger("i", -42);
    defaults.setDouble("r", 2.5);
    defaults.setString("s", "text with <xml> & \"quotes\"");
    defaults.setData("d", PropertyListValue::Data{0, 1, 255});
    defaults.setStringArray("a", {"one", "two"});
    defaults.setDictionary("m", PropertyListValue::Dictionary{{"k", PropertyListValue(7)}});
}

void expectEveryType(const UserDefaults& defaults) {
    EXPECT_TRUE(defaults.boolForKey("b"));
    EXPECT_EQ(defaults.integerForKey("i"), -42);
    EXPECT_DOUBLE_EQ(defaults.doubleForKey("r"), 2.5);
    EXPECT_EQ(defaults.stringForKey("s"), "text with <xml> & \"quotes\"");
    EXPECT_EQ(defaults.dataForKey("d"), (PropertyListValue::Data{0, 1, 255}));
    EXPECT_EQ(defaults.stringArrayForKey("a"), (std::vector<std::string>{"one", "two"}));
    const auto dictionary = defaults.dictionaryForKey("m");
    ASSERT_TRUE(dictionary.has_value());
    EXPECT_EQ(dictionary->at("k").integer(), 7);
}

TEST(UserDefaultsTest, InMemoryStoreKeepsEveryType) {
    InMemoryUserDefaults defaults;
    fillEveryType(defaults);
    expectEveryType(defaults);
}

TEST(UserDefaultsTest, FileStoreSurvivesANewInstance) {
    QTemporaryDir folder;
    const std::string path = folder.path().toStdString();
    {
        FileUserDefaults defaults(kIdentifier, path);
        fillEveryType(defaults);
        EXPECT_TRUE(defaults.lastWriteSucceeded());
        EXPECT_EQ(defaults.filePath(), path + "/" + kIdentifier + ".plist");
    }
    FileUserDefaults reread(kIdentifier, path);
    expectEveryType(reread);
    // Nothing left behind by the atomic write.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files),
              QStringList{QString(kIdentifier) + ".plist"});
}

TEST(UserDefaultsTest, OneFilePerBundleIdentifier) {
    QTemporaryDir folder;
    const std::string path = folder.path().toStdString();
    FileUserDefaults first("app.example.One", path);
    FileUserDefaults second("app.example.Two", path);
    first.setString("k", "one");
    // Stores for different identifiers in one folder keep separate files.
    EXPECT_EQ(second.stringForKey("k"), std::nullopt);
    EXPECT_EQ(FileUserDefaults("app.example.One", path).stringForKey("k"), "one");
}

TEST(UserDefaultsTest, RemoveObjectDeletesFromFileAndSignals) {
    QTemporaryDir folder;
    FileUserDefaults defaults(kIdentifier, folder.path().toStdString());
    QStringList changed;
    QObject::connect(&defaults, &UserDefaults::valueChanged,
                     [&](const QString& key) { changed << key; });

    defaults.setString("berthkeep.k", "v");
    defaults.setString("berthkeep.k", "v"); // unchanged: no signal
    defaults.removeObject("berthkeep.k");
    defaults.removeObject("berthkeep.k"); // already gone: no signal
    // Two signals: the first set and the first removal; the repeat of each changes nothing and is
    // not signalled.
    EXPECT_EQ(changed, (QStringList{"berthkeep.k", "berthkeep.k"}));
    EXPECT_EQ(defaults.object("berthkeep.k"), std::nullopt);
    // A fresh instance reads the file, which shows the removal reached the disk and not only
    // memory.
    EXPECT_EQ(FileUserDefaults(kIdentifier, folder.path().toStdString()).object("berthkeep.k"),
              std::nullopt);
}

TEST(UserDefaultsTest, UnreadableFileReadsEmptyAndIsKeptAsideWithALogLine) {
    using namespace PropertyListTestInputs;
    // Each case holds a name, the file's bytes and a fragment the single error log line must
    // contain: truncated XML, a root that is not a dictionary, a NUL in a key or string, 30,000
    // levels of nesting, a binary list with shared sub-trees, and a string big enough to pass the
    // size bound.
    const std::vector<std::tuple<const char*, QByteArray, const char*>> cases{
        {"truncated", "<?xml version=\"1.0\"?><plist><dict><key>half", "not well-formed"},
        {"not a dictionary", QByteArray::fromStdString(xml("<string>x</string>")),
         "not a dictionary"},
        {"NUL in a key", QByteArray::fromStdString(xml("<dict><key>a\0b</key><true/></dict>"s)),
         "NUL"},
        {"NUL in a string",
         QByteArray::fromStdString(xml("<dict><key>k</key><string>a\0b</string></dict>"s)), "NUL"},
        {"deeply nested", QByteArray::fromStdString(nested(30000)), "deeper"},
        {"binary with shared sub-trees",
         QByteArray::fromStdString(sharedSubtreeBinaryPropertyList(16)), "binary"},
        {"past the size bound",
         QByteArray::fromStdString(xml("<dict><key>k</key><string>" +
                                       std::string(FileUserDefaults::maximumFileSize, 'x') +
                                       "</string></dict>")),
         "larger than 4 MiB"},
    };
    for (const auto& [name, contents, logged] : cases) {
        SCOPED_TRACE(name);
        QTemporaryDir folder;
        const std::string path = folder.path().toStdString() + "/" + kIdentifier + ".plist";
        writeAll(path, contents);
        auto log = std::make_shared<CaptureUnifiedLog>();

        // With a zero settle delay the unreadable file counts as damaged at once instead of as one
        // still being written.
        FileUserDefaults defaults(kIdentifier, folder.path().toStdString(), log, kSettledAtOnce);
        EXPECT_TRUE(defaults.dictionaryRepresentation().empty());
        // Loading logs exactly one error and starts from an empty dictionary.
        ASSERT_EQ(log->entries().size(), 1u);
        EXPECT_EQ(log->entries()[0].type, UnifiedLogType::error);
        EXPECT_NE(log->entries()[0].message.find(logged), std::string::npos)
            << log->entries()[0].message;
        EXPECT_EQ(readAll(path), contents) << "reading must not touch the file";

        // The first write moves the old bytes, unchanged, to ".unreadable" and logs a second
        // entry. A fresh store then reads the new file.
        defaults.setBool("k", true);
        EXPECT_EQ(readAll(path + ".unreadable"), contents);
        EXPECT_EQ(log->entries().size(), 2u);
        EXPECT_TRUE(
            FileUserDefaults(kIdentifier, folder.path().toStdString(), log).boolForKey("k"));
    }
}

TEST(UserDefaultsTest, FailedWriteIsReportedAndLogged) {
    QTemporaryDir folder;
    // A regular file where the folder should be makes every write fail.
    const std::string blocked = folder.path().toStdString() + "/blocked";
    writeAll(blocked, "file");
    auto log = std::make_shared<CaptureUnifiedLog>();
    FileUserDefaults defaults(kIdentifier, blocked, log);
    defaults.setBool("k", true);
    EXPECT_FALSE(defaults.lastWriteSucceeded());
    EXPECT_FALSE(log->entries().empty());
}

TEST(UserDefaultsTest, FullDiskKeepsTheFileWholeAndLogsTheFailureOnce) {
    // Once fill() has run, writes on this file system fail; once makeRoom() has run, they succeed
    // again.
    test::FullFileSystem disk;
    auto log = std::make_shared<CaptureUnifiedLog>();
    FileUserDefaults defaults(kIdentifier, disk.folder(), log);
    defaults.setStringArray("excluded", {"Backup"});
    defaults.setBool("notifications", false);
    // Bytes of the last good file, to show that failed writes never replace it.
    const QByteArray before = readAll(defaults.filePath());
    disk.fill();

    defaults.setBool("notifications", true);
    defaults.setInteger("ticks", 1);
    defaults.setInteger("ticks", 2);
    EXPECT_FALSE(defaults.lastWriteSucceeded());
    EXPECT_EQ(readAll(defaults.filePath()), before);
    // Three failed writes in a row leave a single log entry.
    EXPECT_EQ(log->entries().size(), 1u);
    // A new store still reads the old, whole file, so it sees notifications false, and reading it
    // logs nothing.
    const FileUserDefaults reread(kIdentifier, disk.folder(), log);
    EXPECT_EQ(reread.stringArrayForKey("excluded"), std::vector<std::string>{"Backup"});
    EXPECT_FALSE(reread.boolForKey("notifications"));
    EXPECT_EQ(log->entries().size(), 1u) << "the old file still reads";

    disk.makeRoom();
    // With room again, the next change's write succeeds and a fresh store reads its value.
    defaults.setInteger("ticks", 3);
    EXPECT_TRUE(defaults.lastWriteSucceeded());
    EXPECT_EQ(FileUserDefaults(kIdentifier, disk.folder(), log).integerForKey("ticks"), 3);
}

TEST(UserDefaultsTest, AChangeAFullDiskRefusedIsWrittenOnceThereIsRoom) {
    test::FullFileSystem disk;
    auto log = std::make_shared<CaptureUnifiedLog>();
    FileUserDefaults defaults(kIdentifier, disk.folder(), log);
    defaults.setString("summary", "before");
    disk.fill();
    // The disk refuses this write; memory holds the new value while the file still holds "before".
    defaults.setString("summary", "notice pending");
    EXPECT_FALSE(defaults.lastWriteSucceeded());
    disk.makeRoom();

    // The same outcome again: the value in memory is unchanged, the file is not.
    defaults.setString("summary", "notice pending");
    EXPECT_TRUE(defaults.lastWriteSucceeded());
    EXPECT_EQ(FileUserDefaults(kIdentifier, disk.folder(), log).stringForKey("summary"),
              "notice pending");

    // Or the retry of every pending write, as the timer and quitting do.
    disk.fill();
    defaults.setString("summary", "second notice");
    disk.makeRoom();
    // The static retry covers every store's pending write and returns true here because all of
    // them succeed; it returns false while any stays pending.
    EXPECT_TRUE(AtomicFileWriter::retryAllPending());
    EXPECT_EQ(FileUserDefaults(kIdentifier, disk.folder(), log).stringForKey("summary"),
              "second notice");
}

TEST(UserDefaultsTest, AChangeThatWouldPassTheSizeBoundIsRefusedAndTheFileStaysReadable) {
    QTemporaryDir folder;
    const std::string path = folder.path().toStdString() + "/" + kIdentifier + ".plist";
    // Exactly at the bound, as this store writes it.
    const auto sized = [](std::size_t padding) {
        return serializePropertyListXml(
            PropertyListValue::Dictionary{{"filler", PropertyListValue(std::string(padding, 'x'))},
                                          {"summary", PropertyListValue("old")}});
    };
    const std::size_t overhead = sized(0).size();
    const std::string atBound = sized(FileUserDefaults::maximumFileSize - overhead);
    ASSERT_EQ(static_cast<std::int64_t>(atBound.size()), FileUserDefaults::maximumFileSize);
    writeAll(path, QByteArray::fromStdString(atBound));
    auto log = std::make_shared<CaptureUnifiedLog>();

    FileUserDefaults defaults(kIdentifier, folder.path().toStdString(), log);
    // A file exactly at the bound is still read.
    EXPECT_EQ(defaults.stringForKey("summary"), "old") << "a file at the bound is read";
    // Both changes would push the file past the bound, so both are refused. Memory keeps the old
    // values, the file is untouched, and each refusal is logged, the first naming the summary key.
    defaults.setString("summary", "a longer summary than before");
    defaults.setBool("added", true);
    EXPECT_EQ(defaults.stringForKey("summary"), "old");
    EXPECT_EQ(defaults.object("added"), std::nullopt);
    ASSERT_EQ(log->entries().size(), 2u);
    EXPECT_NE(log->entries()[0].message.find("Refused the change of preference summary"),
              std::string::npos)
        << log->entries()[0].message;
    EXPECT_EQ(readAll(path).toStdString(), atBound);

    // A change that keeps the file within the bound is still made.
    defaults.setString("summary", "new");
    FileUserDefaults reread(kIdentifier, folder.path().toStdString(), log);
    EXPECT_EQ(reread.stringForKey("summary"), "new");
    // No new log entry, so the file a fresh store reads is still within the bound.
    EXPECT_EQ(log->entries().size(), 2u) << "the file still reads";
}

TEST(UserDefaultsTest, EarlierUnreadableFilesAreKeptAside) {
    QTemporaryDir folder;
    const std::string path = folder.path().toStdString() + "/" + kIdentifier + ".plist";
    // Each pass writes a bad file and lets a store set it aside on its first write. Afterwards the
    // newest kept file has the plain ".unreadable" name and the earlier one has ".unreadable.1".
    for (const QByteArray& bad : {QByteArray("first"), QByteArray("second")}) {
        writeAll(path, bad);
        FileUserDefaults defaults(kIdentifier, folder.path().toStdString(),
                                  std::make_shared<CaptureUnifiedLog>(), kSettledAtOnce);
        defaults.setBool("k", true);
    }
    EXPECT_EQ(readAll(path + ".unreadable"), "second");
    EXPECT_EQ(readAll(path + ".unreadable.1"), "first");
}

TEST(UserDefaultsTest, ALinkToNothingIsKeptAndTheLogSaysWhatHappened) {
    QTemporaryDir folder;
    const std::string base = folder.path().toStdString();
    const std::string path = base + "/" + kIdentifier + ".plist";
    std::filesystem::create_directory(base + "/dotfiles");
    // The plist path is a symbolic link whose target does not exist.
    std::filesystem::create_symlink(base + "/dotfiles/prefs.plist", path);
    auto log = std::make_shared<CaptureUnifiedLog>();

    FileUserDefaults defaults(kIdentifier, base, log);
    defaults.setBool("k", true);
    // One log entry names the missing target. The link stays, the write goes through it to the
    // target, and nothing is set aside, because a missing target is not an unreadable file.
    ASSERT_EQ(log->entries().size(), 1u);
    EXPECT_NE(log->entries()[0].message.find("symbolic link to " + base +
                                             "/dotfiles/prefs.plist, which does not exist"),
              std::string::npos)
        << log->entries()[0].message;
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    EXPECT_TRUE(FileUserDefaults(kIdentifier, base, log).boolForKey("k"));
    EXPECT_FALSE(std::filesystem::exists(path + ".unreadable"));
}

// True when any captured log entry contains the text.
bool logged(const CaptureUnifiedLog& log, const std::string& text) {
    for (const auto& entry : log.entries()) {
        if (entry.message.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// A pipe in its place is no file to read: the store starts empty at once and
// its first write moves the pipe aside.
TEST(UserDefaultsTest, APipeAtThePathIsUnreadableWithoutWaitingAndIsSetAside) {
    QTemporaryDir folder;
    const std::string base = folder.path().toStdString();
    // A named pipe stands at the plist path. Opening a pipe to read can block until a writer
    // appears, so the store is built inside returnsWithin, which has to report true.
    const test::Fifo fifo(base + "/" + kIdentifier + ".plist");
    ASSERT_TRUE(fifo.made());
    auto log = std::make_shared<CaptureUnifiedLog>();
    std::unique_ptr<FileUserDefaults> defaults;
    QThread* const testThread = QThread::currentThread();
    ASSERT_TRUE(fifo.returnsWithin([&] {
        defaults = std::make_unique<FileUserDefaults>(kIdentifier, base, log, kSettledAtOnce);
        // Hands the object to the test thread, so it works there whichever thread ran the lambda.
        defaults->moveToThread(testThread);
    }));
    EXPECT_TRUE(defaults->dictionaryRepresentation().empty());
    EXPECT_TRUE(logged(*log, "not a regular file"));

    defaults->setString("berthkeep.k", "v");
    EXPECT_TRUE(defaults->lastWriteSucceeded());
    // The write renamed the pipe to ".unreadable" and put a regular file at the path.
    EXPECT_TRUE(std::filesystem::is_fifo(fifo.path() + ".unreadable"));
    EXPECT_TRUE(std::filesystem::is_regular_file(fifo.path()));
    EXPECT_EQ(FileUserDefaults(kIdentifier, base, log).stringForKey("berthkeep.k"), "v");
}

// An unreadable file that cannot be set aside yet (its file system is
// read-only, so no new file can go beside it either) keeps the change pending,
// retried like a full disk's, and the file is set aside and replaced once it
// can be.
TEST(UserDefaultsTest, AChangeStaysPendingWhileTheUnreadableFileCannotBeMovedAside) {
    // Used only as a second file system that the test can make read-only; the test skips when it
    // is not tmpfs.
    test::FullFileSystem elsewhere;
    if (!elsewhere.isTmpfs()) {
        GTEST_SKIP() << "no file system of the test's own to make read-only";
    }
    QTemporaryDir folder;
    const std::string base = folder.path().toStdString();
    const std::string target = elsewhere.folder() + "/prefs.plist";
    writeAll(target, "not a plist");
    // The plist path links to a file on the read-only file system, so nothing can be renamed or
    // created beside the target.
    std::filesystem::create_symlink(target, base + "/" + kIdentifier + ".plist");
    ASSERT_TRUE(elsewhere.setReadOnly(true));
    auto log = std::make_shared<CaptureUnifiedLog>();

    FileUserDefaults defaults(kIdentifier, base, log, kSettledAtOnce);
    defaults.setString("berthkeep.summary", "kept");
    EXPECT_FALSE(defaults.lastWriteSucceeded());
    EXPECT_TRUE(logged(*log, "Cannot write preferences file"));
    // The retry fails while the file system is read-only, and the target keeps its bytes.
    EXPECT_FALSE(AtomicFileWriter::retryAllPending()) << "the change must stay pending";
    EXPECT_EQ(readAll(target), "not a plist");

    ASSERT_TRUE(elsewhere.setReadOnly(false));
    // Once the file system is writable, the retry sets the target aside beside it, at target +
    // ".unreadable" and not beside the link, and writes the change.
    EXPECT_TRUE(AtomicFileWriter::retryAllPending());
    EXPECT_EQ(readAll(target + ".unreadable"), "not a plist");
    EXPECT_TRUE(
        logged(*log, "Kept the unreadable preferences file aside as " + target + ".unreadable"));
    EXPECT_EQ(FileUserDefaults(kIdentifier, base, log).stringForKey("berthkeep.summary"), "kept");
}

// Something else at every name an unreadable file could be kept under (a
// folder of the user's at each): the change is saved all the same, and the log says the
// file could not be kept.
TEST(UserDefaultsTest, AChangeIsSavedWhenEveryNameToKeepTheUnreadableFileIsTaken) {
    QTemporaryDir folder;
    const std::string base = folder.path().toStdString();
    const std::string path = base + "/" + kIdentifier + ".plist";
    writeAll(path, "not a plist");
    // Indices 0 to 105 fill 106 names, ".unreadable" and ".unreadable.1" to ".unreadable.105",
    // each with a folder holding a user's file, so every name tried is taken.
    for (int index = 0; index <= 105; ++index) {
        const std::string name =
            path + ".unreadable" + (index == 0 ? "" : "." + std::to_string(index));
        writeAll(name + "/notes", "the user's own");
    }
    auto log = std::make_shared<CaptureUnifiedLog>();

    FileUserDefaults defaults(kIdentifier, base, log, kSettledAtOnce);
    defaults.setString("berthkeep.summary", "kept");
    EXPECT_TRUE(defaults.lastWriteSucceeded());
    // The change is not left pending; it is saved even though the unreadable file could not be
    // kept.
    EXPECT_FALSE(logged(*log, "written again later"));
    EXPECT_TRUE(logged(*log, "Could not keep the unreadable preferences file " + path + " aside"));
    EXPECT_EQ(FileUserDefaults(kIdentifier, base, log).stringForKey("berthkeep.summary"), "kept");
}

// Files that read within the bound but grow past it when written back: an
// unwrapped base64 line (written wrapped) and CDATA full of "<" (written
// escaped). The program's own keys are still written; the original is kept
// whole beside it, and nothing of the program's is forgotten.
TEST(UserDefaultsTest, AFileThatWouldGrowPastTheBoundKeepsItsOriginalAsideAndOwnKeysWritable) {
    // Wraps a foreign value under com.example.other next to one of the program's own keys.
    const auto withExclusions = [](const std::string& foreign) {
        return PropertyListTestInputs::xml(
            "<dict><key>berthkeep.excludedDriveIDs</key><array><string>Backup</string>"
            "</array><key>com.example.other</key>" +
            foreign + "</dict>");
    };
    const std::size_t bound = FileUserDefaults::maximumFileSize;
    const std::string shell = withExclusions("<data></data>");
    // The longest run of base64 that still fits: the room left after the shell and 4 more bytes,
    // rounded down to a multiple of 4, so 9 spare bytes give 8. Written back wrapped, the line
    // breaks push the file past the bound.
    const std::string base64Line((bound - shell.size() - 4) / 4 * 4, 'A');
    // 1,500,000 '<' characters read as CDATA but are each written as an escaped entity, which
    // takes the file far past the bound.
    const std::string cdata = "<string><![CDATA[" + std::string(1'500'000, '<') + "]]></string>";
    for (const auto& [name, contents] :
         {std::pair("unwrapped base64", withExclusions("<data>" + base64Line + "</data>")),
          std::pair("CDATA of <", withExclusions(cdata))}) {
        SCOPED_TRACE(name);
        // Each input is itself within the bound, so it reads.
        ASSERT_LE(contents.size(), bound);
        QTemporaryDir folder;
        const std::string base = folder.path().toStdString();
        const std::string path = base + "/" + kIdentifier + ".plist";
        writeAll(path, QByteArray::fromStdString(contents));
        auto log = std::make_shared<CaptureUnifiedLog>();
        FileUserDefaults defaults(kIdentifier, base, log);
        ASSERT_TRUE(defaults.object("com.example.other").has_value()) << "the file reads";
        QStringList changed;
        QObject::connect(&defaults, &UserDefaults::valueChanged,
                         [&](const QString& key) { changed << key; });

        defaults.setData("berthkeep.pendingSleepFailureNotification",
                         {'{', '"', 'n', '"', ':', '1', '}'});
        EXPECT_TRUE(defaults.lastWriteSucceeded());
        EXPECT_EQ(changed, QStringList{"berthkeep.pendingSleepFailureNotification"});
        // The original is kept byte for byte at ".oversized", while the rewritten file at the path
        // stays within the bound.
        EXPECT_TRUE(readAll(path + ".oversized").toStdString() == contents) << "kept whole";
        EXPECT_LE(readAll(path).size(), static_cast<qsizetype>(bound));
        FileUserDefaults reread(kIdentifier, base, log);
        EXPECT_TRUE(reread.dataForKey("berthkeep.pendingSleepFailureNotification").has_value());
        // The program's own key from the original survives the rewrite.
        EXPECT_EQ(reread.stringArrayForKey("berthkeep.excludedDriveIDs"),
                  std::vector<std::string>{"Backup"});

        // Later changes, a removal among them, are made and said.
        defaults.removeObject("berthkeep.pendingSleepFailureNotification");
        // The removal emits a second signal and reaches the file.
        EXPECT_EQ(changed.size(), 2);
        EXPECT_FALSE(FileUserDefaults(kIdentifier, base, log)
                         .object("berthkeep.pendingSleepFailureNotification")
                         .has_value());
    }
}

// The same file on a full disk: the new one cannot be written, so the old one
// stays at its path, whole, and the next start still reads every preference.
// Once there is room, the retry keeps it aside as before.
TEST(UserDefaultsTest, AFileThatWouldGrowStaysAtItsPathWhileTheNewOneCannotBeWritten) {
    test::FullFileSystem disk(8);
    const std::string contents = PropertyListTestInputs::xml(
        "<dict><key>berthkeep.excludedDriveIDs</key><array><string>Backup</string></array>"
        "<key>com.example.other</key><string><![CDATA[" +
        std::string(1'200'000, '<') + "]]></string></dict>");
    const std::string path = disk.folder() + "/" + kIdentifier + ".plist";
    writeAll(path, QByteArray::fromStdString(contents));
    auto log = std::make_shared<CaptureUnifiedLog>();
    FileUserDefaults defaults(kIdentifier, disk.folder(), log);
    disk.fill();

    defaults.setString("berthkeep.summary", "after the sleep");
    EXPECT_FALSE(defaults.lastWriteSucceeded());
    // The failed write leaves the old file at its path; nothing is set aside until a new file can
    // replace it.
    EXPECT_TRUE(readAll(path).toStdString() == contents) << "the old file stays whole";
    EXPECT_FALSE(std::filesystem::exists(path + ".oversized"));
    EXPECT_FALSE(logged(*log, "preferences file aside"));
    EXPECT_EQ(FileUserDefaults(kIdentifier, disk.folder(), log)
                  .stringArrayForKey("berthkeep.excludedDriveIDs"),
              std::vector<std::string>{"Backup"});

    disk.makeRoom();
    // With room, the retry keeps the original as ".oversized", logs that, and writes the new file
    // with both the old key and the new one.
    EXPECT_TRUE(AtomicFileWriter::retryAllPending());
    EXPECT_TRUE(readAll(path + ".oversized").toStdString() == contents) << "kept whole";
    EXPECT_TRUE(logged(*log, "Kept the preferences file aside as " + path + ".oversized"));
    const FileUserDefaults reread(kIdentifier, disk.folder(), log);
    EXPECT_EQ(reread.stringArrayForKey("berthkeep.excludedDriveIDs"),
              std::vector<std::string>{"Backup"});
    EXPECT_EQ(reread.stringForKey("berthkeep.summary"), "after the sleep");
}

// A removal that the same file makes grow past the bound is written too.
TEST(UserDefaultsTest, ARemovalFromAFileThatWouldGrowIsWrittenAndSaid) {
    const std::size_t bound = FileUserDefaults::maximumFileSize;
    const std::string shell =
        PropertyListTestInputs::xml("<dict><key>berthkeep.summary</key><string>s</string>"
                                    "<key>com.example.other</key><data></data></dict>");
    const std::string contents = PropertyListTestInputs::xml(
        "<dict><key>berthkeep.summary</key><string>s</string><key>com.example.other</key>"
        "<data>" +
        std::string((bound - shell.size() - 4) / 4 * 4, 'A') + "</data></dict>");
    QTemporaryDir folder;
    const std::string base = folder.path().toStdString();
    writeAll(base + "/" + kIdentifier + ".plist", QByteArray::fromStdString(contents));
    auto log = std::make_shared<CaptureUnifiedLog>();
    FileUserDefaults defaults(kIdentifier, base, log);
    QStringList changed;
    QObject::connect(&defaults, &UserDefaults::valueChanged,
                     [&](const QString& key) { changed << key; });

    // The removal is signalled and written even though the rewritten file would grow, the original
    // being kept aside as before.
    defaults.removeObject("berthkeep.summary");
    EXPECT_EQ(changed, QStringList{"berthkeep.summary"});
    EXPECT_FALSE(FileUserDefaults(kIdentifier, base, log).object("berthkeep.summary").has_value());
}

// A file another put at the path under a running store (its folder restored
// or linked elsewhere, or there only now) is read before anything is written
// over it: the changes a write has not yet kept stay on top, those it kept
// went with the file replaced, and a failed write retried meanwhile does not
// land over it. The store's own writes read nothing again.
TEST(UserDefaultsTest, AFilePutInPlaceIsReadBeforeAnythingIsWrittenOverIt) {
    QTemporaryDir home;
    const std::string folder = home.filePath("prefs").toStdString();
    const std::string vault = home.filePath("vault").toStdString();
    // A separate store writes a file in the given folder, standing for a file another program put
    // there.
    const auto putInPlace = [](const std::string& where) {
        FileUserDefaults theirs(kIdentifier, where);
        theirs.setStringArray("berthkeep.excluded", {"stick"});
        theirs.setString("berthkeep.kept", "theirs");
    };
    // The first pass replaces the folder after the store's writes succeeded. The second links the
    // folder to a vault that is missing at first, so the writes fail and stay pending until the
    // vault appears.
    for (const bool away : {false, true}) {
        SCOPED_TRACE(away ? "a vault unlocked" : "a saved folder restored");
        std::filesystem::remove_all(folder);
        std::filesystem::remove_all(vault);
        if (away) {
            std::filesystem::create_directory_symlink(vault, folder);
        }
        auto log = std::make_shared<CaptureUnifiedLog>();
        FileUserDefaults defaults(kIdentifier, folder, log);
        int reloads = 0;
        QObject::connect(&defaults, &UserDefaults::reloaded, [&reloads] { ++reloads; });
        defaults.setString("berthkeep.kept", "mine");
        defaults.setString("berthkeep.summary", "mine");
        // Writes fail only when the folder is a link to a missing vault.
        EXPECT_EQ(defaults.lastWriteSucceeded(), !away);
        // After the store's own writes there is nothing new to read, so no reload is signalled.
        defaults.reloadIfReplaced();
        EXPECT_EQ(reloads, 0);

        if (away) {
            putInPlace(vault);
            // The pending retry must not land on the file just put in place, which still holds
            // "theirs".
            EXPECT_FALSE(AtomicFileWriter::retryAllPending());
            EXPECT_EQ(FileUserDefaults(kIdentifier, vault).stringForKey("berthkeep.kept"),
                      "theirs");
            defaults.reloadIfReplaced();
        } else {
            std::filesystem::remove_all(folder);
            putInPlace(folder);
            // The next change reads the replaced file first; the earlier changes, already written,
            // went with the replaced file, and only "newer" is laid on top.
            defaults.setString("berthkeep.summary", "newer");
        }
        EXPECT_EQ(reloads, 1);
        EXPECT_TRUE(logged(*log, "was put in place while the program ran"));
        EXPECT_EQ(defaults.stringArrayForKey("berthkeep.excluded"),
                  std::vector<std::string>{"stick"});
        const FileUserDefaults kept(kIdentifier, folder);
        EXPECT_EQ(kept.stringArrayForKey("berthkeep.excluded"), std::vector<std::string>{"stick"});
        // When the earlier changes were still pending they are laid over the file read; when they
        // had been written they are lost with the file replaced.
        EXPECT_EQ(kept.stringForKey("berthkeep.kept"), away ? "mine" : "theirs");
        EXPECT_EQ(kept.stringForKey("berthkeep.summary"), away ? "mine" : "newer");
    }

    // A copy still arriving (made, its bytes not yet written) is not written
    // over while a change waits: it is read once its bytes are there.
    std::filesystem::remove_all(folder);
    std::filesystem::remove_all(vault);
    std::filesystem::create_directory_symlink(vault, folder);
    FileUserDefaults defaults(kIdentifier, folder);
    defaults.setString("berthkeep.kept", "mine");
    const std::string scratch = home.filePath("scratch").toStdString();
    putInPlace(scratch);
    QFile theirs(QString::fromStdString(scratch + "/" + kIdentifier + ".plist"));
    ASSERT_TRUE(theirs.open(QIODevice::ReadOnly));
    const QByteArray bytes = theirs.readAll();
    std::filesystem::create_directory(vault);
    QFile arriving(QString::fromStdString(vault + "/" + kIdentifier + ".plist"));
    // NewOnly creates an empty file, so the store's check meets a file that exists but holds no
    // bytes yet.
    ASSERT_TRUE(arriving.open(QIODevice::WriteOnly | QIODevice::NewOnly));
    defaults.reloadIfReplaced();
    ASSERT_EQ(arriving.write(bytes), bytes.size());
    arriving.close();
    defaults.reloadIfReplaced();
    const FileUserDefaults kept(kIdentifier, folder);
    EXPECT_EQ(kept.stringArrayForKey("berthkeep.excluded"), std::vector<std::string>{"stick"});
    // Once the bytes are there, the file is read and the pending change is laid on top of it.
    EXPECT_EQ(kept.stringForKey("berthkeep.kept"), "mine");
}

// The bytes of a settings file another wrote, which excludes "stick".
QByteArray fileExcludingTheStick(const QTemporaryDir& home) {
    // Writes the file in a "theirs" subfolder and returns its bytes.
    FileUserDefaults theirs(kIdentifier, home.filePath("theirs").toStdString());
    theirs.setStringArray("berthkeep.excluded", {"stick"});
    return readAll(theirs.filePath());
}

// A slow writer (a sync client, a copy) truncates the file and writes it over
// seconds. A change meanwhile, a waiting write's retry, or a start that meets
// the half file neither writes over it nor sets it aside: the change lands on
// top of the whole file once that reads. A file that stays unreadable is
// damaged: set aside once it has not changed for the delay given.
TEST(UserDefaultsTest, AFileStillBeingWrittenIsNeitherWrittenOverNorSetAside) {
    QTemporaryDir home;
    const std::string folder = home.path().toStdString();
    const std::string path = folder + "/" + kIdentifier + ".plist";
    const QByteArray whole = fileExcludingTheStick(home);
    const QByteArray half = whole.left(whole.size() / 2);
    for (const bool atStart : {false, true}) {
        SCOPED_TRACE(atStart ? "met at the start" : "met by a change");
        std::filesystem::remove(path);
        std::unique_ptr<FileUserDefaults> defaults;
        if (!atStart) {
            defaults = std::make_unique<FileUserDefaults>(kIdentifier, folder);
            defaults->setString("berthkeep.kept", "old");
        }
        QFile writer(QString::fromStdString(path));
        // Truncates the file and writes half of it, keeping the writer open like a copy still in
        // progress.
        ASSERT_TRUE(writer.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(writer.write(half), half.size());
        ASSERT_TRUE(writer.flush());
        if (atStart) {
            defaults = std::make_unique<FileUserDefaults>(kIdentifier, folder);
        }
        defaults->setString("berthkeep.kept", "mine");
        // Neither the retry nor a reload writes over the half file or sets it aside; the change
        // stays pending.
        EXPECT_FALSE(AtomicFileWriter::retryAllPending());
        defaults->reloadIfReplaced();
        EXPECT_EQ(readAll(path), half);
        EXPECT_FALSE(std::filesystem::exists(path + ".unreadable"));

        // After the rest is written, the reload reads the whole file and the pending change is
        // written on top of it.
        ASSERT_EQ(writer.write(whole.mid(half.size())), whole.size() - half.size());
        writer.close();
        defaults->reloadIfReplaced();
        EXPECT_TRUE(defaults->lastWriteSucceeded());
        const FileUserDefaults kept(kIdentifier, folder);
        EXPECT_EQ(kept.stringArrayForKey("berthkeep.excluded"), std::vector<std::string>{"stick"});
        EXPECT_EQ(kept.stringForKey("berthkeep.kept"), "mine");
        EXPECT_FALSE(std::filesystem::exists(path + ".unreadable"));
    }

    writeAll(path, "<plist><dict><key>damaged");
    auto log = std::make_shared<CaptureUnifiedLog>();
    // A 200 ms settle delay: an unreadable file counts as damaged only once it has stayed
    // unchanged that long.
    FileUserDefaults defaults(kIdentifier, folder, log, std::chrono::milliseconds(200));
    defaults.setString("berthkeep.kept", "mine");
    EXPECT_EQ(readAll(path), "<plist><dict><key>damaged");
    EXPECT_FALSE(logged(*log, "written again later"));
    // 250 ms passes the 200 ms delay, so the next check sets the file aside and writes the pending
    // change.
    QThread::msleep(250);
    defaults.reloadIfReplaced();
    EXPECT_EQ(readAll(path + ".unreadable"), "<plist><dict><key>damaged");
    EXPECT_EQ(FileUserDefaults(kIdentifier, folder).stringForKey("berthkeep.kept"), "mine");
}

// A rewrite in place (cat >, cp over the file) leaves it empty or half
// written for a moment, and a look then is no error. The wait is said once a
// write of the store's own waits on such a file, and a file that stays
// unreadable is said to be.
TEST(UserDefaultsTest, AFileEmptyOrHalfWrittenForAMomentIsNoError) {
    QTemporaryDir home;
    const std::string folder = home.path().toStdString();
    const std::string path = folder + "/" + kIdentifier + ".plist";
    const QByteArray whole = fileExcludingTheStick(home);
    auto log = std::make_shared<CaptureUnifiedLog>();
    // Counts the captured log entries that contain the text.
    const auto said = [&log](const std::string& text) {
        const auto entries = log->entries();
        return std::count_if(entries.begin(), entries.end(), [&text](const UnifiedLogEntry& entry) {
            return entry.message.find(text) != std::string::npos;
        });
    };
    FileUserDefaults defaults(kIdentifier, folder, log, std::chrono::milliseconds(200));
    defaults.setString("berthkeep.kept", "mine");
    // An empty file, then a half file, each replaced by the whole file, so every look at the
    // partial state must log no error.
    for (const QByteArray& moment : {QByteArray(), whole.left(whole.size() / 2)}) {
        writeAll(path, moment);
        defaults.reloadIfReplaced();
        writeAll(path, whole);
        defaults.reloadIfReplaced();
    }
    EXPECT_EQ(defaults.stringArrayForKey("berthkeep.excluded"), std::vector<std::string>{"stick"});
    for (const auto& entry : log->entries()) {
        EXPECT_NE(entry.type, UnifiedLogType::error) << entry.message;
    }

    // Ten bytes cannot be read; both changes wait on the file, and the wait is logged once, not
    // once for each change.
    writeAll(path, whole.left(10));
    defaults.setString("berthkeep.kept", "waits");
    defaults.setString("berthkeep.kept", "waits on");
    EXPECT_EQ(said("cannot be read yet"), 1);
    EXPECT_EQ(readAll(path), whole.left(10));
    writeAll(path, whole);
    defaults.reloadIfReplaced();
    // The last change made while waiting is the one written once the file is whole.
    EXPECT_EQ(FileUserDefaults(kIdentifier, folder).stringForKey("berthkeep.kept"), "waits on");

    writeAll(path, "<plist><dict><key>damaged");
    defaults.reloadIfReplaced();
    // Before the 200 ms delay passes, the damaged file is not yet reported.
    EXPECT_EQ(said("is unreadable"), 0);
    QThread::msleep(250);
    defaults.reloadIfReplaced();
    EXPECT_EQ(said("is unreadable"), 1);
    // After the delay it is reported once, and the earlier wait message is not repeated.
    EXPECT_EQ(said("cannot be read yet"), 1);
}

// Where a volume keeps times to the second, a rewrite in place of the same
// size within the second of the store's own save looks like the file saved:
// its bytes tell it apart.
TEST(UserDefaultsTest, ASameSizeRewriteIsReadWhereTimesCannotTellItApart) {
    QTemporaryDir home;
    test::FileCallInterposer calls;
    // Coarse times stop file times from telling the rewrite apart from the store's own save.
    calls.coarseTimes();
    FileUserDefaults defaults(kIdentifier, home.path().toStdString());
    defaults.setStringArray("berthkeep.excluded", {"alpha"});
    QByteArray theirs = readAll(defaults.filePath());
    // "alpha" and "bravo" have the same length, so size matches too and only the bytes differ.
    writeAll(defaults.filePath(), theirs.replace("alpha", "bravo"));
    defaults.reloadIfReplaced();
    EXPECT_EQ(defaults.stringArrayForKey("berthkeep.excluded"), std::vector<std::string>{"bravo"});
}

// A change switched back while its writes fail (the preferences' folder
// away) leaves nothing of the store's to save, but the bytes of its last
// write wait. Once a file is read in its place (a vault unlocked), those
// bytes are stale: no retry writes them over the file read.
TEST(UserDefaultsTest, BytesAFailedWriteLeftAreDroppedOnceAFileReadLeavesNothingToSave) {
    QTemporaryDir home;
    const std::string folder = home.filePath("prefs").toStdString();
    const std::string vault = home.filePath("vault").toStdString();
    std::filesystem::create_directory_symlink(vault, folder);
    FileUserDefaults defaults(kIdentifier, folder);
    // Adding and then removing "stick" leaves nothing changed, while the bytes of the failed write
    // stay pending.
    defaults.setMember("berthkeep.excluded", "stick", true);
    defaults.setMember("berthkeep.excluded", "stick", false);
    EXPECT_FALSE(defaults.lastWriteSucceeded());
    {
        FileUserDefaults theirs(kIdentifier, vault);
        theirs.setStringArray("berthkeep.excluded", {"other"});
    }
    defaults.reloadIfReplaced();
    // The retry succeeds without writing anything, so the file another store wrote keeps "other".
    EXPECT_TRUE(AtomicFileWriter::retryAllPending());
    EXPECT_EQ(FileUserDefaults(kIdentifier, folder).stringArrayForKey("berthkeep.excluded"),
              std::vector<std::string>{"other"});
}

TEST(UserDefaultsTest, ReadersConvertLikeThePlatform) {
    struct Case {
        PropertyListValue value;
        bool boolean;
        std::int64_t integer;
        double real;
    };
    // Each case gives a stored value and what the bool, integer and double readers return. 0.5
    // becomes integer 0 but bool true; "YES" and "true" read true yet integer 0; "  12" reads 12
    // past its leading spaces; "no", "0", the empty string and data read false.
    const std::vector<Case> cases = {
        {PropertyListValue(true), true, 1, 1},
        {PropertyListValue(false), false, 0, 0},
        {PropertyListValue(3), true, 3, 3},
        {PropertyListValue(0.5), true, 0, 0.5},
        {PropertyListValue("YES"), true, 0, 0},
        {PropertyListValue("true"), true, 0, 0},
        {PropertyListValue("  12"), true, 12, 12},
        {PropertyListValue("no"), false, 0, 0},
        {PropertyListValue("0"), false, 0, 0},
        {PropertyListValue(""), false, 0, 0},
        {PropertyListValue(PropertyListValue::Data{1}), false, 0, 0},
    };
    for (const auto& testCase : cases) {
        InMemoryUserDefaults defaults({{"k", testCase.value}});
        EXPECT_EQ(defaults.boolForKey("k"), testCase.boolean);
        EXPECT_EQ(defaults.integerForKey("k"), testCase.integer);
        EXPECT_DOUBLE_EQ(defaults.doubleForKey("k"), testCase.real);
    }
    // A missing key reads false, 0 and no string.
    InMemoryUserDefaults empty;
    EXPECT_FALSE(empty.boolForKey("missing"));
    EXPECT_EQ(empty.integerForKey("missing"), 0);
    EXPECT_EQ(empty.stringForKey("missing"), std::nullopt);
}

TEST(UserDefaultsTest, TypedReadersGiveNothingForOtherTypes) {
    // An array mixing a string and an integer is not a string array, and an integer is never read
    // as a string, data or dictionary.
    InMemoryUserDefaults defaults({{"n", PropertyListValue(5LL)},
                                   {"mixed", PropertyListValue(PropertyListValue::Array{"a", 1})}});
    EXPECT_EQ(defaults.stringForKey("n"), std::nullopt);
    EXPECT_EQ(defaults.dataForKey("n"), std::nullopt);
    EXPECT_EQ(defaults.dictionaryForKey("n"), std::nullopt);
    EXPECT_EQ(defaults.stringArrayForKey("mixed"), std::nullopt);
}

TEST(UserDefaultsTest, StandardInstanceCanBeReplaced) {
    auto memory = std::make_shared<InMemoryUserDefaults>();
    UserDefaults::setStandard(memory);
    EXPECT_EQ(UserDefaults::standard(), memory);
    // Resets the standard instance, so later tests do not see this in-memory store.
    UserDefaults::setStandard(nullptr);
}

} // namespace
} // namespace berthkeep

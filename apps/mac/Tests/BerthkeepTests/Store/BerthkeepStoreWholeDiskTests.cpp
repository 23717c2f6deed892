#include "Berthkeep/Store/BerthkeepStore.hpp"

#include <gtest/gtest.h>

#include "SleepFixture.hpp"
#include "platform/SimulatedMachine/SimulatedDrivePresets.hpp"
#include "platform/SimulatedMachine/SimulatedMachineActions.hpp"
#include "platform/SimulatedMachine/SimulatedWakeEnumeration.hpp"

// An eject in device mode takes the whole disk, with every volume on it. No
// volume is left behind by it: not one still in its mount, not one whose mount
// ended while the sleep's other ejects ran.
namespace berthkeep {
namespace {

using namespace std::chrono_literals;
using storetest::SleepFixture;

// The simulated machine's disks, kept in memory and changed by its own disk
// tool actions, read as the inventory: an eject parks the whole physical disk
// with every volume on it, a mount of a volume whose disk is parked fails, and a
// wake brings parked disks back unmounted. Each command takes its time on the
// manual clock.
class SimulatedDisks final : public ContextualDriveInventoryProviding,
                             public DriveEjecting,
                             public DriveRemounting {
public:
    explicit SimulatedDisks(std::shared_ptr<Clock> clock)
        : m_clock(std::move(clock)) {
        world.createMountDirectories = false;
    }

    std::vector<DetectedDrive> snapshot(const std::set<std::string>& excludedDriveIDs,
                                        const DriveInventoryAuditContext&) override {
        return drives(excludedDriveIDs);
    }
    std::vector<DetectedDrive> snapshot(const std::set<std::string>& excludedDriveIDs,
                                        bool) override {
        return drives(excludedDriveIDs);
    }

    QCoro::Task<void> eject(DetectedDrive drive, DriveEjectMode mode,
                            std::shared_ptr<CancelToken> token) override {
        const auto delay = ejectDelays.find(drive.name());
        if (delay != ejectDelays.end() && !co_await m_clock->sleep(delay->second, token)) {
            throw CancellationError();
        }
        const bool whole = mode == DriveEjectMode::device;
        const std::string device =
            whole ? drive.ejectTargetBSDName().value_or(*drive.bsdName()) : *drive.bsdName();
        check(whole ? ejectDisk(world, device) : unmountVolume(world, device));
    }
    QCoro::Task<void> mount(RemountTarget target, std::shared_ptr<CancelToken>) override {
        mounts.push_back(target.driveName);
        // Taken in full: the tool finishes a mount even when cancelled.
        const auto delay = mountDelays.find(target.driveName);
        if (delay != mountDelays.end()) {
            co_await m_clock->sleep(delay->second);
        }
        check(mountVolume(world, target.bsdName));
    }
    QCoro::Task<void> mountDisk(RemountGroup group, std::shared_ptr<CancelToken>) override {
        for (const RemountTarget& target : group.targets) {
            mounts.push_back(target.driveName);
        }
        check(mountWholeDisk(world, group.bsdName));
        co_return;
    }

    // The bus enumerated again, as at a wake.
    void wake() { bringBackParkedDisks(world); }

    bool isMounted(const std::string& volumeName) const {
        for (const SimulatedDisk& disk : world.disks) {
            for (const SimulatedVolume& volume : disk.volumes) {
                if (volume.volumeName == volumeName) {
                    return volume.mounted;
                }
            }
        }
        return false;
    }

    SimulatedWorld world;
    // By volume name.
    std::map<std::string, Clock::Duration> ejectDelays;
    std::map<std::string, Clock::Duration> mountDelays;
    std::vector<std::string> mounts;

private:
    static void check(const SimulatedCommandResult& result) {
        if (result.exitStatus != 0) {
            throw std::runtime_error(result.standardError);
        }
    }
    // Every browsable volume of an attached disk, grouped by its physical disk.
    std::vector<DetectedDrive> drives(const std::set<std::string>& excludedDriveIDs) const {
        std::vector<DetectedDrive> listed;
        for (const SimulatedDisk& disk : world.disks) {
            const std::string physical = world.physicalDiskOf(disk)->bsdName;
            for (const SimulatedVolume& volume : disk.volumes) {
                if (!volume.volumeName || !volume.volumeUUID || !volume.mountable ||
                    volume.hidden) {
                    continue;
                }
                std::optional<QUrl> mountURL;
                if (volume.mounted && volume.mountPath) {
                    mountURL = QUrl::fromLocalFile(QString::fromStdString(*volume.mountPath + "/"));
                }
                DriveIdentity identity;
                identity.volumeUUID = volume.volumeUUID;
                const std::string& id = *volume.volumeUUID;
                listed.emplace_back(id, *volume.volumeName, mountURL,
                                    excludedDriveIDs.contains(id) ? DetectedDrive::Scope::excluded
                                                                  : DetectedDrive::Scope::managed,
                                    true, volume.bsdName, physical, physical, true, identity);
            }
        }
        return listed;
    }

    std::shared_ptr<Clock> m_clock;
};

// A stick, up, and a disk of two volumes, Backup and Archive, both down: the
// fixture's store runs over them. Returns the disk.
std::string stickAndDiskOfTwoVolumes(SleepFixture& fixture,
                                     const std::shared_ptr<SimulatedDisks>& disks) {
    attachPreset(disks->world, SimulatedDrivePreset::usbStick, std::string("Stick"));
    const std::string disk = attachPreset(disks->world, SimulatedDrivePreset::apfsDisk);
    for (SimulatedDisk& each : disks->world.disks) {
        if (disks->world.physicalDiskOf(each)->bsdName == disk) {
            for (SimulatedVolume& volume : each.volumes) {
                markVolumeUnmounted(volume);
            }
        }
    }
    fixture.customInventory = disks;
    fixture.customEjector = disks;
    fixture.remounter = disks;
    fixture.defaults->setBool(AppPreferencesStore::Keys::notificationsEnabled, false);
    return disk;
}

// The user's Mount All of the disk: Backup mounts at once, Archive's mount runs.
void mountAllAndWaitForArchive(SleepFixture& fixture, const SimulatedDisks& disks,
                               BerthkeepStore& store, const std::string& disk) {
    ASSERT_EQ(store.detectedDrives().size(), 3u);
    ASSERT_EQ(store.mountedManagedDriveIDs().size(), 1u);
    store.perform(DriveGroupActionKind::mountAll, disk);
    fixture.pass(1100ms);
    ASSERT_TRUE(disks.isMounted("Backup"));
    ASSERT_EQ(store.mountingDriveIDs().size(), 1u) << "Archive's mount runs";
}

// With the three drives queued, the bus enumerates again and the wake's
// remount runs: the stick, Backup and Archive come back, and nothing stays
// queued.
void wakeAndExpectTheThreeBack(SleepFixture& fixture, SimulatedDisks& disks,
                               BerthkeepStore& store) {
    EXPECT_EQ(fixture.queuedIDs(store).size(), 3u);
    disks.wake();
    store.beginWakeRemount();
    fixture.pass(30s);
    for (const char* volume : {"Stick", "Backup", "Archive"}) {
        EXPECT_TRUE(disks.isMounted(volume)) << volume;
    }
    EXPECT_TRUE(fixture.queuedIDs(store).empty());
}

// A stick, up, and a disk of two volumes, Backup and Archive, both down. The
// user's Mount All mounts Backup at once and Archive in 7.3 s; 1.1 s later a
// will-sleep comes or the user clicks Eject & Sleep. The stick's eject takes
// 8.6 s, so Archive's mount ends while it runs, or no time, so the disk's turn
// comes while Archive is still in its mount. The disk is ejected with both
// volumes up, and after the wake all three come back.
TEST(BerthkeepStoreWholeDisk, EveryVolumeASleepTakesDownComesBackAfterTheWake) {
    struct Case {
        const char* name;
        bool ejectAndSleep;
        Clock::Duration stickEject;
    };
    for (const Case& test : {Case{"the system's sleep, slow stick", false, 8600ms},
                             Case{"the system's sleep, disk at once", false, 0ms},
                             Case{"Eject & Sleep, slow stick", true, 8600ms},
                             Case{"Eject & Sleep, disk at once", true, 0ms}}) {
        SCOPED_TRACE(test.name);
        SleepFixture fixture;
        const auto disks = std::make_shared<SimulatedDisks>(fixture.clock);
        const std::string disk = stickAndDiskOfTwoVolumes(fixture, disks);
        disks->ejectDelays = {{"Stick", test.stickEject}};
        disks->mountDelays = {{"Archive", 7300ms}};
        auto store = fixture.start();
        ASSERT_NO_FATAL_FAILURE(mountAllAndWaitForArchive(fixture, *disks, *store, disk));
        if (test.ejectAndSleep) {
            store->perform(MenubarUtilityAction::Kind::ejectAndSleep);
        } else {
            store->handleSystemPowerWillSleep([] {});
        }
        fixture.pass(20s);

        EXPECT_TRUE(disks->world.findDisk(disk) == nullptr) << "the disk was ejected";
        EXPECT_TRUE(fixture.sink->named("drive.mount.failed").empty())
            << "Archive's mount ended before its disk went";
        if (test.ejectAndSleep) {
            ASSERT_EQ(fixture.sleepRequester->requests, 1);
            store->handleSystemPowerWillSleep([] {});
            fixture.pass(1s);
        } else {
            EXPECT_EQ(fixture.acknowledgedReasons(), std::vector<std::string>{"trigger_finished"});
        }
        wakeAndExpectTheThreeBack(fixture, *disks, *store);
    }
}

// As above, but Archive's mount ends just after the 25 s hold is cut, or long
// after it: the stick goes down at once, and the disk, which waited for
// Archive, slept with both volumes up; nothing goes down after the cut.
TEST(BerthkeepStoreWholeDisk, ADiskThatWaitedForAMountAtTheCutSleepsMounted) {
    for (const Clock::Duration pastTheCut :
         {Clock::Duration(30ms), Clock::Duration(80ms), Clock::Duration(130ms),
          Clock::Duration(180ms), Clock::Duration(230ms), Clock::Duration(5s)}) {
        SCOPED_TRACE(std::chrono::duration_cast<std::chrono::milliseconds>(pastTheCut).count());
        SleepFixture fixture;
        const auto disks = std::make_shared<SimulatedDisks>(fixture.clock);
        const std::string disk = stickAndDiskOfTwoVolumes(fixture, disks);
        // From the Mount All: the will-sleep comes 1.1 s later, the cut 25 s after it.
        disks->mountDelays = {{"Archive", 1100ms + 25s + pastTheCut}};
        // The attempt's waits are then out of step with the cut.
        disks->ejectDelays = {{"Stick", 130ms}};
        auto store = fixture.start();
        ASSERT_NO_FATAL_FAILURE(mountAllAndWaitForArchive(fixture, *disks, *store, disk));
        store->handleSystemPowerWillSleep([] {});
        fixture.pass(24500ms);
        // Fine steps around the cut: each wait of the sleep's attempt gets its turn.
        fixture.pass(1s, 10ms);
        fixture.pass(15s);

        EXPECT_EQ(fixture.acknowledgedReasons(), std::vector<std::string>{"timeout"});
        EXPECT_FALSE(disks->isMounted("Stick"));
        EXPECT_TRUE(disks->isMounted("Backup"));
        EXPECT_TRUE(disks->isMounted("Archive"));
        EXPECT_EQ(storetest::noticeCount(*store), 2);
    }
}

// Adds Vault, down, to the disk's container beside Backup and Archive.
void addVault(SimulatedWorld& world, const std::string& disk) {
    for (SimulatedDisk& each : world.disks) {
        if (each.isAPFSContainer() && world.physicalDiskOf(each)->bsdName == disk) {
            SimulatedVolume vault = each.volumes.front();
            vault.bsdName = each.bsdName + "s3";
            vault.volumeName = "Vault";
            vault.volumeUUID = "5A17D0C4-0000-4000-8000-000000000003";
            markVolumeUnmounted(vault);
            each.volumes.push_back(vault);
        }
    }
}

const DetectedDrive* named(const BerthkeepStore& store, const std::string& name) {
    const auto& drives = store.detectedDrives();
    const auto found = std::find_if(drives.begin(), drives.end(),
                                    [&name](const DetectedDrive& d) { return d.name() == name; });
    return found == drives.end() ? nullptr : &*found;
}

// A stick and a disk of three volumes. Vault is down when the sleep comes: the
// user unmounted it from a terminal, or never mounted it while Archive's card
// Mount (7.3 s) still runs. The sleep takes the disk down with Backup and
// Archive; the wake brings back those two and the stick, and leaves Vault down.
TEST(BerthkeepStoreWholeDisk, TheWakeMountsNoVolumeTheSleepDidNotTakeDown) {
    for (const bool vaultUnmountedByHand : {true, false}) {
        SCOPED_TRACE(vaultUnmountedByHand ? "Vault unmounted by hand" : "Vault never mounted");
        SleepFixture fixture;
        const auto disks = std::make_shared<SimulatedDisks>(fixture.clock);
        const std::string disk = stickAndDiskOfTwoVolumes(fixture, disks);
        addVault(disks->world, disk);
        auto store = fixture.start();
        ASSERT_EQ(store->detectedDrives().size(), 4u);
        // As a terminal's diskutil would.
        const auto mountByHand = [&](const std::string& name, bool mounted) {
            const std::string bsdName = *named(*store, name)->bsdName();
            mounted ? mountVolume(disks->world, bsdName) : unmountVolume(disks->world, bsdName);
            store->refreshInventory();
            fixture.pass(100ms);
        };
        mountByHand("Backup", true);
        if (vaultUnmountedByHand) {
            mountByHand("Archive", true);
            mountByHand("Vault", true);
            mountByHand("Vault", false);
        } else {
            const std::string archive = named(*store, "Archive")->id();
            disks->mountDelays = {{"Archive", 7300ms}};
            store->perform(DriveAction::Kind::mount, archive);
            fixture.pass(1100ms);
            ASSERT_EQ(store->mountingDriveIDs(), std::set<std::string>{archive});
        }
        ASSERT_FALSE(disks->isMounted("Vault"));
        store->handleSystemPowerWillSleep([] {});
        fixture.pass(20s);
        ASSERT_TRUE(disks->world.findDisk(disk) == nullptr) << "the disk was ejected";
        wakeAndExpectTheThreeBack(fixture, *disks, *store);
        EXPECT_FALSE(disks->isMounted("Vault")) << "as the user left it";
        const auto finished = fixture.sink->named("sleep.wake.remount.finished");
        ASSERT_EQ(finished.size(), 1u);
        EXPECT_EQ(finished.front().metadata.at("succeeded_count"), "3");
    }
}

} // namespace
} // namespace berthkeep

/*
 * Works out which drives a sleep-time eject took down and queues them to come back at wake.
 * mergedAttemptSuccessTargets combines the attempt's successful targets with any target that is
 * still listed but unmounted. preserveCompletedSleepEjectTargetsForWakeRemount turns those drives
 * into remount targets and merges them into the wake queue. When the user acts on a drive,
 * speakForEject either holds it for the next wake or has forgetWakeRemount drop it from the queue.
 * sanitizedWakeRemountTargets narrows a whole-disk remount to a single volume when remounting the
 * whole disk would bring up a volume that should stay down.
 */
#include "Berthkeep/Store/BerthkeepStore.hpp"

#include <algorithm>

namespace berthkeep {

// Gives false for a drive missing from the detected list, so a pulled drive never counts as
// unmounted.
bool BerthkeepStore::isListedUnmounted(const std::string& driveID) const {
    return !drives({driveID}).empty() && !isCurrentlyMounted(driveID);
}

std::vector<DetectedDrive> BerthkeepStore::mergedAttemptSuccessTargets() const {
    // The result starts from the drives the attempt counted as ejected. Each target now listed and
    // unmounted either replaces the entry with the same id or is appended, so every id appears
    // once.
    std::vector<DetectedDrive> merged = m_ejectAttempt.successfulTargets();
    for (const DetectedDrive& drive : m_ejectAttempt.targets()) {
        // One no longer listed was pulled out, not taken down.
        if (!isListedUnmounted(drive.id())) {
            continue;
        }
        const auto known =
            std::find_if(merged.begin(), merged.end(),
                         [&drive](const DetectedDrive& other) { return other.id() == drive.id(); });
        if (known == merged.end()) {
            merged.push_back(drive);
        } else {
            *known = drive;
        }
    }
    return merged;
}

void BerthkeepStore::preserveCompletedSleepEjectTargetsForWakeRemount() {
    // With nothing taken down, the queue is left untouched and begun() is never passed on.
    const std::vector<DetectedDrive> drives = mergedAttemptSuccessTargets();
    if (drives.empty()) {
        return;
    }
    std::vector<RemountTarget> targets;
    for (const DetectedDrive& drive : drives) {
        // Grouped remount is allowed or refused per the drive's group id. A drive for which
        // wakeRemountTarget returns nothing is simply left out.
        if (auto target = wakeRemountTarget(drive, allowsGroupedWakeRemount(driveGroupID(drive)))) {
            targets.push_back(std::move(*target));
        }
    }
    // The attempt's begun() value travels with the merge, tying these entries to this attempt.
    wakeRemountQueue().merge(targets, m_ejectAttempt.begun());
}

bool BerthkeepStore::isTargetMounted(const RemountTarget& target) const {
    // A target with no matching detected drive counts as not mounted.
    const DetectedDrive* drive = WakeRemountQueue::findDrive(target, m_detectedDrives);
    return drive && drive->isMounted();
}

void BerthkeepStore::forgetWakeRemount(const std::vector<DetectedDrive>& drives, const char* reason,
                                       std::uint64_t word) {
    // remove hands back only the entries it actually took off the queue. When none match, nothing
    // is logged.
    const std::vector<RemountTarget> forgotten = wakeRemountQueue().remove(drives, word);
    if (forgotten.empty()) {
        return;
    }
    // pending_retry_count is the queue size after the removal.
    m_logger.notice(BerthkeepLogCategory::reliability, "sleep.wake.remount.dequeued",
                    "Took drives the user acted on off the wake remount queue",
                    {{"reason", reason},
                     {"drive_names", WakeRemountQueue::driveNames(forgotten)},
                     {"pending_retry_count", std::to_string(wakeRemountQueue().size())}});
}

// Gathers the managed drives that covered accepts. With a hold, they are kept for the next wake
// under that hold and the current wake count. Without one, they are dropped from the queue under a
// fresh report number. Returns the ids of those drives that are mid-mount.
std::set<std::string>
BerthkeepStore::speakForEject(const std::function<bool(const DetectedDrive&)>& covered,
                              const char* reason, std::optional<std::uint64_t> hold) {
    std::vector<DetectedDrive> spoken;
    std::set<std::string> beingMounted;
    for (const DetectedDrive& drive : m_detectedDrives) {
        // Excluded drives are never held, dequeued or reported here.
        if (drive.scope() != DetectedDrive::Scope::managed || !covered(drive)) {
            continue;
        }
        spoken.push_back(drive);
        if (isBeingMounted(drive.id())) {
            beingMounted.insert(drive.id());
        }
    }
    if (hold) {
        wakeRemountQueue().keepForNextWake(spoken, {*hold, wakeCount()});
    } else {
        forgetWakeRemount(spoken, reason, takeReportNumber());
    }
    return beingMounted;
}

std::vector<RemountTarget>
BerthkeepStore::sanitizedWakeRemountTargets(std::vector<RemountTarget> targets) const {
    // Holds the ids of detected drives that some target resolves to; these count as coming back.
    std::set<std::string> named;
    for (const RemountTarget& target : targets) {
        if (const DetectedDrive* drive = WakeRemountQueue::findDrive(target, m_detectedDrives)) {
            named.insert(drive->id());
        }
    }
    // Mounting the whole disk would also mount a volume the user excluded, or
    // one that is down and not brought back here: down before the sleep, or
    // left to the user's word since.
    const auto leavesAVolumeDown = [this, &named](const std::string& groupID) {
        return std::any_of(m_detectedDrives.begin(), m_detectedDrives.end(),
                           [&named, &groupID](const DetectedDrive& drive) {
                               return driveGroupID(drive) == groupID &&
                                      (drive.scope() == DetectedDrive::Scope::excluded ||
                                       (!drive.isMounted() && !named.contains(drive.id())));
                           });
    };
    // Only targets that would remount a whole group are checked. For example, a volume target in
    // group G is narrowed when another G volume is excluded, or is unmounted and not among the
    // targets. Its BSD group name is cleared and its group id becomes its own id.
    for (RemountTarget& target : targets) {
        if (!target.remountGroupBSDName) {
            continue;
        }
        // The group id falls back to the BSD name. A key equal to the target's own id already
        // covers one volume, so it is kept.
        const std::string key = target.remountGroupID.value_or(*target.remountGroupBSDName);
        if (key != target.driveID && leavesAVolumeDown(key)) {
            target.remountGroupBSDName.reset();
            target.remountGroupID = target.driveID;
        }
    }
    return targets;
}

} // namespace berthkeep

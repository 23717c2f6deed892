/*
 * Keeps the drives to mount after the next wake as `m_targets`, with one `Stamp` per drive id in
 * `m_stamps`, plus a list of at most 64 `Word`s that record the user's latest acts on each drive.
 * `add` reads the words before it appends: a removal newer than the work refuses the drive, and
 * Eject & Sleep holds newer than the work are copied into the new stamp. `remove` and
 * `keepForNextWake` record words through `noteWord`, `dueAgain` lets one hold go, and `isDue`
 * weighs a stamp and its holds against the wake count. Drives are compared by identity when both
 * sides have one, else by id.
 */
#include "Berthkeep/Sleep/WakeRemountQueue.hpp"

#include <algorithm>

namespace berthkeep {

namespace {

// With nothing to compare on either side (a reading that gave no facts), the
// id is all there is; the executors check the drive again before they act.
bool sameDrive(const std::string& recordedID, const DriveIdentity& recorded, const std::string& id,
               const DriveIdentity& identity) {
    // With an identity on both sides, the identity alone decides, so a renumbered drive still
    // matches and a reused id on another disk does not.
    if (recorded.isEmpty() || identity.isEmpty()) {
        return id == recordedID;
    }
    return recorded.matches(identity);
}

bool isDrive(const RemountTarget& target, const DetectedDrive& drive) {
    return sameDrive(target.driveID, target.identity, drive.id(), drive.identity());
}

} // namespace

void WakeRemountQueue::addHold(std::vector<QueuedBy>& holds, QueuedBy hold) {
    // Besides the hold being added, any hold with a lower `wakesSeen` is dropped, and so is an
    // older copy of the same number. For example, adding {number 9, wakesSeen 2} to {number 5,
    // wakesSeen 1} leaves only the new hold.
    std::erase_if(holds, [&hold](const QueuedBy& held) {
        return held.wakesSeen < hold.wakesSeen || held.number == hold.number;
    });
    holds.push_back(hold);
}

bool WakeRemountQueue::dropHold(std::vector<QueuedBy>& holds, std::uint64_t hold) {
    return std::erase_if(holds, [hold](const QueuedBy& held) { return held.number == hold; }) > 0;
}

bool WakeRemountQueue::add(RemountTarget target, QueuedBy by) {
    // Every click after the work began holds the drive, each for its own sleep.
    std::vector<QueuedBy> heldFor;
    for (const Word& word : m_words) {
        if (!sameDrive(word.driveID, word.identity, target.driveID, target.identity)) {
            continue;
        }
        // The removal must be strictly newer than the work. Work numbered 7 is refused by
        // removedAt 8 but not by removedAt 7.
        if (word.removedAt > by.number) {
            return false;
        }
        for (const QueuedBy& hold : word.keptFor) {
            // Only Eject & Sleep holds numbered after the work's start carry into the new entry's
            // stamp.
            if (hold.number > by.number) {
                addHold(heldFor, hold);
            }
        }
    }
    const auto queued =
        std::find_if(m_targets.begin(), m_targets.end(), [&target](const RemountTarget& entry) {
            // The queue is looked up by id only, although the words above were matched by
            // identity.
            return entry.driveID == target.driveID;
        });
    if (queued == m_targets.end()) {
        // Recording the latest snapshot number here means `takeMounted` judges this entry only by
        // snapshots that began later.
        m_stamps[target.driveID] = Stamp{m_latestSnapshot, by.wakesSeen, by.number, heldFor};
        m_targets.push_back(std::move(target));
        return true;
    }
    // An entry that is already queued keeps its stamp: its wake count, number and holds stay those
    // of the first queuing.
    if (queued->identity.isEmpty()) {
        queued->identity = std::move(target.identity);
    }
    return false;
}

std::size_t WakeRemountQueue::merge(const std::vector<RemountTarget>& targets, QueuedBy by) {
    std::size_t appended = 0;
    for (const RemountTarget& target : targets) {
        appended += add(target, by) ? 1 : 0;
    }
    return appended;
}

std::vector<RemountTarget> WakeRemountQueue::take(const std::set<std::string>& driveIDs) {
    std::vector<RemountTarget> taken;
    // `taken` fills in queue order, and the stamps go with the entries, so later `isDue` and
    // `queuedSince` calls see nothing of them.
    std::erase_if(m_targets, [&driveIDs, &taken](const RemountTarget& target) {
        if (!driveIDs.contains(target.driveID)) {
            return false;
        }
        taken.push_back(target);
        return true;
    });
    for (const RemountTarget& target : taken) {
        m_stamps.erase(target.driveID);
    }
    return taken;
}

void WakeRemountQueue::noteWord(const std::vector<DetectedDrive>& drives, std::uint64_t number,
                                std::optional<QueuedBy> keptFor) {
    for (const DetectedDrive& drive : drives) {
        auto known = std::find_if(m_words.begin(), m_words.end(), [&drive](const Word& w) {
            return sameDrive(w.driveID, w.identity, drive.id(), drive.identity());
        });
        if (known == m_words.end()) {
            known = m_words.insert(m_words.end(), Word{});
        }
        // The id and identity are overwritten with the drive's current ones, so later matches use
        // the newest reading.
        known->driveID = drive.id();
        known->identity = drive.identity();
        known->number = std::max(known->number, number);
        if (keptFor) {
            addHold(known->keptFor, *keptFor);
        } else {
            // `std::max` keeps a word that reports late from lowering a newer removal.
            known->removedAt = std::max(known->removedAt, number);
        }
    }
    // When the limit is passed, the list is sorted newest first and cut to 64. With 65 words, the
    // one with the smallest number goes.
    if (m_words.size() > kWordLimit) {
        std::sort(m_words.begin(), m_words.end(),
                  [](const Word& a, const Word& b) { return a.number > b.number; });
        m_words.resize(kWordLimit);
    }
}

std::set<std::string>
WakeRemountQueue::queuedIDsOf(const std::vector<DetectedDrive>& drives) const {
    std::set<std::string> driveIDs;
    for (const RemountTarget& target : m_targets) {
        if (std::any_of(drives.begin(), drives.end(),
                        [&target](const DetectedDrive& drive) { return isDrive(target, drive); })) {
            driveIDs.insert(target.driveID);
        }
    }
    return driveIDs;
}

std::vector<RemountTarget> WakeRemountQueue::remove(const std::vector<DetectedDrive>& drives,
                                                    std::uint64_t word) {
    // The word is noted before the take, so it stands even for a drive that has no entry.
    noteWord(drives, word, std::nullopt);
    return take(queuedIDsOf(drives));
}

void WakeRemountQueue::keepForNextWake(const std::vector<DetectedDrive>& drives, QueuedBy by) {
    noteWord(drives, by.number, by);
    // A drive not back on the machine yet is not among `drives`, and waits all the same.
    for (auto& [id, stamp] : m_stamps) {
        addHold(stamp.heldFor, by);
    }
}

bool WakeRemountQueue::dueAgain(std::uint64_t hold) {
    bool released = false;
    for (auto& [id, stamp] : m_stamps) {
        // This reports a release only when the dropped hold was the entry's last. Whether the
        // entry is due is left to the caller, for example through `anyDue`.
        if (dropHold(stamp.heldFor, hold) && stamp.heldFor.empty()) {
            released = true;
        }
    }
    for (Word& word : m_words) {
        dropHold(word.keptFor, hold);
    }
    return released;
}

std::vector<RemountTarget> WakeRemountQueue::queuedSince(std::uint64_t since) const {
    std::vector<RemountTarget> queued;
    for (const RemountTarget& target : m_targets) {
        const auto stamp = m_stamps.find(target.driveID);
        // The comparison is strict: work numbered exactly `since` does not count.
        if (stamp != m_stamps.end() && stamp->second.queuedBy > since) {
            queued.push_back(target);
        }
    }
    return queued;
}

void WakeRemountQueue::waitForTheNextWake(const std::vector<RemountTarget>& targets,
                                          std::uint64_t wakeCount) {
    for (const RemountTarget& target : targets) {
        if (const auto stamp = m_stamps.find(target.driveID); stamp != m_stamps.end()) {
            // `std::max` keeps `wakesSeen` from moving back, and `isDue` then needs a later wake.
            stamp->second.wakesSeen = std::max(stamp->second.wakesSeen, wakeCount);
        }
    }
}

std::vector<RemountTarget> WakeRemountQueue::takeMounted(const std::vector<DetectedDrive>& drives,
                                                         std::uint64_t snapshotNumber) {
    std::set<std::string> driveIDs;
    for (const RemountTarget& target : m_targets) {
        const auto stamp = m_stamps.find(target.driveID);
        // An entry queued while snapshot 4 was the latest is skipped by snapshot 4 and judged by
        // snapshot 5. Entries without a stamp are always judged.
        if (stamp != m_stamps.end() && stamp->second.snapshot >= snapshotNumber) {
            continue;
        }
        const DetectedDrive* drive = findDrive(target, drives);
        if (drive && drive->isMounted()) {
            driveIDs.insert(target.driveID);
        }
    }
    return take(driveIDs);
}

bool WakeRemountQueue::isDue(const RemountTarget& target, std::uint64_t wakeCount) const {
    const auto stamp = m_stamps.find(target.driveID);
    // An entry without a stamp counts as due at once.
    if (stamp == m_stamps.end()) {
        return true;
    }
    const std::vector<QueuedBy>& heldFor = stamp->second.heldFor;
    // With a stamp at wakesSeen 2 and a hold at wakesSeen 3, wake count 3 is not enough, because
    // the hold still waits; the entry comes due at 4.
    return stamp->second.wakesSeen < wakeCount &&
           std::all_of(heldFor.begin(), heldFor.end(),
                       [wakeCount](const QueuedBy& hold) { return hold.wakesSeen < wakeCount; });
}

bool WakeRemountQueue::anyDue(std::uint64_t wakeCount) const {
    return std::any_of(
        m_targets.begin(), m_targets.end(),
        [this, wakeCount](const RemountTarget& target) { return isDue(target, wakeCount); });
}

bool WakeRemountQueue::spokenAboutSince(const RemountTarget& target, std::uint64_t begunAt) const {
    return heldSince(target, begunAt) ||
           std::any_of(m_words.begin(), m_words.end(), [&target, begunAt](const Word& word) {
               // A removal counts only when it is strictly newer than `begunAt`.
               return word.removedAt > begunAt &&
                      sameDrive(word.driveID, word.identity, target.driveID, target.identity);
           });
}

bool WakeRemountQueue::heldSince(const RemountTarget& target, std::uint64_t begunAt) const {
    return std::any_of(m_words.begin(), m_words.end(), [&target, begunAt](const Word& word) {
        return std::any_of(word.keptFor.begin(), word.keptFor.end(),
                           [begunAt](const QueuedBy& hold) { return hold.number > begunAt; }) &&
               sameDrive(word.driveID, word.identity, target.driveID, target.identity);
    });
}

const DetectedDrive* WakeRemountQueue::findDrive(const RemountTarget& target,
                                                 const std::vector<DetectedDrive>& drives) {
    const auto byID =
        std::find_if(drives.begin(), drives.end(), [&target](const DetectedDrive& drive) {
            return drive.id() == target.driveID;
        });
    // A drive that matches by id is taken only when `isDrive` agrees. When both identities are
    // known and differ, the search moves on to the identity.
    if (byID != drives.end() && isDrive(target, *byID)) {
        return &*byID;
    }
    // With no recorded identity, `isDrive` compares ids only, which the search above already did.
    if (target.identity.isEmpty()) {
        return nullptr;
    }
    const auto byIdentity =
        std::find_if(drives.begin(), drives.end(),
                     [&target](const DetectedDrive& drive) { return isDrive(target, drive); });
    return byIdentity == drives.end() ? nullptr : &*byIdentity;
}

std::string WakeRemountQueue::driveNames(const std::vector<RemountTarget>& targets) {
    std::string names;
    for (const RemountTarget& target : targets) {
        // The separator goes only between names, so a single target gives just its name and no
        // targets give an empty string.
        names += (names.empty() ? "" : ", ") + target.driveName;
    }
    return names;
}

std::map<std::string, std::string>
WakeRemountQueue::scheduledMetadata(std::size_t newTargetCount, std::size_t preservedCount) const {
    // `target_count` is the size of the queue after the merge.
    return {{"target_count", std::to_string(m_targets.size())},
            {"new_target_count", std::to_string(newTargetCount)},
            {"preserved_target_count", std::to_string(preservedCount)},
            {"drive_names", driveNames(m_targets)}};
}

std::optional<RemountTarget> WakeRemountQueue::resolved(const RemountTarget& target,
                                                        const std::vector<DetectedDrive>& drives) {
    const DetectedDrive* drive = findDrive(target, drives);
    if (!drive) {
        return std::nullopt;
    }
    return retargeted(target, *drive);
}

RemountTarget WakeRemountQueue::retargeted(const RemountTarget& target,
                                           const DetectedDrive& drive) {
    RemountTarget now = target;
    // When the drive reports no BSD name, the recorded one stays.
    if (drive.bsdName()) {
        now.bsdName = *drive.bsdName();
    }
    // The group names are updated only for a target that already had a group and a drive that
    // reports an eject target. The group id is taken along with them.
    if (target.remountGroupBSDName && drive.ejectTargetBSDName()) {
        // The group key is the whole disk's name, lent like the rest.
        now.remountGroupBSDName = drive.ejectTargetBSDName();
        now.remountGroupID = drive.ejectGroupID();
    }
    return now;
}

} // namespace berthkeep

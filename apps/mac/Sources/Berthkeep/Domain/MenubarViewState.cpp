/*
 * Derives the menu header's texts from the stored rows, global safety state and last action,
 * computing each one on every read. Two row scans are shared. The count of ejecting rows lets both
 * header lines report a running eject ahead of the global state. The attention reason of the first
 * busy row that has reason codes is appended to the supporting line under attention and to a
 * last-attempt text with a busy result.
 */
#include "Berthkeep/Domain/MenubarViewState.hpp"

#include "Berthkeep/Domain/DriveCountText.hpp"

#include <algorithm>

namespace berthkeep {

std::int64_t MenubarViewState::ejectingRowCount() const {
    return std::count_if(drives.begin(), drives.end(), [](const DriveRowState& row) {
        return row.status == DriveStatus::ejecting;
    });
}

std::optional<std::string> MenubarViewState::attentionDetail() const {
    for (const DriveRowState& row : drives) {
        if (row.status == DriveStatus::busy && !row.attentionReasonCodes.empty()) {
            return row.attentionReasonCopy();
        }
    }
    return std::nullopt;
}

std::string MenubarViewState::headerCopy() const {
    // Under a working global state the global header stays, even while some rows eject.
    if (globalState.kind() != GlobalSafetyState::Kind::working && ejectingRowCount() > 0) {
        return "Ejecting drives\u2026";
    }
    return globalState.headerCopy();
}

std::string MenubarViewState::summarySupportingCopy() const {
    // A running eject is what the user wants to see, whatever the global state says.
    if (const std::int64_t ejecting = ejectingRowCount(); ejecting > 0) {
        return "Ejecting " + driveCountText(ejecting);
    }
    if (globalState.kind() == GlobalSafetyState::Kind::attention) {
        // When no busy row carries reason codes, this falls through to the global state's own
        // supporting line.
        if (const auto detail = attentionDetail()) {
            return *detail + ". Try again after it stops";
        }
    }
    return globalState.supportingCopy();
}

std::optional<std::string> MenubarViewState::lastActionText() const {
    if (!lastAction) {
        return std::nullopt;
    }
    std::string text = lastAction->text();
    if (lastAction->hasBusyResult()) {
        if (const auto detail = attentionDetail()) {
            // The reason follows a middle dot; without a busy row that has codes, the attempt text
            // is returned unchanged.
            text += " \u00B7 " + *detail;
        }
    }
    return text;
}

std::optional<std::string> MenubarViewState::managedDriveCountText() const {
    if (globalState.kind() != GlobalSafetyState::Kind::limitedProtection) {
        return std::nullopt;
    }
    const std::int64_t managed =
        std::count_if(drives.begin(), drives.end(),
                      [](const DriveRowState& row) { return row.status != DriveStatus::excluded; });
    // When every row is excluded there is no count line at all, rather than a zero count.
    if (managed == 0) {
        return std::nullopt;
    }
    return std::to_string(managed) + " managed " + driveNoun(managed) + " connected";
}

} // namespace berthkeep

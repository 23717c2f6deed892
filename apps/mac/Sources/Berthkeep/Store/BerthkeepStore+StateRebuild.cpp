/*
 * Rebuilds the menubar view state from the store. When some drive is managed and Full Monitoring
 * is not active, a blocked presentation source stands in. Otherwise the core evaluates the drives,
 * the ids being ejected, the trigger and the last action. That source and the live drive data go
 * to the state builder, the result is published, and a header change is logged. remediationAction
 * maps the monitoring status to the fix the menubar offers.
 */
#include "Berthkeep/Store/BerthkeepStore.hpp"

#include <algorithm>

namespace berthkeep {

namespace {

constexpr const char* kNotDeterminedCopy = "Some app activity may not be detected";
constexpr const char* kFullMonitoringOffCopy = "Full Monitoring is off";

} // namespace

void BerthkeepStore::rebuildCurrentState(BerthkeepCoreHandling& core) {
    // Taken before publishing, so the transition log compares the old state with the new one.
    const MenubarViewState previousState = m_currentState;

    // Every drive an eject command works on, not only the running attempt's: a
    // wake closes an attempt whose last eject still runs.
    std::set<std::string> ejecting = m_ejectAttempt.drivesBeingEjected();
    // A blocked source skips the core evaluation entirely.
    auto source = blockedPresentationSource();
    if (!source) {
        BerthkeepStateEvaluationInput evaluation;
        // Each detected drive is sent with its usage snapshot, or a zero snapshot when none is
        // stored.
        evaluation.drives = coreDrives();
        // Sorted, so equal store states give equal core inputs.
        evaluation.workingDriveIDs.assign(ejecting.begin(), ejecting.end());
        evaluation.activeTrigger = m_ejectAttempt.activeTrigger();
        evaluation.lastAction = m_lastActionSummary;
        source = BerthkeepStorePresentationSource::evaluated(core.evaluateState(evaluation));
    }

    BerthkeepStoreStateBuilderInput input;
    input.presentationSource = std::move(*source);
    input.detectedDrives = m_detectedDrives;
    input.activeTrigger = m_ejectAttempt.activeTrigger();
    input.mountingDriveIDs = mountingDriveIDs();
    // The set is moved only after the evaluation above has copied it; moving it first would hand
    // the core an empty list.
    input.workingDriveIDs = std::move(ejecting);
    input.remediationAction = remediationAction();
    input.adaptiveTargetedAssistEnabled = adaptiveTargetedAssistEnabled();

    publishCurrentState(m_stateBuilder.build(input));
    logStateTransitionIfNeeded(previousState);
}

void BerthkeepStore::publishCurrentState(MenubarViewState state) {
    // Observers hear of every rebuild, an unchanged state included.
    emit objectWillChange();
    // The state changes between the two signals, so objectWillChange observers still see the old
    // value.
    m_currentState = std::move(state);
    emit currentStateChanged();
}

std::optional<BerthkeepStorePresentationSource> BerthkeepStore::blockedPresentationSource() const {
    // Without a managed drive nothing is blocked, and the core decides the state.
    const bool anyManaged = std::any_of(
        m_detectedDrives.begin(), m_detectedDrives.end(),
        [](const DetectedDrive& drive) { return drive.scope() == DetectedDrive::Scope::managed; });
    if (!anyManaged) {
        return std::nullopt;
    }
    const auto blocked = [this](GlobalSafetyState state) {
        return BerthkeepStorePresentationSource::blocked(std::move(state), m_lastActionSummary);
    };
    // notDetermined, deferred and acknowledged give limited protection with their own copy.
    // checking gives verifying, and setupRequired gives unavailable. active falls through to no
    // block.
    switch (fullMonitoringStatus()) {
    case FullMonitoringStatus::notDetermined:
        return blocked(GlobalSafetyState::limitedProtection(kNotDeterminedCopy));
    case FullMonitoringStatus::deferred:
    case FullMonitoringStatus::acknowledged:
        return blocked(GlobalSafetyState::limitedProtection(kFullMonitoringOffCopy));
    case FullMonitoringStatus::checking:
        return blocked(GlobalSafetyState::fullMonitoringVerifying());
    case FullMonitoringStatus::setupRequired:
        return blocked(GlobalSafetyState::fullMonitoringUnavailable());
    case FullMonitoringStatus::active:
        break;
    }
    return std::nullopt;
}

std::optional<MenubarRemediationAction> BerthkeepStore::remediationAction() const {
    // With no managed drives, no remediation is offered, whatever the monitoring status.
    if (managedDrives().empty()) {
        return std::nullopt;
    }
    switch (fullMonitoringStatus()) {
    // Nothing is offered while a check runs or once monitoring is active.
    case FullMonitoringStatus::checking:
    case FullMonitoringStatus::active:
        return std::nullopt;
    case FullMonitoringStatus::setupRequired:
        return MenubarRemediationAction::openSystemSettings();
    case FullMonitoringStatus::notDetermined:
    case FullMonitoringStatus::deferred:
    case FullMonitoringStatus::acknowledged:
        return MenubarRemediationAction::enableFullMonitoring();
    }
    // Reached only for a value outside the listed cases.
    return std::nullopt;
}

std::vector<BerthkeepCoreDrive> BerthkeepStore::coreDrives() const {
    std::vector<BerthkeepCoreDrive> drives;
    drives.reserve(m_detectedDrives.size());
    for (const DetectedDrive& drive : m_detectedDrives) {
        const auto usage = m_driveUsageSnapshotsByDriveID.find(drive.id());
        // Every scope other than managed is sent to the core as excluded.
        drives.push_back(BerthkeepCoreDrive{
            drive.id(), drive.name(),
            drive.scope() == DetectedDrive::Scope::managed ? BerthkeepCoreDriveScope::managed
                                                           : BerthkeepCoreDriveScope::excluded,
            drive.isMounted(),
            usage == m_driveUsageSnapshotsByDriveID.end() ? DriveUsageSnapshot::zero()
                                                          : usage->second});
    }
    return drives;
}

void BerthkeepStore::logStateTransitionIfNeeded(const MenubarViewState& previousState) {
    // An unchanged state logs nothing, even though publishCurrentState has already signalled
    // observers.
    if (previousState == m_currentState) {
        return;
    }
    m_logger.notice(BerthkeepLogCategory::state, "state.transition", "Menubar state changed",
                    {{"from", previousState.headerCopy()},
                     {"to", m_currentState.headerCopy()},
                     {"drive_count", std::to_string(m_currentState.drives.size())}});
}

} // namespace berthkeep

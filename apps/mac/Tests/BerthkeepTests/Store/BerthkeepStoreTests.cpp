/*
 * Tests of BerthkeepStore built through a StoreFixture, whose fakes (inventory, monitor, usage
 * prober, core evaluator, defaults, clock, telemetry transport) record what the store asks of
 * them. Each test adjusts the fakes or preferences, calls make(), and then drives the store with
 * rebuilds, refreshes or queued events. The constructor runs a synchronous bootstrap snapshot. The
 * launch tasks (reconcile, usage probe, telemetry, notification authorization) run only when
 * test::processQueuedEvents() drains the queue, so checks made before that call see the
 * constructor's work alone.
 */
#include "Berthkeep/Store/BerthkeepStore.hpp"

#include <gtest/gtest.h>

#include "../Inventory/InventoryTestSupport.hpp"
#include "StoreFixture.hpp"
#include "StoreTestSupport.hpp"

namespace berthkeep {
namespace {

using storetest::drive;
using storetest::excluded;
using Keys = AppPreferencesStore::Keys;

// initialState() is static and needs no store: both utility actions exist but are disabled, and
// the last action reads noneFound.
TEST(BerthkeepStore, InitialStateHasBothUtilityActionsDisabledAndNoneFound) {
    const MenubarViewState initial = BerthkeepStore::initialState();
    EXPECT_EQ(initial.globalState, GlobalSafetyState::noManagedDrives());
    EXPECT_EQ(initial.utilityActions,
              (std::vector<MenubarUtilityAction>{
                  {MenubarUtilityAction::Kind::ejectAll, "Eject All", false},
                  {MenubarUtilityAction::Kind::ejectAndSleep, "Eject & Sleep", false}}));
    EXPECT_EQ(initial.lastAction, (LastActionSummary{LastActionSummary::Result::noneFound()}));
    // The || chain is false only when every one of the four optionals is empty.
    EXPECT_FALSE(initial.scopeNote || initial.remediationAction || initial.primaryAction ||
                 initial.secondaryAction);
    EXPECT_TRUE(initial.drives.empty() && initial.driveActions.empty() &&
                initial.driveGroups.empty());
}

// Construction takes exactly one snapshot, tagged coreOnly, appLaunch and bootstrap, and publishes
// the state the core built from it.
TEST(BerthkeepStore, ConstructionPublishesTheBootstrapInventoryRebuiltFromTheInitialState) {
    storetest::StoreFixture fixture;
    fixture.inventory->drives = {drive("a", "Alpha")};
    const auto store = fixture.make();

    ASSERT_EQ(fixture.inventory->contexts.size(), 1u);
    EXPECT_EQ(fixture.inventory->contexts[0].mode, ActivityDetectionMode::coreOnly);
    EXPECT_EQ(fixture.inventory->contexts[0].phase, BerthkeepAuditWorkPhase::appLaunch);
    EXPECT_EQ(fixture.inventory->contexts[0].stage, DriveInventoryRefreshStage::bootstrap);
    EXPECT_EQ(store->currentState().globalState, GlobalSafetyState::safe());
    EXPECT_TRUE(store->currentState().utilityActions[0].isEnabled);
    // One transition record goes from the initial no-managed-drives header to the safe header,
    // with drive_count "1" for drive "a".
    const auto transitions = fixture.transitions();
    ASSERT_EQ(transitions.size(), 1u);
    EXPECT_EQ(transitions[0].metadata.at("from"),
              BerthkeepStore::initialState().globalState.headerCopy());
    EXPECT_EQ(transitions[0].metadata.at("to"), GlobalSafetyState::safe().headerCopy());
    EXPECT_EQ(transitions[0].metadata.at("drive_count"), "1");
    EXPECT_EQ(transitions[0].category, BerthkeepLogCategory::state);
    EXPECT_EQ(transitions[0].message, "Menubar state changed");
    EXPECT_EQ(fixture.monitor->starts, 1);
}

// The no-monitor case expects the same six lines as the monitor case, so the monitor-start line is
// written whether or not a monitor is handed in.
TEST(BerthkeepStore, StartUpAuditLinesAreWrittenOnlyWhileTheAuditIsOn) {
    struct Case {
        const char* name;
        bool auditOn;
        bool withMonitor;
    };
    for (const Case& test : std::vector<Case>{
             {"audit on", true, true}, {"no monitor", true, false}, {"audit off", false, true}}) {
        SCOPED_TRACE(test.name);
        inventorytest::AuditCapture audit(test.auditOn);
        storetest::StoreFixture fixture;
        // An unrecognized persisted mode: the first line echoes the raw string, while later lines
        // carry the resolved mode.
        fixture.defaults->setString(Keys::activityDetectionMode, "legacy_value");
        fixture.inventory->drives = {drive("a", "Alpha"), drive("b", "Beta")};
        if (!test.withMonitor) {
            fixture.monitor = nullptr;
        }
        const auto store = fixture.make();
        // The expected mode is read back from the coordinator rather than written out, so the test
        // follows whatever the resolution yields.
        const std::string mode =
            "mode=" + toString(store->fullMonitoringCoordinator().effectiveActivityDetectionMode());

        // The initializer's own lines and the bootstrap's; polling writes its own.
        std::vector<std::string> lines;
        // Only the initializer's and the synchronous bootstrap's lines from this component are
        // kept. Lines from other methods are dropped.
        for (const auto& entry : audit.entries()) {
            const std::string& line = entry.message;
            if (line.find("component=BerthkeepStore") != std::string::npos &&
                (line.find("method=init") != std::string::npos ||
                 line.find("method=refreshInventorySynchronously") != std::string::npos)) {
                lines.push_back(line);
            }
        }
        // With the audit off nothing is recorded, and continue skips the ordered checks.
        if (!test.auditOn) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        // Each line: its message, then a part of its metadata.
        const std::vector<std::pair<std::string, std::string>> expected = {
            {"Starting BerthkeepStore initialization",
             "persisted_activity_detection_mode=legacy_value"},
            {"Resolved activity detection mode during initialization", mode},
            {"Starting live drive inventory monitor", mode},
            {"Starting lightweight launch-time inventory bootstrap",
             "method=refreshInventorySynchronously"},
            {"Finished lightweight launch-time inventory bootstrap", "drive_count=2"},
            {"Finished BerthkeepStore initialization", mode},
        };
        ASSERT_EQ(lines.size(), expected.size());
        for (std::size_t index = 0; index < lines.size(); ++index) {
            // rfind with position 0 is a starts-with test: the message must be followed directly
            // by the " | " separator.
            EXPECT_EQ(lines[index].rfind(expected[index].first + " | ", 0), 0u) << lines[index];
            EXPECT_NE(lines[index].find(expected[index].second), std::string::npos) << lines[index];
            EXPECT_NE(lines[index].find("phase=app_launch"), std::string::npos) << lines[index];
        }
        // The first line is written before the mode is resolved, so its mode field reads n/a.
        EXPECT_NE(lines[0].find("mode=n/a"), std::string::npos);
    }
}

// Every case sets fullMonitoringUserOverride, so only preference, onboarding state, capability and
// a failed probe choose the outcome.
TEST(BerthkeepStore, FullMonitoringStatusDecidesBetweenBlockedPresentationAndTheCore) {
    struct Case {
        const char* name;
        const char* preference;
        const char* onboarding;
        const char* capability;
        bool probeFailsFirst;
        GlobalSafetyState expected;
        std::optional<MenubarRemediationAction> remediation;
    };
    const auto enable = MenubarRemediationAction::enableFullMonitoring();
    const auto settings = MenubarRemediationAction::openSystemSettings();
    const std::vector<Case> cases = {
        {"never asked", "off", "notDetermined", "unknown", false,
         GlobalSafetyState::limitedProtection("Some app activity may not be detected"), enable},
        {"declined", "off", "deferred", "unknown", false,
         GlobalSafetyState::limitedProtection("Full Monitoring is off"), enable},
        {"turned off", "off", "acknowledged", "available", false,
         GlobalSafetyState::limitedProtection("Full Monitoring is off"), enable},
        {"checking", "on", "acknowledged", "unknown", false,
         GlobalSafetyState::fullMonitoringVerifying(), std::nullopt},
        {"setup needed, no probe yet", "on", "acknowledged", "setup_required", false,
         GlobalSafetyState::fullMonitoringVerifying(), std::nullopt},
        {"setup needed after a probe", "on", "acknowledged", "setup_required", true,
         GlobalSafetyState::fullMonitoringUnavailable(), settings},
        {"active", "on", "acknowledged", "available", false, GlobalSafetyState::safe(),
         std::nullopt},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        storetest::StoreFixture fixture;
        fixture.defaults = std::make_shared<InMemoryUserDefaults>(
            PropertyListValue::Dictionary{{Keys::fullMonitoringPreference, test.preference},
                                          {Keys::fullMonitoringOnboardingState, test.onboarding},
                                          {Keys::fullMonitoringCapability, test.capability},
                                          {Keys::fullMonitoringUserOverride, true}});
        fixture.inventory->drives = {drive("a", "Alpha"), excluded("e", "Extra")};
        // The usage prober always fails. In the probeFailsFirst case this gives a failed probe,
        // which turns setup_required from verifying into unavailable with a System Settings
        // remediation.
        fixture.usage->fails = true;
        const auto store = fixture.make();
        if (test.probeFailsFirst) {
            // runTask runs the probe coroutine to its end before the rebuild.
            test::runTask(store->refreshDriveUsageNow());
        }
        // The core's input count is taken here so that only the rebuild's own calls are measured.
        const std::size_t coreCallsBefore = fixture.core->inputs.size();
        store->rebuildCurrentState();
        // Any non-safe expectation means a blocked presentation that never reaches the core. For
        // example, "checking" expects verifying and zero new core inputs, while "active" expects
        // safe and exactly one.
        const bool blocked = !(test.expected == GlobalSafetyState::safe());
        EXPECT_EQ(fixture.core->inputs.size(), coreCallsBefore + (blocked ? 0 : 1));
        EXPECT_EQ(store->currentState().globalState, test.expected);
        EXPECT_EQ(store->currentState().remediationAction, test.remediation);
        EXPECT_EQ(store->remediationAction(), test.remediation);
        // The blocked presentation leaves the last action at noneFound.
        EXPECT_EQ(store->currentState().lastAction,
                  (LastActionSummary{LastActionSummary::Result::noneFound()}));

        // With no managed drive the core always judges, and nothing is offered.
        fixture.inventory->drives = {excluded("e", "Extra")};
        // The synchronous refresh also rebuilds: the core's latest input holds only the excluded
        // drive.
        store->refreshInventorySynchronously();
        EXPECT_EQ(store->currentState().globalState, GlobalSafetyState::noManagedDrives());
        EXPECT_FALSE(store->currentState().remediationAction);
        EXPECT_EQ(fixture.core->inputs.back().drives.size(), 1u);
    }
}

TEST(BerthkeepStore, RebuildLogsATransitionOnlyWhenTheStateChanges) {
    storetest::StoreFixture fixture;
    fixture.inventory->drives = {drive("a", "Alpha")};
    const auto store = fixture.make();
    int published = 0;
    // This counts currentStateChanged emissions from here on. The construction's own emission is
    // not counted.
    QObject::connect(store.get(), &BerthkeepStore::currentStateChanged,
                     [&published] { ++published; });
    // Baseline after the bootstrap's transition record.
    const std::size_t before = fixture.transitions().size();

    store->rebuildCurrentState();
    EXPECT_EQ(fixture.transitions().size(), before) << "an equal state is not a transition";
    // An identical rebuilt state still emits currentStateChanged once but writes no transition
    // record.
    EXPECT_EQ(published, 1) << "but observers still hear of it";

    // Only a row's status changes: one record, with the header the menu shows.
    store->ejectAttempt().markDriveWorking("a");
    store->rebuildCurrentState();
    const auto transitions = fixture.transitions();
    ASSERT_EQ(transitions.size(), before + 1);
    EXPECT_EQ(transitions.back().metadata.at("from"), "All managed drives safe");
    // The header ends in a single ellipsis character, not three dots.
    EXPECT_EQ(transitions.back().metadata.at("to"), "Ejecting drives\u2026");
    EXPECT_EQ(store->currentState().drives[0].status, DriveStatus::ejecting);
}

// Queued events are never drained here, so the launch tasks have not run when the core receives
// the drives.
TEST(BerthkeepStore, CoreGetsEveryDriveWithZeroUsageAndSortedWorkingIDs) {
    storetest::StoreFixture fixture;
    fixture.inventory->drives = {drive("c", "Gamma"), excluded("e", "Extra"),
                                 drive("u", "Unmounted", false)};
    const auto store = fixture.make();
    // "b" is not in the inventory, yet it reaches workingDriveIDs: the IDs pass through unfiltered
    // and are sorted, so the marking order c, b, a becomes a, b, c.
    for (const char* id : {"c", "b", "a"}) {
        store->ejectAttempt().markDriveWorking(id);
    }
    store->rebuildCurrentState();

    const BerthkeepStateEvaluationInput& input = fixture.core->inputs.back();
    EXPECT_EQ(input.workingDriveIDs, (std::vector<std::string>{"a", "b", "c"}));
    // Drives arrive in inventory order, excluded and unmounted ones included. The fourth field is
    // false only for "u", which was created unmounted.
    const std::vector<BerthkeepCoreDrive> expected = {
        {"c", "Gamma", BerthkeepCoreDriveScope::managed, true, DriveUsageSnapshot::zero()},
        {"e", "Extra", BerthkeepCoreDriveScope::excluded, true, DriveUsageSnapshot::zero()},
        {"u", "Unmounted", BerthkeepCoreDriveScope::managed, false, DriveUsageSnapshot::zero()}};
    EXPECT_EQ(input.drives, expected);
    EXPECT_EQ(input.lastAction, (LastActionSummary{LastActionSummary::Result::noneFound()}));
}

// One probe runs when either flag is set: {true,false} reconciles and still probes once, and only
// {false,false} leaves the bootstrap alone with no probe.
TEST(BerthkeepStore, LaunchTasksFollowTheirFlags) {
    struct Case {
        bool inventory;
        bool usage;
        bool expectReconcile;
        int expectProbes;
    };
    for (const Case& test : std::vector<Case>{{true, true, true, 1},
                                              {true, false, true, 1},
                                              {false, true, false, 1},
                                              {false, false, false, 0}}) {
        // Booleans print as digits, so the trace reads like "1/0".
        SCOPED_TRACE(std::to_string(test.inventory) + "/" + std::to_string(test.usage));
        storetest::StoreFixture fixture;
        fixture.inventory->drives = {drive("a", "Alpha")};
        fixture.performInitialAsyncInventoryRefresh = test.inventory;
        fixture.performInitialDriveUsageRefresh = test.usage;
        const auto store = fixture.make();
        EXPECT_EQ(store->notificationsAuthorizationStatus(),
                  BerthkeepNotificationAuthorizationStatus::notDetermined);
        test::processQueuedEvents();

        // A reconcile adds a second snapshot after the bootstrap, and only when the inventory flag
        // is on.
        EXPECT_EQ(fixture.inventory->contexts.size(), test.expectReconcile ? 2u : 1u);
        if (test.expectReconcile) {
            EXPECT_EQ(fixture.inventory->contexts.back().stage,
                      DriveInventoryRefreshStage::reconcile);
            EXPECT_EQ(fixture.inventory->contexts.back().mode, ActivityDetectionMode::enhanced);
        }
        EXPECT_EQ(fixture.usage->calls, test.expectProbes);
        EXPECT_EQ(store->hasCompletedInitialAsyncUsageRefresh(), test.expectProbes > 0);
        // Authorization moves from notDetermined to authorized in every case, once the queue
        // drains.
        EXPECT_EQ(store->notificationsAuthorizationStatus(),
                  BerthkeepNotificationAuthorizationStatus::authorized);
    }
}

// Nothing is sent during construction. After the drain there are three requests: app_started with
// an empty payload, app_version_reported, and an empty flush.
TEST(BerthkeepStore, LaunchTelemetryRecordsStartAndVersionThenFlushes) {
    storetest::StoreFixture fixture;
    const auto store = fixture.make();
    EXPECT_TRUE(fixture.transport->requests().empty());
    test::processQueuedEvents();

    const auto requests = fixture.transport->requests();
    ASSERT_EQ(requests.size(), 3u);
    ASSERT_EQ(requests[0].newEvents.size(), 1u);
    EXPECT_EQ(requests[0].newEvents[0].name, "app_started");
    EXPECT_TRUE(requests[0].newEvents[0].payload.empty());
    ASSERT_EQ(requests[1].newEvents.size(), 1u);
    EXPECT_EQ(requests[1].newEvents[0].name, "app_version_reported");
    EXPECT_TRUE(requests[2].newEvents.empty()) << "the flush adds nothing";
}

// The store is destroyed straight after construction, so its queued launch tasks find it gone and
// do no work.
TEST(BerthkeepStore, ReleasedBeforeItsLaunchTasksRunTheyDoNothing) {
    storetest::StoreFixture fixture;
    fixture.inventory->drives = {drive("a", "Alpha")};
    fixture.make().reset();
    test::processQueuedEvents();
    EXPECT_TRUE(fixture.transport->requests().empty());
    // Only the constructor's synchronous bootstrap snapshot remains.
    EXPECT_EQ(fixture.inventory->contexts.size(), 1u) << "only the bootstrap";
    EXPECT_EQ(fixture.usage->calls, 0);
}

// The store keeps the controller it was handed (same pointer), installs its periodic flush during
// construction, and copies consent from anonymousUsageStatisticsEnabled.
TEST(BerthkeepStore, HandedInTelemetryIsStartedAndGivenTheUsersConsent) {
    for (const bool consent : {false, true}) {
        storetest::StoreFixture fixture;
        fixture.defaults->setBool(Keys::anonymousUsageStatisticsEnabled, consent);
        EXPECT_FALSE(fixture.telemetry->hasPeriodicFlush());
        const auto store = fixture.make();
        EXPECT_EQ(store->telemetryController(), fixture.telemetry);
        EXPECT_TRUE(fixture.telemetry->hasPeriodicFlush());
        EXPECT_EQ(fixture.telemetry->anonymousImprovementEnabled(), consent);
    }
}

TEST(BerthkeepStore, PreferenceChangesReachTheStoresObservers) {
    storetest::StoreFixture fixture;
    const auto store = fixture.make();
    int changes = 0;
    QObject::connect(store.get(), &BerthkeepStore::objectWillChange, [&changes] { ++changes; });
    store->preferences().setNotificationsEnabled(false);
    // At least one change is required, since a single setter may publish more than once.
    EXPECT_GE(changes, 1);
    EXPECT_FALSE(store->notificationsEnabled());
}

// Attempt counts below one are raised to one: 0 and -3 become 1, and 2 is kept.
TEST(BerthkeepStore, AttemptCountsAreAtLeastOne) {
    storetest::StoreFixture fixture;
    fixture.timing.manualMountMaxAttempts = 0;
    fixture.timing.wakeRemountMaxAttempts = -3;
    EXPECT_EQ(fixture.make()->timing().manualMountMaxAttempts, 1);
    // fixture.timing is reused by the second make, so wakeRemountMaxAttempts is still -3 there and
    // is again raised to 1.
    fixture.timing.manualMountMaxAttempts = 2;
    const auto store = fixture.make();
    EXPECT_EQ(store->timing().manualMountMaxAttempts, 2);
    EXPECT_EQ(store->timing().wakeRemountMaxAttempts, 1);
}

// An available manager gives no message. When unavailable, the unpackaged reason stands alone, and
// a saved preference of true appends a sentence saying it will be applied later.
TEST(BerthkeepStore, LaunchAtLoginAvailabilityMessage) {
    const std::string unpackaged = LaunchAtLoginManager::unpackagedReason;
    struct Case {
        bool available;
        bool preference;
        std::optional<std::string> expected;
    };
    for (const Case& test : std::vector<Case>{
             {true, true, std::nullopt},
             {false, false, unpackaged},
             {false, true,
              unpackaged + " Your saved preference will be applied when Berthkeep.app runs as "
                           "a packaged app."}}) {
        storetest::StoreFixture fixture;
        fixture.launchAtLoginManager = fixture.launchAtLogin(test.available);
        fixture.defaults->setBool(Keys::launchAtLoginEnabled, test.preference);
        const auto store = fixture.make();
        EXPECT_EQ(store->launchAtLoginIsAvailable(), test.available);
        EXPECT_EQ(store->launchAtLoginAvailabilityMessage(), test.expected);
    }
}

// Both launch-time async refreshes are off, so the contexts count holds only the bootstrap and the
// debounced refresh.
TEST(BerthkeepStore, DiskEventsScheduleADebouncedRefresh) {
    storetest::StoreFixture fixture;
    fixture.performInitialAsyncInventoryRefresh = false;
    fixture.performInitialDriveUsageRefresh = false;
    fixture.inventory->drives = {drive("a", "Alpha")};
    const auto store = fixture.make();
    test::processQueuedEvents();
    // The store installed its disk-event callback on the monitor during construction.
    ASSERT_TRUE(fixture.monitor->action);

    fixture.inventory->drives.push_back(drive("b", "Beta"));
    // Two events in a burst. Neither refreshes until the clock passes the debounce, and then a
    // single refresh picks up "b".
    fixture.monitor->action();
    fixture.monitor->action();
    test::processQueuedEvents();
    EXPECT_EQ(store->detectedDrives().size(), 1u) << "still waiting out the debounce";
    fixture.clock->advance(InventoryRefreshCoordinator::diskArbitrationDebounce);
    test::processQueuedEvents();
    EXPECT_EQ(store->detectedDrives().size(), 2u);
    EXPECT_EQ(fixture.inventory->contexts.size(), 2u) << "one refresh for the burst";
}

} // namespace
} // namespace berthkeep

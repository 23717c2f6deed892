/*
 * Tests of the store's settings: drive exclusions, the file that keeps them, and the notification,
 * usage statistics, assist and login toggles and remediation actions. Each test builds a
 * StoreFixture, makes a store with quietStore, changes a setting through the store's setters,
 * drains queued work with test::processQueuedEvents, and then reads the fixture's recorders (log
 * sink, telemetry event names, inventory refresh contexts, transport requests, prompt and URL
 * openers). Counts taken before an action let each check measure only what that action did.
 */
#include "Berthkeep/Store/BerthkeepStore.hpp"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "StoreFixture.hpp"
#include "StoreTestSupport.hpp"

namespace berthkeep {
namespace {

using storetest::drive;
using Status = BerthkeepNotificationAuthorizationStatus;

// Builds the store through makeQuiet and then clears the telemetry recorded while starting it, so
// each test's event lists hold only the events its own actions cause.
std::unique_ptr<BerthkeepStore> quietStore(storetest::StoreFixture& fixture) {
    auto store = fixture.makeQuiet();
    fixture.forgetTelemetry();
    return store;
}

// Excluding a drive changes only its scope: the attention set and the working set of the running
// attempt stay as they were, and a confirming refresh follows.
TEST(BerthkeepStoreSettings, ExcludingADriveShowsItAtOnceAndKeepsTheRunningActionGuarded) {
    storetest::StoreFixture fixture;
    fixture.inventory->drives = {drive("a", "Alpha"), drive("b", "Beta")};
    const auto store = quietStore(fixture);
    // An earlier attempt left "b" needing attention; a single-drive eject of "a" runs.
    store->ejectAttempt().close({"b"});
    // Putting "a" in the working set makes isRunning true, as a single-drive eject of "a" would.
    store->ejectAttempt().markDriveWorking("a");
    // Baselines taken here, so the checks below count only the core inputs and inventory snapshots
    // that setExcluded itself causes.
    const std::size_t coreCalls = fixture.core->inputs.size();
    const std::size_t snapshots = fixture.inventory->contexts.size();

    // detectedDrives()[0] is "a"; its scope reads excluded at once, before any inventory refresh.
    store->setExcluded(true, store->detectedDrives()[0]);
    EXPECT_EQ(store->excludedDriveIDs(), (std::set<std::string>{"a"}));
    EXPECT_EQ(store->ejectAttempt().attentionDriveIDs(), (std::set<std::string>{"b"}));
    EXPECT_EQ(store->ejectAttempt().workingDriveIDs(), (std::set<std::string>{"a"}));
    EXPECT_TRUE(store->ejectAttempt().isRunning());
    EXPECT_EQ(store->detectedDrives()[0].scope(), DetectedDrive::Scope::excluded);
    // An unchanged input count means showing the exclusion did not go through fixture.core.
    EXPECT_EQ(fixture.core->inputs.size(), coreCalls)
        << "the in-app core answered, not the store's";
    EXPECT_EQ(store->currentState().drives.size(), 2u);
    const auto logged = fixture.sink->named("settings.drive_exclusion.updated");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].category, BerthkeepLogCategory::settings);
    EXPECT_EQ(logged[0].message, "Drive automatic management updated");
    EXPECT_EQ(
        logged[0].metadata,
        (BerthkeepLogMetadata{{"drive_id", "a"}, {"drive_name", "Alpha"}, {"excluded", "true"}}));

    test::processQueuedEvents(); // the confirming refresh runs without a debounce
    // Exactly one new snapshot, at the reconcile stage, comes from the exclusion; "a" stays in the
    // working set through it.
    EXPECT_EQ(fixture.inventory->contexts.size(), snapshots + 1);
    EXPECT_TRUE(fixture.inventory->contexts.back().stage == DriveInventoryRefreshStage::reconcile);
    EXPECT_EQ(store->ejectAttempt().workingDriveIDs(), (std::set<std::string>{"a"}))
        << "still guarded";

    // Turning the exclusion off brings back the managed scope and leaves "b"'s attention mark
    // alone.
    store->setExcluded(false, store->detectedDrives()[0]);
    EXPECT_TRUE(store->excludedDriveIDs().empty());
    EXPECT_EQ(store->ejectAttempt().attentionDriveIDs(), (std::set<std::string>{"b"}));
    EXPECT_EQ(store->detectedDrives()[0].scope(), DetectedDrive::Scope::managed);
    EXPECT_EQ(
        fixture.sink->named("settings.drive_exclusion.updated").back().metadata.at("excluded"),
        "false");

    // An excluded drive needs no attention any more.
    store->setExcluded(true, store->detectedDrives()[1]);
    // detectedDrives()[1] is "b"; excluding it removes it from the attention set that the earlier
    // close left.
    EXPECT_TRUE(store->ejectAttempt().attentionDriveIDs().empty());
}

// The user's switch is one change to the exclusions the settings file holds
// when it is written: those the file brought stay, in the file and in force,
// and a switch turned on and back off changes nothing. The file comes as a
// vault unlocked after the change (the preferences folder a link to it), or
// copied over the settings file in place just before the change.
TEST(BerthkeepStoreSettings, AnExclusionIsOneChangeToTheExclusionsTheFileHoldsWhenWritten) {
    // Names the settings file: each FileUserDefaults here reads and writes
    // "<folder>/<identifier>.plist".
    constexpr const char* identifier = "app.berthkeep.Berthkeep.test";
    using Keys = AppPreferencesStore::Keys;
    using IDs = std::set<std::string>;
    enum class Road { vault, vaultOnThenOff, copiedOver };
    for (const Road road : {Road::vault, Road::vaultOnThenOff, Road::copiedOver}) {
        SCOPED_TRACE(road == Road::vault            ? "a vault unlocked"
                     : road == Road::vaultOnThenOff ? "a vault unlocked, switched on and off"
                                                    : "copied over the file");
        QTemporaryDir home;
        const std::string folder = home.filePath("Berthkeep").toStdString();
        const std::string vault = home.filePath("vault").toStdString();
        const std::string saved = home.filePath("saved").toStdString();
        // The saved file holds the exclusions {"b"}; each road brings it under the store's folder
        // in a different way.
        FileUserDefaults(identifier, saved).setStringArray(Keys::excludedDriveIDs, {"b"});
        const std::string savedFile = saved + "/" + identifier + ".plist";
        // In copiedOver the folder is a real directory with a settings file already in it;
        // otherwise the folder is a link to a vault directory that does not exist yet.
        if (road == Road::copiedOver) {
            FileUserDefaults(identifier, folder).setBool(Keys::notificationsEnabled, true);
        } else {
            std::filesystem::create_directory_symlink(vault, folder);
        }
        storetest::StoreFixture fixture;
        // The store reads and writes its preferences through this FileUserDefaults on folder.
        auto defaults = std::make_shared<FileUserDefaults>(identifier, folder);
        fixture.customDefaults = defaults;
        fixture.inventory->drives = {drive("a", "Alpha"), drive("b", "Bravo")};
        const auto store = quietStore(fixture);

        // The copy lands before setExcluded, so the write has to keep the "b" that the file
        // brought in.
        if (road == Road::copiedOver) {
            // cp writes into the file that is there.
            std::filesystem::copy_file(savedFile, folder + "/" + identifier + ".plist",
                                       std::filesystem::copy_options::overwrite_existing);
            store->setExcluded(true, store->detectedDrives()[0]);
        } else {
            store->setExcluded(true, store->detectedDrives()[0]);
            if (road == Road::vaultOnThenOff) {
                store->setExcluded(false, store->detectedDrives()[0]);
            }
            // The vault, and so the saved file, appears only after the change; reloadIfReplaced
            // must merge the file's "b" with the switch made before it.
            std::filesystem::create_directory(vault);
            std::filesystem::copy_file(savedFile, vault + "/" + identifier + ".plist");
            defaults->reloadIfReplaced();
            // Shown excluded at once, before any refresh.
            EXPECT_EQ(store->detectedDrives()[1].scope(), DetectedDrive::Scope::excluded);
            EXPECT_EQ(store->currentState().drives.size(), 2u);
        }
        // On then off is no change, so only the file's "b" remains; the other roads add "a" to it,
        // giving {"a", "b"}.
        const IDs expected = road == Road::vaultOnThenOff ? IDs{"b"} : IDs{"a", "b"};
        EXPECT_EQ(store->excludedDriveIDs(), expected);
        // The set must hold after queued work runs, and a fresh reader of folder must find the
        // same set written to disk.
        test::processQueuedEvents();
        EXPECT_EQ(store->excludedDriveIDs(), expected);
        const auto written =
            FileUserDefaults(identifier, folder).stringArrayForKey(Keys::excludedDriveIDs);
        ASSERT_TRUE(written.has_value());
        EXPECT_EQ(IDs(written->begin(), written->end()), expected);
    }
}

// A permission request is made only when enabling while the status is notDetermined; denied stays
// denied, and turning off asks nothing.
TEST(BerthkeepStoreSettings, NotificationsToggleAsksForPermissionOnlyWhenNeverAsked) {
    struct Case {
        const char* name;
        bool enable;
        Status status;
        std::vector<std::string> events;
        Status published;
    };
    for (const Case& test :
         std::vector<Case>{{"on, never asked",
                            true,
                            Status::notDetermined,
                            {"notification_setting_toggled", "permission_prompt_shown",
                             "permission_prompt_result"},
                            Status::authorized},
                           {"on, denied before",
                            true,
                            Status::denied,
                            {"notification_setting_toggled"},
                            Status::denied},
                           {"off",
                            false,
                            Status::notDetermined,
                            {"notification_setting_toggled"},
                            Status::notDetermined}}) {
        SCOPED_TRACE(test.name);
        storetest::StoreFixture fixture;
        // The stored value starts opposite to the one set below, so the first call is a real
        // change.
        fixture.defaults->setBool(AppPreferencesStore::Keys::notificationsEnabled, !test.enable);
        fixture.notifications->status = test.status;
        const auto store = quietStore(fixture);
        fixture.forgetTelemetry();
        store->setNotificationsEnabledByUser(test.enable);
        store->setNotificationsEnabledByUser(test.enable); // unchanged: nothing
        test::processQueuedEvents();

        EXPECT_EQ(store->notificationsEnabled(), test.enable);
        EXPECT_EQ(fixture.telemetryEventNames(), test.events);
        EXPECT_EQ(store->notificationsAuthorizationStatus(), test.published);
        // Only the three-event case, on and never asked, makes one permission request.
        EXPECT_EQ(fixture.notifications->requests, test.events.size() == 3 ? 1 : 0);
    }
}

// Turning usage statistics off drops consent at once, yet the opt-out event itself still goes out
// with consent.
TEST(BerthkeepStoreSettings, UsageStatisticsToggleChangesConsentBeforeItsEvent) {
    storetest::StoreFixture fixture;
    fixture.defaults->setBool(AppPreferencesStore::Keys::anonymousUsageStatisticsEnabled, true);
    const auto store = quietStore(fixture);

    store->setAnonymousUsageStatisticsEnabledByUser(false);
    // Consent is already off before queued events run.
    EXPECT_FALSE(fixture.telemetry->anonymousImprovementEnabled());
    test::processQueuedEvents();
    EXPECT_EQ(fixture.telemetryEventNames(), std::vector<std::string>{"telemetry_opt_in_disabled"});
    const auto requests = fixture.transport->requests();
    // Finds the request whose first new event is the opt-out; that request carries consent true,
    // and the last request, the flush after it, carries consent false.
    const auto optOut = std::find_if(requests.begin(), requests.end(), [](const auto& request) {
        return !request.newEvents.empty() &&
               request.newEvents[0].name == "telemetry_opt_in_disabled";
    });
    ASSERT_NE(optOut, requests.end());
    EXPECT_TRUE(optOut->consent.anonymousImprovementEnabled) << "the last event goes with consent";
    EXPECT_FALSE(requests.back().consent.anonymousImprovementEnabled)
        << "the flush after it does not";

    fixture.forgetTelemetry();
    // Turning consent back on records telemetry_opt_in_enabled among the events.
    store->setAnonymousUsageStatisticsEnabledByUser(true);
    test::processQueuedEvents();
    EXPECT_TRUE(fixture.telemetry->anonymousImprovementEnabled());
    const auto names = fixture.telemetryEventNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "telemetry_opt_in_enabled"), names.end());
}

// Setting a toggle to the value it already has records no event and runs no usage probe.
TEST(BerthkeepStoreSettings, TogglesRecordOnlyRealChanges) {
    storetest::StoreFixture fixture;
    fixture.inventory->drives = {drive("a", "Alpha")};
    const auto store = quietStore(fixture);
    // Baseline of usage probes, so the later check counts only the one that the assist toggle
    // adds.
    const int probes = fixture.usage->calls;

    store->setAdaptiveTargetedAssistEnabledByUser(store->adaptiveTargetedAssistEnabled());
    store->setLaunchAtLoginEnabled(store->launchAtLoginEnabled());
    test::processQueuedEvents();
    EXPECT_TRUE(fixture.telemetryEventNames().empty());
    EXPECT_EQ(fixture.usage->calls, probes);

    // Flipping each toggle records one event apiece, in call order.
    store->setAdaptiveTargetedAssistEnabledByUser(!store->adaptiveTargetedAssistEnabled());
    store->setLaunchAtLoginEnabled(!store->launchAtLoginEnabled());
    test::processQueuedEvents();
    EXPECT_EQ(
        fixture.telemetryEventNames(),
        (std::vector<std::string>{"supplemental_signals_toggled", "launch_at_login_toggled"}));
    EXPECT_EQ(fixture.usage->calls, probes + 1) << "the assist toggle probes usage again";
}

// enableFullMonitoring shows the prompt and opens no URL; openSystemSettings opens one System
// Settings request and shows no second prompt.
TEST(BerthkeepStoreSettings, RemediationShowsThePromptOrOpensTheSystemSettings) {
    storetest::StoreFixture fixture;
    const auto store = quietStore(fixture);
    store->perform(MenubarRemediationAction::enableFullMonitoring());
    EXPECT_EQ(fixture.promptPresenter->presented, 1);
    EXPECT_TRUE(fixture.urlOpener->requests().empty());

    store->perform(MenubarRemediationAction::openSystemSettings());
    EXPECT_EQ(fixture.promptPresenter->presented, 1);
    ASSERT_EQ(fixture.urlOpener->requests().size(), 1u);
    EXPECT_TRUE(std::holds_alternative<RecordingUrlOpener::SystemSettings>(
        fixture.urlOpener->requests()[0]));
}

} // namespace
} // namespace berthkeep

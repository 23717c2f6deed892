#pragma once

#include <QObject>

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "Berthkeep/Domain/FullMonitoringCapability.hpp"
#include "Berthkeep/Domain/FullMonitoringOnboardingState.hpp"
#include "Berthkeep/Domain/FullMonitoringPreference.hpp"
#include "Berthkeep/Shell/LaunchAtLoginManager.hpp"
#include "BerthkeepShared/BerthkeepLogger.hpp"
#include "platform/Defaults/UserDefaults.hpp"

namespace berthkeep {

// The user's choices, kept in the user defaults and published to the views.
// Main thread only.
//
// Reading at creation writes nothing (migrated values reach the defaults only
// when next assigned). Every setter except setAnonymousUsageStatisticsEnabled
// runs its change handler on every call, an equal value included: it writes the
// value at once and logs the change. Callers that must not repeat the side
// effects compare first.
//
// Signals: objectWillChange() before any published value is assigned, then the
// property's own *Changed signal once the value is in place (before its handler
// runs). The store forwards these as its own.
class AppPreferencesStore : public QObject {
    Q_OBJECT

public:
    struct Keys {
        static constexpr const char* launchAtLoginEnabled = "berthkeep.launchAtLoginEnabled";
        static constexpr const char* notificationsEnabled = "berthkeep.notificationsEnabled";
        static constexpr const char* fullMonitoringPreference =
            "berthkeep.fullMonitoringPreference";
        static constexpr const char* fullMonitoringOnboardingState =
            "berthkeep.fullMonitoringOnboardingState";
        static constexpr const char* fullMonitoringCapability =
            "berthkeep.fullMonitoringCapability";
        static constexpr const char* adaptiveTargetedAssistEnabled =
            "berthkeep.adaptiveTargetedAssistEnabled";
        static constexpr const char* anonymousUsageStatisticsEnabled =
            "berthkeep.anonymousUsageStatisticsEnabled";
        static constexpr const char* excludedDriveIDs = "berthkeep.excludedDriveIDs";
        static constexpr const char* fullMonitoringUserOverride =
            "berthkeep.fullMonitoringUserOverride";
        // Settings of older versions, read only by the migration.
        static constexpr const char* activityDetectionMode = "berthkeep.activityDetectionMode";
        static constexpr const char* fullMonitoringConsentState =
            "berthkeep.fullMonitoringConsentState";
    };

    struct FullMonitoringState {
        FullMonitoringPreference preference = FullMonitoringPreference::on;
        FullMonitoringOnboardingState onboardingState = FullMonitoringOnboardingState::acknowledged;
        FullMonitoringCapability capability = FullMonitoringCapability::unknown();

        bool operator==(const FullMonitoringState&) const = default;
    };

    // launchAtLoginManager: over the login-item service the caller chose; not
    // null (std::invalid_argument).
    AppPreferencesStore(std::shared_ptr<UserDefaults> defaults, BerthkeepLogger logger,
                        std::shared_ptr<LaunchAtLoginManager> launchAtLoginManager,
                        QObject* parent = nullptr);

    bool launchAtLoginEnabled() const { return m_values.launchAtLoginEnabled; }
    bool notificationsEnabled() const { return m_values.notificationsEnabled; }
    FullMonitoringPreference fullMonitoringPreference() const {
        return m_values.fullMonitoring.preference;
    }
    FullMonitoringOnboardingState fullMonitoringOnboardingState() const {
        return m_values.fullMonitoring.onboardingState;
    }
    const FullMonitoringCapability& fullMonitoringCapability() const {
        return m_values.fullMonitoring.capability;
    }
    bool adaptiveTargetedAssistEnabled() const { return m_values.adaptiveTargetedAssistEnabled; }
    bool anonymousUsageStatisticsEnabled() const {
        return m_values.anonymousUsageStatisticsEnabled;
    }
    const std::set<std::string>& excludedDriveIDs() const { return m_values.excludedDriveIDs; }

    // Registers or unregisters the login item first; on failure the previous
    // value is restored (once) and the failure logged.
    void setLaunchAtLoginEnabled(bool enabled);
    void setNotificationsEnabled(bool enabled);
    void setFullMonitoringPreference(FullMonitoringPreference preference);
    void setFullMonitoringOnboardingState(FullMonitoringOnboardingState state);
    void setFullMonitoringCapability(FullMonitoringCapability capability);
    void setAdaptiveTargetedAssistEnabled(bool enabled);
    void setExcludedDriveIDs(std::set<std::string> driveIDs);
    // The user's one change: this drive excluded or not, on top of the
    // exclusions the defaults hold when it is written (a settings file put in
    // place is read first), the others left as they are. Publishes what the
    // defaults then hold.
    void setDriveExcluded(const std::string& driveID, bool excluded);
    // The persisting path of the usage-statistics consent: nothing happens when
    // the value is unchanged; no log.
    void setAnonymousUsageStatisticsEnabled(bool enabled);

    // Brings the login item in line with the preference, once per launch; never
    // writes or rolls back the preference.
    void performInitialLaunchAtLoginSync();
    // Makes a stored Full Monitoring "off" stick across the migration.
    void markFullMonitoringUserOverride();

    LaunchAtLoginManager& launchAtLoginManager() { return *m_launchAtLoginManager; }
    const LaunchAtLoginManager& launchAtLoginManager() const { return *m_launchAtLoginManager; }
    const std::shared_ptr<UserDefaults>& defaults() const { return m_defaults; }

    // The string under "berthkeep.activityDetectionMode", or "".
    static std::string persistedActivityDetectionModeRawValue(const UserDefaults& defaults);
    // The Full Monitoring triple read with the migration of older settings.
    static FullMonitoringState resolvePersistedFullMonitoringState(const UserDefaults& defaults);
    // The onboarding state of an older stored consent string.
    static FullMonitoringOnboardingState
    decodeLegacyFullMonitoringConsentState(const std::optional<std::string>& stored);

signals:
    void objectWillChange();
    void launchAtLoginEnabledChanged(bool enabled);
    void notificationsEnabledChanged(bool enabled);
    void fullMonitoringPreferenceChanged(berthkeep::FullMonitoringPreference preference);
    void fullMonitoringOnboardingStateChanged(berthkeep::FullMonitoringOnboardingState state);
    void fullMonitoringCapabilityChanged();
    void adaptiveTargetedAssistEnabledChanged(bool enabled);
    void anonymousUsageStatisticsEnabledChanged(bool enabled);
    void excludedDriveIDsChanged();
    void storedValuesAdopted();

private:
    // The published preferences, as read from the defaults.
    struct Stored {
        bool launchAtLoginEnabled = false;
        bool notificationsEnabled = true;
        FullMonitoringState fullMonitoring;
        bool adaptiveTargetedAssistEnabled = true;
        bool anonymousUsageStatisticsEnabled = false;
        std::set<std::string> excludedDriveIDs;

        bool operator==(const Stored&) const = default;
    };
    static Stored readStored(const UserDefaults& defaults);
    static std::set<std::string> readExcludedDriveIDs(const UserDefaults& defaults);
    // Takes the preferences the defaults hold now, after they were read again
    // from a file put in place: each one that differs is published (its
    // signals as for an assignment), nothing is written or logged, and then
    // storedValuesAdopted(). The login item is left to the next launch.
    void adoptStoredValues();

    // Both return true when the login item took the value.
    bool assignLaunchAtLogin(bool enabled);
    bool syncLaunchAtLogin(bool enabled, bool previous);
    static std::string text(bool value) { return value ? "true" : "false"; }

    std::shared_ptr<UserDefaults> m_defaults;
    BerthkeepLogger m_logger;
    std::shared_ptr<LaunchAtLoginManager> m_launchAtLoginManager;

    Stored m_values;

    // Set while the previous launch-at-login value is being restored, so that a
    // failing restore does not start another one.
    bool m_restoringLaunchAtLogin = false;
};

} // namespace berthkeep

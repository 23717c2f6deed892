/*
 * Keeps one snapshot of the user's preferences read from UserDefaults, migrating older Full
 * Monitoring settings as it reads, and republishes whatever differs when the defaults are
 * reloaded. Each setter updates the snapshot, emits objectWillChange and then the property's own
 * signal, and then writes to the defaults and usually logs. Launch at Login also drives the
 * login-item manager, and if that fails it rolls back once, with m_restoringLaunchAtLogin stopping
 * a second rollback. The static readers need no instance, so other code can read the stored values
 * directly.
 */
#include "Berthkeep/Settings/AppPreferencesStore.hpp"

#include <stdexcept>
#include <utility>
#include <vector>

#include "BerthkeepShared/BerthkeepPreferencesDefaultsKey.hpp"

namespace berthkeep {

// The two key constants must be the same string so that this store and the shared code read the
// same default; if they differ, the build fails.
static_assert(std::string_view(AppPreferencesStore::Keys::adaptiveTargetedAssistEnabled) ==
              std::string_view(BerthkeepPreferencesDefaultsKey::adaptiveTargetedAssistEnabled));

namespace {

// A Boolean, or a number that is exactly 0 or 1; anything else is unreadable.
std::optional<bool> storedBool(const UserDefaults& defaults, const std::string& key) {
    // A missing key gives nullopt, so the caller's value_or default applies. For example, integer
    // 1 gives true, integer 2 gives nullopt, real 0.5 gives nullopt, and a string gives nullopt.
    const auto value = defaults.object(key);
    if (!value) {
        return std::nullopt;
    }
    if (const auto boolean = value->boolean()) {
        return *boolean;
    }
    if (const auto integer = value->integer(); integer && (*integer == 0 || *integer == 1)) {
        return *integer == 1;
    }
    if (const auto real = value->real(); real && (*real == 0.0 || *real == 1.0)) {
        return *real == 1.0;
    }
    return std::nullopt;
}

// A value of any other type, such as a number, is treated the same as a missing key.
std::optional<std::string> storedString(const UserDefaults& defaults, const std::string& key) {
    const auto value = defaults.object(key);
    if (!value || value->string() == nullptr) {
        return std::nullopt;
    }
    return *value->string();
}

} // namespace

AppPreferencesStore::AppPreferencesStore(std::shared_ptr<UserDefaults> defaults,
                                         BerthkeepLogger logger,
                                         std::shared_ptr<LaunchAtLoginManager> launchAtLoginManager,
                                         QObject* parent)
    : QObject(parent)
    , m_defaults(std::move(defaults))
    , m_logger(std::move(logger))
    , m_launchAtLoginManager(std::move(launchAtLoginManager)) {
    // The check runs before anything is read or connected, so a throw leaves no half-built store
    // listening to the defaults.
    if (!m_launchAtLoginManager) {
        throw std::invalid_argument("AppPreferencesStore: no launch-at-login manager");
    }
    // Nothing is connected to the store's signals yet, so this first read announces nothing, and
    // it writes nothing back.
    m_values = readStored(*m_defaults);
    // Connected after the first read, so only later reloads go through adoptStoredValues and its
    // per-property signals.
    connect(m_defaults.get(), &UserDefaults::reloaded, this,
            &AppPreferencesStore::adoptStoredValues);
}

// The defaults used when a key is unreadable match Stored's member initialisers: notifications on,
// assist on, statistics off, and launch off.
AppPreferencesStore::Stored AppPreferencesStore::readStored(const UserDefaults& defaults) {
    Stored stored;
    stored.excludedDriveIDs = readExcludedDriveIDs(defaults);
    stored.notificationsEnabled = storedBool(defaults, Keys::notificationsEnabled).value_or(true);
    stored.fullMonitoring = resolvePersistedFullMonitoringState(defaults);
    stored.adaptiveTargetedAssistEnabled =
        storedBool(defaults, Keys::adaptiveTargetedAssistEnabled).value_or(true);
    stored.anonymousUsageStatisticsEnabled =
        storedBool(defaults, Keys::anonymousUsageStatisticsEnabled).value_or(false);
    stored.launchAtLoginEnabled = storedBool(defaults, Keys::launchAtLoginEnabled).value_or(false);
    return stored;
}

// A missing key, or a value that is not a string array, gives an empty set, and duplicate
// identifiers collapse into one entry.
std::set<std::string> AppPreferencesStore::readExcludedDriveIDs(const UserDefaults& defaults) {
    if (const auto value = defaults.object(Keys::excludedDriveIDs)) {
        if (const auto identifiers = value->stringArrayValue()) {
            return std::set<std::string>(identifiers->begin(), identifiers->end());
        }
    }
    return {};
}

void AppPreferencesStore::adoptStoredValues() {
    Stored stored = readStored(*m_defaults);
    // An unchanged snapshot emits nothing at all, not even storedValuesAdopted.
    if (stored == m_values) {
        return;
    }
    // A single objectWillChange covers the whole batch and is emitted while the old values are
    // still readable.
    emit objectWillChange();
    // held keeps the old snapshot so that each field can be compared after m_values already holds
    // the new one.
    const Stored held = std::exchange(m_values, std::move(stored));
    if (m_values.launchAtLoginEnabled != held.launchAtLoginEnabled) {
        emit launchAtLoginEnabledChanged(m_values.launchAtLoginEnabled);
    }
    if (m_values.notificationsEnabled != held.notificationsEnabled) {
        emit notificationsEnabledChanged(m_values.notificationsEnabled);
    }
    if (m_values.fullMonitoring.preference != held.fullMonitoring.preference) {
        emit fullMonitoringPreferenceChanged(m_values.fullMonitoring.preference);
    }
    if (m_values.fullMonitoring.onboardingState != held.fullMonitoring.onboardingState) {
        emit fullMonitoringOnboardingStateChanged(m_values.fullMonitoring.onboardingState);
    }
    // This signal carries no value, so listeners read fullMonitoringCapability() for the new
    // value.
    if (!(m_values.fullMonitoring.capability == held.fullMonitoring.capability)) {
        emit fullMonitoringCapabilityChanged();
    }
    if (m_values.adaptiveTargetedAssistEnabled != held.adaptiveTargetedAssistEnabled) {
        emit adaptiveTargetedAssistEnabledChanged(m_values.adaptiveTargetedAssistEnabled);
    }
    if (m_values.anonymousUsageStatisticsEnabled != held.anonymousUsageStatisticsEnabled) {
        emit anonymousUsageStatisticsEnabledChanged(m_values.anonymousUsageStatisticsEnabled);
    }
    if (m_values.excludedDriveIDs != held.excludedDriveIDs) {
        emit excludedDriveIDsChanged();
    }
    // Emitted after every per-property signal, and only when at least one field changed.
    emit storedValuesAdopted();
}

void AppPreferencesStore::setLaunchAtLoginEnabled(bool enabled) {
    assignLaunchAtLogin(enabled);
}

bool AppPreferencesStore::assignLaunchAtLogin(bool enabled) {
    // The value is published before the manager is asked, so a failure that is rolled back shows
    // listeners a second pair of signals that reverts the change.
    const bool previous = m_values.launchAtLoginEnabled;
    emit objectWillChange();
    m_values.launchAtLoginEnabled = enabled;
    emit launchAtLoginEnabledChanged(enabled);
    return syncLaunchAtLogin(enabled, previous);
}

bool AppPreferencesStore::syncLaunchAtLogin(bool enabled, bool previous) {
    // An empty failure string means success, so an exception whose what() is empty is given a text
    // rather than being taken for success.
    std::string failure;
    try {
        if (enabled) {
            m_launchAtLoginManager->enable();
        } else {
            m_launchAtLoginManager->disable();
        }
    } catch (const std::exception& error) {
        failure = error.what();
        if (failure.empty()) {
            failure = "unknown error";
        }
    }
    if (failure.empty()) {
        // The defaults are written only after the manager accepted the value, so the stored
        // preference never records a failed change.
        m_defaults->setBool(Keys::launchAtLoginEnabled, enabled);
        m_logger.notice(BerthkeepLogCategory::settings, "settings.launch_at_login.updated",
                        "Launch at Login preference changed", {{"enabled", text(enabled)}});
        return true;
    }
    if (m_restoringLaunchAtLogin) {
        // The restore itself failed: stop here rather than flip back and forth.
        // The property keeps the restored value and nothing is written.
        m_logger.error(BerthkeepLogCategory::settings, "settings.launch_at_login.restore.failed",
                       "Failed to restore previous launch at login state",
                       {{"error", failure}, {"attempted_value", text(enabled)}});
        return false;
    }
    // For example, enabling from false fails, the flag is set, and assignLaunchAtLogin(false)
    // publishes false and calls disable. If disable succeeds, false is written and this returns
    // true; if it fails, the branch above logs and returns false.
    m_restoringLaunchAtLogin = true;
    bool restored = false;
    try {
        restored = assignLaunchAtLogin(previous);
    } catch (...) {
        m_restoringLaunchAtLogin = false;
        throw;
    }
    m_restoringLaunchAtLogin = false;
    if (restored) {
        m_logger.error(BerthkeepLogCategory::settings, "settings.launch_at_login.sync.failed",
                       "Failed to sync launch at login state, rolled back to previous value",
                       {{"error", failure},
                        {"attempted_value", text(enabled)},
                        {"rolled_back_to", text(previous)}});
    } else {
        // The login item may now match neither value; say so rather than claim a
        // roll-back.
        m_logger.error(BerthkeepLogCategory::settings, "settings.launch_at_login.sync.failed",
                       "Failed to sync launch at login state, and the previous value could not "
                       "be restored",
                       {{"error", failure},
                        {"attempted_value", text(enabled)},
                        {"restore_failed_for", text(previous)}});
    }
    // The result is false even after a successful rollback, because the value asked for was not
    // taken.
    return false;
}

// There is no equality check, so repeated calls with the same value each write the value and log
// it.
void AppPreferencesStore::setNotificationsEnabled(bool enabled) {
    emit objectWillChange();
    m_values.notificationsEnabled = enabled;
    emit notificationsEnabledChanged(enabled);
    m_defaults->setBool(Keys::notificationsEnabled, enabled);
    m_logger.notice(BerthkeepLogCategory::settings, "settings.notifications.updated",
                    "Notifications preference changed", {{"enabled", text(enabled)}});
}

void AppPreferencesStore::setFullMonitoringPreference(FullMonitoringPreference preference) {
    emit objectWillChange();
    m_values.fullMonitoring.preference = preference;
    emit fullMonitoringPreferenceChanged(preference);
    // The preference is stored as text and read back through fullMonitoringPreferenceFromString in
    // resolvePersistedFullMonitoringState.
    m_defaults->setString(Keys::fullMonitoringPreference, toString(preference));
    m_logger.notice(BerthkeepLogCategory::settings, "settings.full_monitoring.preference.updated",
                    "Full Monitoring preference changed", {{"preference", toString(preference)}});
}

void AppPreferencesStore::setFullMonitoringOnboardingState(FullMonitoringOnboardingState state) {
    emit objectWillChange();
    m_values.fullMonitoring.onboardingState = state;
    emit fullMonitoringOnboardingStateChanged(state);
    // Unlike the other setters, this one writes no log entry.
    m_defaults->setString(Keys::fullMonitoringOnboardingState, toString(state));
}

void AppPreferencesStore::setFullMonitoringCapability(FullMonitoringCapability capability) {
    emit objectWillChange();
    m_values.fullMonitoring.capability = std::move(capability);
    emit fullMonitoringCapabilityChanged();
    // The text is taken from the member, because the parameter has already been moved from.
    m_defaults->setString(Keys::fullMonitoringCapability,
                          m_values.fullMonitoring.capability.storedString());
}

void AppPreferencesStore::setAdaptiveTargetedAssistEnabled(bool enabled) {
    emit objectWillChange();
    m_values.adaptiveTargetedAssistEnabled = enabled;
    emit adaptiveTargetedAssistEnabledChanged(enabled);
    m_defaults->setBool(Keys::adaptiveTargetedAssistEnabled, enabled);
    m_logger.notice(BerthkeepLogCategory::settings, "settings.adaptive_targeted_assist.updated",
                    "Adaptive targeted assist preference changed", {{"enabled", text(enabled)}});
}

void AppPreferencesStore::setExcludedDriveIDs(std::set<std::string> driveIDs) {
    emit objectWillChange();
    m_values.excludedDriveIDs = std::move(driveIDs);
    emit excludedDriveIDsChanged();
    // std::set orders by bytes, which for UTF-8 is the order of Unicode scalar values.
    const std::vector<std::string> sorted(m_values.excludedDriveIDs.begin(),
                                          m_values.excludedDriveIDs.end());
    // The array is written in the set's order, so equal sets always produce the same stored array.
    m_defaults->setStringArray(Keys::excludedDriveIDs, sorted);
}

void AppPreferencesStore::setDriveExcluded(const std::string& driveID, bool excluded) {
    // The change is made in the defaults first and then read back, so exclusions another writer
    // stored are kept, not overwritten by this store's copy.
    m_defaults->setMember(Keys::excludedDriveIDs, driveID, excluded);
    auto held = readExcludedDriveIDs(*m_defaults);
    // An unchanged result, such as excluding a drive that is already excluded, emits nothing; this
    // path writes no log entry.
    if (held == m_values.excludedDriveIDs) {
        return;
    }
    emit objectWillChange();
    m_values.excludedDriveIDs = std::move(held);
    emit excludedDriveIDsChanged();
}

void AppPreferencesStore::setAnonymousUsageStatisticsEnabled(bool enabled) {
    // This is the only setter that returns early on an equal value, so repeating a consent value
    // neither signals nor writes.
    if (enabled == m_values.anonymousUsageStatisticsEnabled) {
        return;
    }
    emit objectWillChange();
    m_values.anonymousUsageStatisticsEnabled = enabled;
    emit anonymousUsageStatisticsEnabledChanged(enabled);
    m_defaults->setBool(Keys::anonymousUsageStatisticsEnabled, enabled);
}

void AppPreferencesStore::performInitialLaunchAtLoginSync() {
    // A present reason means the runtime has no login item to sync; the preference is only logged.
    if (const auto reason = m_launchAtLoginManager->unavailableReason()) {
        m_logger.notice(
            BerthkeepLogCategory::settings, "launch_at_login.initial_sync.skipped",
            "Skipped initial launch at login sync in unsupported runtime",
            {{"enabled_preference", text(m_values.launchAtLoginEnabled)}, {"reason", *reason}});
        return;
    }
    try {
        if (m_values.launchAtLoginEnabled) {
            m_launchAtLoginManager->enable();
        } else {
            m_launchAtLoginManager->disable();
        }
    } catch (const std::exception& error) {
        // A failure is only logged; neither the published value nor the defaults change.
        m_logger.error(BerthkeepLogCategory::settings, "launch_at_login.initial_sync.failed",
                       "Failed to sync initial launch at login state", {{"error", error.what()}});
    }
}

void AppPreferencesStore::markFullMonitoringUserOverride() {
    // Only the flag is written. The preference itself is unchanged, but a stored "off" now
    // survives the next read.
    m_defaults->setBool(Keys::fullMonitoringUserOverride, true);
}

std::string
AppPreferencesStore::persistedActivityDetectionModeRawValue(const UserDefaults& defaults) {
    // A missing or non-string value gives the empty string.
    return storedString(defaults, Keys::activityDetectionMode).value_or(std::string());
}

FullMonitoringOnboardingState AppPreferencesStore::decodeLegacyFullMonitoringConsentState(
    const std::optional<std::string>& stored) {
    if (!stored) {
        return FullMonitoringOnboardingState::notDetermined;
    }
    // Current state names are tried first; the two older words are mapped only when they are not
    // current names.
    if (const auto state = fullMonitoringOnboardingStateFromString(*stored)) {
        return *state;
    }
    if (*stored == "declined") {
        return FullMonitoringOnboardingState::deferred;
    }
    if (*stored == "enabled") {
        return FullMonitoringOnboardingState::acknowledged;
    }
    // Any other unrecognised text is treated as if nothing were stored.
    return FullMonitoringOnboardingState::notDetermined;
}

AppPreferencesStore::FullMonitoringState
AppPreferencesStore::resolvePersistedFullMonitoringState(const UserDefaults& defaults) {
    const auto storedPreference = storedString(defaults, Keys::fullMonitoringPreference);
    const auto preference =
        storedPreference ? fullMonitoringPreferenceFromString(*storedPreference) : std::nullopt;
    // A readable current-format preference takes precedence, and the older keys are then ignored.
    if (preference) {
        const auto onboarding = decodeLegacyFullMonitoringConsentState(
            storedString(defaults, Keys::fullMonitoringOnboardingState));
        const auto storedCapability = storedString(defaults, Keys::fullMonitoringCapability);
        const auto capability =
            (storedCapability ? FullMonitoringCapability::fromStoredString(*storedCapability)
                              : std::nullopt)
                .value_or(FullMonitoringCapability::unknown());
        // Only a stored Boolean counts: the override is always written as one.
        const auto storedOverride = defaults.object(Keys::fullMonitoringUserOverride);
        // A stored 0 or 1 number does not count as an override here, unlike in storedBool.
        const bool userOverride = storedOverride && storedOverride->boolean().value_or(false);
        if (*preference == FullMonitoringPreference::off && !userOverride) {
            // An "off" the user never chose came from an older default: turn it on.
            return {FullMonitoringPreference::on, FullMonitoringOnboardingState::acknowledged,
                    FullMonitoringCapability::unknown()};
        }
        // For example, "on" with onboarding "deferred" keeps both values exactly as stored.
        return {*preference, onboarding, capability};
    }

    // Presence of any type counts here, so a non-string mode still counts as an older setting and
    // goes on to the migration below.
    const bool hasMode = defaults.object(Keys::activityDetectionMode).has_value();
    const bool hasConsent = defaults.object(Keys::fullMonitoringConsentState).has_value();
    // With neither the current key nor any older key present, this is treated as a fresh start,
    // which gets on and acknowledged.
    if (!hasMode && !hasConsent) {
        return {FullMonitoringPreference::on, FullMonitoringOnboardingState::acknowledged,
                FullMonitoringCapability::unknown()};
    }
    const auto mode = storedString(defaults, Keys::activityDetectionMode);
    const bool enhancedMode = mode && (*mode == "standard" || *mode == "enhanced");
    const auto consent = storedString(defaults, Keys::fullMonitoringConsentState);
    // For example, mode "enhanced" with consent "enabled" gives on and acknowledged; mode
    // "standard" with "declined" gives off and deferred; no mode with "enabled" gives off and
    // acknowledged.
    const bool on = enhancedMode && consent && *consent == "enabled";
    return {on ? FullMonitoringPreference::on : FullMonitoringPreference::off,
            decodeLegacyFullMonitoringConsentState(consent), FullMonitoringCapability::unknown()};
}

} // namespace berthkeep

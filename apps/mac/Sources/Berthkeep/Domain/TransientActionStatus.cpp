/*
 * Builds the title, detail line and tone of the panel shown after an eject, a mount, a sleep
 * request or a settings attempt. Each result factory picks one headline count by precedence:
 * drives no longer attached first, then the busy or failed count, then the success count. The
 * detail line holds the target's name when one is given, else the remaining non-zero counts joined
 * by countsText. All counts are phrased through driveCountText, so titles and details read alike.
 */
#include "Berthkeep/Domain/TransientActionStatus.hpp"

#include "Berthkeep/Domain/DriveCountText.hpp"

#include <initializer_list>
#include <utility>

namespace berthkeep {

namespace {

using Counts = std::initializer_list<std::pair<std::int64_t, const char*>>;

// The counts that are not zero, joined: "1 drive still in use, 2 drives ejected".
std::optional<std::string> countsText(Counts counts) {
    // Stays empty when every count is below 1, so the panel then has no detail line.
    std::optional<std::string> text;
    for (const auto& [count, outcome] : counts) {
        if (count >= 1) {
            const std::string part = driveCountText(count) + outcome;
            // Example: {1, " still in use"} then {2, " ejected"} gives "1 drive still in use",
            // then appends ", 2 drives ejected".
            text = text ? *text + ", " + part : part;
        }
    }
    return text;
}

// "1 drive not attached", with the target's name or, below, the other
// counts that are not zero.
TransientActionStatus noLongerAttached(TransientActionStatusAction action, std::int64_t goneCount,
                                       const std::optional<std::string>& targetName,
                                       Counts others) {
    // Always attention tone; a target name replaces the other counts entirely rather than joining
    // them.
    return {action, driveCountText(goneCount) + " not attached",
            targetName ? targetName : countsText(others), TransientActionStatusTone::attention};
}

} // namespace

TransientActionStatus TransientActionStatus::result(TransientActionStatusAction action,
                                                    std::int64_t ejectedCount,
                                                    std::int64_t stillBusyCount,
                                                    const std::optional<std::string>& targetName,
                                                    std::int64_t noLongerAttachedCount) {
    // Gone drives outrank busy ones; the busy count then appears only in the detail line, before
    // the ejected count.
    if (noLongerAttachedCount >= 1) {
        return noLongerAttached(action, noLongerAttachedCount, targetName,
                                {{stillBusyCount, " still in use"}, {ejectedCount, " ejected"}});
    }
    // Nothing stayed busy, so the tone is success. Eject-and-sleep without a target says in the
    // detail that sleep is starting.
    if (stillBusyCount < 1) {
        std::optional<std::string> detail = targetName;
        if (!detail && action == TransientActionStatusAction::ejectAndSleep) {
            detail = "Putting Mac to sleep";
        }
        return {action, driveCountText(ejectedCount) + " ejected", detail,
                TransientActionStatusTone::success};
    }
    std::optional<std::string> detail = targetName;
    // Example: 2 ejected and 1 busy with no target gives the title "1 drive still in use" and the
    // detail "2 drives ejected".
    if (!detail && ejectedCount >= 1) {
        detail = driveCountText(ejectedCount) + " ejected";
    }
    return {action, driveCountText(stillBusyCount) + " still in use", detail,
            TransientActionStatusTone::attention};
}

TransientActionStatus
TransientActionStatus::mountResult(TransientActionStatusAction action, std::int64_t mountedCount,
                                   std::int64_t failedCount,
                                   const std::optional<std::string>& targetName,
                                   std::int64_t noLongerAttachedCount, std::int64_t waitingCount) {
    // One suffix for both the title and the joined counts, so the two places phrase waiting the
    // same way.
    constexpr const char* waiting = " waiting for wake";
    if (noLongerAttachedCount >= 1) {
        return noLongerAttached(action, noLongerAttachedCount, targetName,
                                {{failedCount, " could not mount"},
                                 {waitingCount, waiting},
                                 {mountedCount, " mounted"}});
    }
    // Failures outrank waiting. With 1 failed, 2 waiting, 3 mounted and no target: "1 drive could
    // not mount", then "2 drives waiting for wake, 3 drives mounted" below.
    if (failedCount >= 1) {
        return {action, driveCountText(failedCount) + " could not mount",
                targetName ? targetName
                           : countsText({{waitingCount, waiting}, {mountedCount, " mounted"}}),
                TransientActionStatusTone::attention};
    }
    // Drives waiting for wake are not treated as a failure, so the tone stays success.
    if (waitingCount >= 1) {
        return {action, driveCountText(waitingCount) + waiting,
                targetName ? targetName : countsText({{mountedCount, " mounted"}}),
                TransientActionStatusTone::success};
    }
    // Reached only when nothing was gone, failed or waiting.
    return {action, driveCountText(mountedCount) + " mounted", targetName,
            TransientActionStatusTone::success};
}

// Attention tone although every eject succeeded, because the sleep part did not.
TransientActionStatus TransientActionStatus::sleepRequestFailed(std::int64_t ejectedCount) {
    return {TransientActionStatusAction::ejectAndSleep, driveCountText(ejectedCount) + " ejected",
            "Sleep could not start", TransientActionStatusTone::attention};
}

TransientActionStatus TransientActionStatus::settingsDidNotOpen(std::string reason) {
    // The caller's reason becomes the detail line as given.
    return {TransientActionStatusAction::openSettings, "Settings could not open", std::move(reason),
            TransientActionStatusTone::attention};
}

} // namespace berthkeep

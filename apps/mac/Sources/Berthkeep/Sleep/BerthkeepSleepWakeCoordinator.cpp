/*
 * Coordinates the app's answers to system sleep and wake. It routes power notifications to the
 * main thread, holds at most one pending will-sleep acknowledgement with its id, and arms an
 * optional time-out for it. It also delays and merges volume refreshes, and runs one wake remount
 * attempt at a time with an optional catch-up replay. A new will-sleep goes through
 * installPendingSleepAcknowledger, which first answers the earlier one. The pending
 * acknowledgement then ends by an explicit acknowledge, by a clear that skips the answer and emits
 * sleepHoldCut, or by the time-out. The asynchronous steps are coroutines started with
 * startMainActorTask, each holding a cancel token and, where they touch the coordinator, a
 * QPointer, so cancellation or destruction stops them from acting.
 */
#include "Berthkeep/Sleep/BerthkeepSleepWakeCoordinator.hpp"

#include <algorithm>

#include <QUuid>

#include "BerthkeepShared/MainActorTask.hpp"
#include "BerthkeepShared/MainThread.hpp"

namespace berthkeep {

namespace {

constexpr BerthkeepLogCategory reliability = BerthkeepLogCategory::reliability;

// Uppercase UUID text without braces, used as a wake remount attempt id.
std::string freshID() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

} // namespace

BerthkeepSleepWakeCoordinator::BerthkeepSleepWakeCoordinator(BerthkeepLogger logger,
                                                             Duration groupedVolumeRefreshDelay,
                                                             Duration powerChangeAcknowledgeTimeout,
                                                             std::shared_ptr<Clock> clock,
                                                             QObject* parent)
    : QObject(parent)
    , m_logger(std::move(logger))
    , m_groupedVolumeRefreshDelay(groupedVolumeRefreshDelay)
    , m_powerChangeAcknowledgeTimeout(powerChangeAcknowledgeTimeout)
    , m_clock(std::move(clock)) {}

BerthkeepSleepWakeCoordinator::~BerthkeepSleepWakeCoordinator() {
    // Waiting tasks wake and find the coordinator gone.
    for (const auto& token :
         {m_pendingVolumeReconciliationTask, m_pendingSleepAcknowledgeTimeout, m_wakeRemountTask}) {
        // Each token may be null: never started, or reset once its task ended or was dropped.
        if (token) {
            token->cancel();
        }
    }
}

void BerthkeepSleepWakeCoordinator::registerSystemPowerNotifications(
    SystemPowerMonitor::WillSleepHandler onWillSleep, SystemPowerMonitor::DidWakeHandler onDidWake,
    std::shared_ptr<SystemPowerRegistering> registrar) {
    // Both handlers are re-posted through postToMainThread, so the caller's handlers run there
    // rather than where the monitor calls them.
    auto willSleep = [onWillSleep = std::move(onWillSleep)](Acknowledge acknowledge) {
        postToMainThread(
            [onWillSleep, acknowledge = std::move(acknowledge)] { onWillSleep(acknowledge); });
    };
    auto didWake = [onDidWake = std::move(onDidWake)] {
        postToMainThread(onDidWake);
    };
    // Reset first so the old monitor is destroyed before the new one is built; assigning the new
    // one directly would build it while the old still exists.
    m_powerMonitor.reset();
    m_powerMonitor = std::make_unique<SystemPowerMonitor>(m_logger, std::move(willSleep),
                                                          std::move(didWake), std::move(registrar));
}

void BerthkeepSleepWakeCoordinator::scheduleVolumeReconciliationRefresh(Refresh refresh) {
    // Each call replaces the one still waiting: with a 2 s delay, calls at 0 s and 1 s run only
    // the second refresh, at 3 s.
    if (m_pendingVolumeReconciliationTask) {
        m_pendingVolumeReconciliationTask->cancel();
    }
    // A delay of zero or less cancels any waiting refresh and schedules none.
    if (m_groupedVolumeRefreshDelay <= Duration::zero()) {
        return;
    }
    auto token = CancelToken::make();
    m_pendingVolumeReconciliationTask = token;
    startMainActorTask([clock = m_clock, delay = m_groupedVolumeRefreshDelay, token,
                        refresh = std::make_shared<Refresh>(std::move(
                            refresh))] { return runVolumeRefresh(clock, delay, token, refresh); },
                       "volume reconciliation refresh");
}

QCoro::Task<void>
BerthkeepSleepWakeCoordinator::runVolumeRefresh(std::shared_ptr<Clock> clock, Duration delay,
                                                std::shared_ptr<CancelToken> token,
                                                std::shared_ptr<Refresh> refresh) {
    co_await clock->sleep(delay, token);
    // Checked after the wait, so a cancel that comes while sleeping, including from the
    // destructor, stops the refresh.
    if (token->isCancelled()) {
        co_return;
    }
    co_await (*refresh)();
}

void BerthkeepSleepWakeCoordinator::installPendingSleepAcknowledger(std::string id,
                                                                    Acknowledge acknowledge) {
    // The system waits for an answer to every will-sleep: one left pending
    // would hold the older message until the system gives up on it.
    acknowledgePendingSleepPowerChange("superseded");
    disarmAcknowledgeTimeout();
    // Counted for every will-sleep, superseded ones included.
    ++m_sleepCount;
    m_pendingSleepAcknowledgerID = id;
    m_pendingSleepAcknowledger = std::move(acknowledge);
    // A wake seen before this sleep no longer counts: catch-up remounts do nothing until the next
    // wake.
    m_wakeObservedSinceLastSleep = false;
    m_pendingWakeRemountReplay = false;
    // With no positive time-out, the acknowledgement waits for an explicit acknowledge or clear.
    if (m_powerChangeAcknowledgeTimeout <= Duration::zero()) {
        return;
    }
    auto token = CancelToken::make();
    m_pendingSleepAcknowledgeTimeout = token;
    // The id is captured so the time-out answers only its own will-sleep; if a newer one replaced
    // it, the acknowledge skips it and logs that.
    startMainActorTask(
        [self = QPointer<BerthkeepSleepWakeCoordinator>(this), clock = m_clock,
         timeout = m_powerChangeAcknowledgeTimeout, token,
         id = std::move(id)] { return runAcknowledgeTimeout(self, clock, timeout, token, id); },
        "sleep acknowledge time-out");
}

QCoro::Task<void> BerthkeepSleepWakeCoordinator::runAcknowledgeTimeout(
    QPointer<BerthkeepSleepWakeCoordinator> self, std::shared_ptr<Clock> clock, Duration timeout,
    std::shared_ptr<CancelToken> token, std::string id) {
    const bool elapsed = co_await clock->sleep(timeout, token);
    // Acknowledges only when the full wait elapsed, the coordinator still exists and the token was
    // not cancelled; sleepHoldCut is emitted only if a pending acknowledgement was really
    // answered.
    if (elapsed && self && !token->isCancelled() &&
        self->acknowledgePendingSleepPowerChange("timeout", id)) {
        emit self->sleepHoldCut();
    }
}

void BerthkeepSleepWakeCoordinator::disarmAcknowledgeTimeout() {
    if (m_pendingSleepAcknowledgeTimeout) {
        m_pendingSleepAcknowledgeTimeout->cancel();
        m_pendingSleepAcknowledgeTimeout.reset();
    }
}

bool BerthkeepSleepWakeCoordinator::acknowledgePendingSleepPowerChange(
    const std::string& reason, const std::optional<std::string>& onlyIfID) {
    if (!m_pendingSleepAcknowledger) {
        return false;
    }
    // With no id given, whatever is pending is acknowledged.
    if (onlyIfID && onlyIfID != m_pendingSleepAcknowledgerID) {
        m_logger.notice(
            reliability, "sleep.power_change.acknowledge_skipped",
            "Skipped acknowledging a newer pending system sleep power change",
            {{"reason", reason},
             {"expected_sleep_power_change_id", *onlyIfID},
             {"current_sleep_power_change_id", m_pendingSleepAcknowledgerID.value_or("")}});
        return false;
    }
    disarmAcknowledgeTimeout();
    // State is cleared before the callback runs, so a call made from inside acknowledge() finds
    // nothing pending and the answer is given once.
    const Acknowledge acknowledge = std::move(m_pendingSleepAcknowledger);
    m_pendingSleepAcknowledger = nullptr;
    m_pendingSleepAcknowledgerID.reset();
    acknowledge();
    m_logger.notice(reliability, "sleep.power_change.acknowledged",
                    "Acknowledged pending system sleep power change", {{"reason", reason}});
    return true;
}

bool BerthkeepSleepWakeCoordinator::clearPendingSleepAcknowledger(
    const std::string& reason, const std::optional<std::string>& onlyIfIDMatches,
    bool requireExactMatch) {
    if (!m_pendingSleepAcknowledger) {
        return false;
    }
    // With requireExactMatch, an empty id matches only when the pending id is also empty; without
    // it, an empty id matches any pending acknowledgement.
    const bool matches = requireExactMatch
                             ? onlyIfIDMatches == m_pendingSleepAcknowledgerID
                             : !onlyIfIDMatches || onlyIfIDMatches == m_pendingSleepAcknowledgerID;
    if (!matches) {
        m_logger.notice(
            reliability, "sleep.power_change.clear_skipped",
            "Skipped clearing a newer pending system sleep power change",
            {{"reason", reason},
             {"expected_sleep_power_change_id", onlyIfIDMatches.value_or("")},
             {"current_sleep_power_change_id", m_pendingSleepAcknowledgerID.value_or("")}});
        return false;
    }
    disarmAcknowledgeTimeout();
    const std::string cleared = m_pendingSleepAcknowledgerID.value_or("");
    m_pendingSleepAcknowledger = nullptr;
    m_pendingSleepAcknowledgerID.reset();
    m_logger.notice(reliability, "sleep.power_change.cleared",
                    "Cleared pending system sleep power change without acknowledgement",
                    {{"reason", reason}, {"sleep_power_change_id", cleared}});
    // Still held at the wake: the system slept without waiting for the eject.
    emit sleepHoldCut();
    return true;
}

void BerthkeepSleepWakeCoordinator::markWakeObserved() {
    // A fresh wake supersedes any queued catch-up, since the wake's own remount is about to start.
    m_wakeObservedSinceLastSleep = true;
    m_pendingWakeRemountReplay = false;
}

void BerthkeepSleepWakeCoordinator::beginWakeRemount(WakeEventHandler handleWakeEvent) {
    ++m_wakeCount;
    markWakeObserved();
    startWakeRemount(std::move(handleWakeEvent));
}

void BerthkeepSleepWakeCoordinator::triggerWakeRemountCatchUpIfNeeded(
    WakeEventHandler handleWakeEvent) {
    // No wake since the last sleep: nothing to catch up on.
    if (!m_wakeObservedSinceLastSleep) {
        return;
    }
    if (m_wakeRemountTask) {
        // An attempt is running: the catch-up starts from runWakeRemount once it ends.
        m_pendingWakeRemountReplay = true;
    } else {
        startWakeRemount(std::move(handleWakeEvent));
    }
}

void BerthkeepSleepWakeCoordinator::startWakeRemount(WakeEventHandler handleWakeEvent) {
    const std::string attemptID = freshID();
    // Copied at start: the handler sees the will-sleep pending when the attempt began, even if it
    // is answered or replaced later.
    const std::optional<std::string> acknowledgerID = m_pendingSleepAcknowledgerID;
    if (m_wakeRemountTask) {
        // The older attempt keeps running until its handler returns, but no longer owns
        // m_wakeRemountTask.
        m_wakeRemountTask->cancel();
    }
    m_activeWakeRemountAttemptID = attemptID;
    auto task = CancelToken::make();
    m_wakeRemountTask = task;
    startMainActorTask(
        [self = QPointer<BerthkeepSleepWakeCoordinator>(this),
         handler = std::make_shared<WakeEventHandler>(std::move(handleWakeEvent)), attemptID,
         acknowledgerID,
         task] { return runWakeRemount(self, handler, attemptID, acknowledgerID, task); },
        "wake remount");
}

QCoro::Task<void> BerthkeepSleepWakeCoordinator::runWakeRemount(
    QPointer<BerthkeepSleepWakeCoordinator> self, std::shared_ptr<WakeEventHandler> handleWakeEvent,
    std::string attemptID, std::optional<std::string> acknowledgerID,
    std::shared_ptr<CancelToken> task) {
    co_await (*handleWakeEvent)(attemptID, acknowledgerID, task);
    if (!self) {
        co_return;
    }
    // Clears the id only if no newer attempt has replaced it.
    if (self->m_activeWakeRemountAttemptID == attemptID) {
        self->m_activeWakeRemountAttemptID.reset();
    }
    // A cancelled older attempt that ends late must not drop the newer
    // attempt's handle: cancelling and replays depend on it.
    if (self->m_wakeRemountTask == task) {
        self->m_wakeRemountTask.reset();
    }
    // A replay starts only when no newer attempt took over, and reuses this attempt's handler.
    if (self->m_pendingWakeRemountReplay && !self->m_wakeRemountTask) {
        self->m_pendingWakeRemountReplay = false;
        self->startWakeRemount(*handleWakeEvent);
    }
}

void BerthkeepSleepWakeCoordinator::cancelWakeRemount(const std::string& reason) {
    // A catch-up asked for behind the attempt goes too: started when the attempt
    // ends, maybe inside cancel(), it would run under the new sleep.
    m_pendingWakeRemountReplay = false;
    if (!m_wakeRemountTask) {
        return;
    }
    // Read first: a cancelled attempt may run to its end inside cancel().
    const std::string attemptID = m_activeWakeRemountAttemptID.value_or("");
    // Handle taken and reset before cancel(): an attempt that ends inside cancel() then finds no
    // handle of its own and starts no replay.
    const std::shared_ptr<CancelToken> task = std::move(m_wakeRemountTask);
    m_wakeRemountTask.reset();
    task->cancel();
    m_logger.notice(reliability, "sleep.wake.remount.cancel_requested",
                    "Marked in-flight wake remount as stale because another sleep event arrived",
                    {{"reason", reason}, {"remount_attempt_id", attemptID}});
}

} // namespace berthkeep

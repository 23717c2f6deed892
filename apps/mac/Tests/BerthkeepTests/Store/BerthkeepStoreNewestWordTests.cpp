#include "Berthkeep/Store/BerthkeepStore.hpp"

#include <gtest/gtest.h>

#include "SleepFixture.hpp"

// Work that ends late meets a drive the user has spoken about since: each drive
// answers to the newest word about it. And a drive counts as being mounted only
// while its own mount runs.
namespace berthkeep {
namespace {

using namespace std::chrono_literals;
using storetest::countOf;
using storetest::drive;
using storetest::noticeCount;
using storetest::SleepFixture;

// As a terminal's diskutil would: the program made no command for it.
void setMountedByHand(SleepFixture& fixture, BerthkeepStore& store, const std::string& id,
                      bool mounted) {
    for (DetectedDrive& current : fixture.inventory->drives) {
        if (current.id() == id) {
            current = drive(current.id(), current.name(), mounted, current.scope(),
                            current.bsdName(), current.ejectGroupID());
        }
    }
    store.refreshInventory();
}

// Alpha is up; Vol1, Vol2 and Vol3 of disk5 are down.
std::vector<DetectedDrive> alphaUpAndThreeVolumesDown() {
    const auto volume = [](const char* id, const char* name) {
        return drive(id, name, false, DetectedDrive::Scope::managed, std::string("disk5s") + id[1],
                     std::string("disk5"));
    };
    return {drive("a", "Alpha"), volume("v1", "Vol1"), volume("v2", "Vol2"), volume("v3", "Vol3")};
}

bool namesInclude(const BerthkeepLogEvent& event, const std::string& name) {
    return event.metadata.at("drive_names").find(name) != std::string::npos;
}

// Xray's sleep eject fails (busy) and Yankee's takes 14 s; the machine wakes 3 s
// in. At 5 s the user takes Xray down: from its card, from a terminal, or from
// its card while Xray's own old eject still runs. The late close queues only
// what its own eject took down and nobody has spoken about since.
TEST(BerthkeepStoreNewestWord, ALateCloseLeavesADriveTheUserTookDownAfterTheWake) {
    enum class By { card, terminal, cardDuringItsOwnEject };
    for (const By by : {By::card, By::terminal, By::cardDuringItsOwnEject}) {
        SCOPED_TRACE(static_cast<int>(by));
        SleepFixture fixture;
        fixture.inventory->drives = {drive("x", "Xray"), drive("y", "Yankee")};
        if (by == By::cardDuringItsOwnEject) {
            fixture.drives->ejectDelays = {{"x", 14s}};
        } else {
            fixture.drives->failing = {"x"};
            fixture.drives->ejectDelays = {{"y", 14s}};
        }
        fixture.timing.sleepTriggeredEjectTimeout = 15s;
        auto store = fixture.start();
        store->handleSystemPowerWillSleep([] {});
        fixture.pass(3s);
        store->beginWakeRemount();
        fixture.pass(2s);
        ASSERT_TRUE(fixture.sink->named("reliability.eject.closed_after_wake").empty());

        fixture.drives->failing.clear();
        fixture.drives->ejectDelays.erase("x");
        if (by == By::terminal) {
            setMountedByHand(fixture, *store, "x", false);
        } else {
            store->perform(DriveAction::Kind::eject, "x");
        }
        fixture.pass(30s);

        ASSERT_EQ(fixture.sink->named("reliability.eject.closed_after_wake").size(), 1u);
        EXPECT_FALSE(store->isCurrentlyMounted("x")) << "as the user left it";
        EXPECT_EQ(countOf(fixture.drives->mounts, "x"), 0u);
        EXPECT_EQ(countOf(fixture.queuedIDs(*store), "x"), 0u);
        for (const auto& scheduled : fixture.sink->named("sleep.wake.remount.scheduled")) {
            EXPECT_FALSE(namesInclude(scheduled, "Xray")) << scheduled.metadata.at("drive_names");
        }
        if (by != By::cardDuringItsOwnEject) {
            EXPECT_TRUE(store->isCurrentlyMounted("y")) << "its late eject is undone";
            const auto finished = fixture.sink->named("reliability.eject.finished");
            ASSERT_FALSE(finished.empty());
            EXPECT_EQ(finished.front().metadata.at("ejected_count"), "1")
                << "Xray's own eject failed";
        }
    }
}

// The sleep's ejects take 14 s each and the hold is cut at 25 s; the machine
// wakes and Bravo's eject ends after it, so Bravo is queued. Then the user
// clicks Eject All or Eject & Sleep: a drive Eject All finds down leaves the
// queue (Eject & Sleep keeps it for the wake of its sleep), and one being
// mounted when it begins is ejected once that mount ends. Nothing is mounted
// after the click.
TEST(BerthkeepStoreNewestWord, EjectAllIsTheUsersWordOnEveryDrive) {
    struct Case {
        const char* name;
        MenubarUtilityAction::Kind click;
        bool duringBravosMount;
    };
    for (const Case& test :
         {Case{"Eject All, Bravo down", MenubarUtilityAction::Kind::ejectAll, false},
          Case{"Eject & Sleep, Bravo down", MenubarUtilityAction::Kind::ejectAndSleep, false},
          Case{"Eject All, Bravo being mounted", MenubarUtilityAction::Kind::ejectAll, true}}) {
        SCOPED_TRACE(test.name);
        SleepFixture fixture;
        fixture.drives->ejectDelays = {{"a", 14s}, {"b", 14s}};
        fixture.timing.sleepTriggeredEjectTimeout = 15s;
        fixture.defaults->setBool(AppPreferencesStore::Keys::notificationsEnabled, false);
        auto store = fixture.start();
        store->handleSystemPowerWillSleep([] {});
        fixture.pass(25500ms);
        ASSERT_EQ(fixture.acknowledgedReasons(), std::vector<std::string>{"timeout"});
        store->beginWakeRemount();
        for (int step = 0; step < 100 && fixture.queuedIDs(*store) != std::vector<std::string>{"b"};
             ++step) {
            fixture.pass(100ms);
        }
        ASSERT_EQ(fixture.queuedIDs(*store), std::vector<std::string>{"b"})
            << "Bravo's late eject queued it";
        ASSERT_TRUE(store->isCurrentlyMounted("a")) << "the wake brought Alpha back";
        fixture.drives->ejectDelays.clear();
        if (test.duringBravosMount) {
            fixture.drives->mountDelays = {{"b", 5s}};
            for (int step = 0; step < 100 && !store->mountingDriveIDs().contains("b"); ++step) {
                fixture.pass(100ms);
            }
            ASSERT_TRUE(store->mountingDriveIDs().contains("b"));
        } else {
            fixture.pass(1s);
        }
        const std::size_t mountsBefore = countOf(fixture.drives->mounts, "b");
        store->perform(test.click);
        fixture.pass(20s);

        EXPECT_FALSE(store->isCurrentlyMounted("a"));
        EXPECT_FALSE(store->isCurrentlyMounted("b")) << "a user who unplugs now pulls nothing";
        EXPECT_EQ(countOf(fixture.drives->mounts, "b"), mountsBefore) << "no mount after the click";
        if (test.click == MenubarUtilityAction::Kind::ejectAndSleep) {
            EXPECT_EQ(fixture.sleepRequester->requests, 1);
            EXPECT_EQ(fixture.queuedIDs(*store), (std::vector<std::string>{"b", "a"}))
                << "what waited and what Eject & Sleep took down come back after its sleep";
        } else {
            EXPECT_EQ(countOf(fixture.queuedIDs(*store), "b"), 0u);
        }
    }
}

// Alpha, Bravo and Charlie come back at the wake; Alpha's mount takes 40 s, and
// a second will-sleep cancels the remount before it began the other two. Only
// Alpha, still in its mount when the hold is cut, slept mounted. When the
// machine wakes again at once instead, Bravo and Charlie are mounted without
// waiting for Alpha's mount, which runs once.
TEST(BerthkeepStoreNewestWord, ADriveCountsAsMountingOnlyWhileItsOwnMountRuns) {
    for (const bool wakesAtOnce : {false, true}) {
        SCOPED_TRACE(wakesAtOnce ? "wakes at once" : "sleeps");
        SleepFixture fixture;
        fixture.inventory->drives = {drive("a", "Alpha"), drive("b", "Bravo"),
                                     drive("c", "Charlie")};
        fixture.drives->mountDelays = {{"a", 40s}};
        fixture.defaults->setBool(AppPreferencesStore::Keys::notificationsEnabled, false);
        auto store = fixture.start();
        store->handleSystemPowerWillSleep([] {});
        fixture.pass(1s);
        ASSERT_EQ(fixture.queuedIDs(*store).size(), 3u);
        store->beginWakeRemount();
        fixture.pass(2500ms);
        ASSERT_EQ(store->mountingDriveIDs(), std::set<std::string>{"a"})
            << "Bravo and Charlie wait their turn, down";
        store->handleSystemPowerWillSleep([] {});
        if (!wakesAtOnce) {
            fixture.pass(26s);
            EXPECT_EQ(fixture.acknowledgedReasons(),
                      (std::vector<std::string>{"trigger_finished", "timeout"}));
            EXPECT_EQ(noticeCount(*store), 1) << "only Alpha was in its mount at the cut";
            EXPECT_EQ(countOf(fixture.drives->mounts, "b"), 0u);
            fixture.pass(20s); // Alpha's mount ends
            continue;
        }
        fixture.pass(100ms);
        store->beginWakeRemount();
        fixture.pass(10s);
        EXPECT_TRUE(store->isCurrentlyMounted("b"));
        EXPECT_TRUE(store->isCurrentlyMounted("c"));
        EXPECT_FALSE(store->isCurrentlyMounted("a")) << "its one mount still runs";
        fixture.pass(40s);
        EXPECT_TRUE(store->isCurrentlyMounted("a"));
        EXPECT_EQ(countOf(fixture.drives->mounts, "a"), 1u);
        EXPECT_TRUE(fixture.queuedIDs(*store).empty());
    }
}

// A disk's Mount All mounts three volumes, 10 s each, and a will-sleep comes
// during the first. Alpha goes down at once; the first volume is ejected once
// its mount ends, within the hold; no other mount begins while the sleep is
// held, and nothing slept mounted.
TEST(BerthkeepStoreNewestWord, NoMountBeginsWhileASleepIsHeld) {
    SleepFixture fixture;
    fixture.inventory->drives = alphaUpAndThreeVolumesDown();
    fixture.drives->mountDelays = {{"v1", 10s}, {"v2", 10s}, {"v3", 10s}};
    auto store = fixture.start();
    store->perform(DriveGroupActionKind::mountAll, "disk5");
    fixture.pass(2s);
    ASSERT_EQ(store->mountingDriveIDs(), std::set<std::string>{"v1"});
    store->handleSystemPowerWillSleep([] {});
    fixture.pass(1s);
    EXPECT_FALSE(store->isCurrentlyMounted("a")) << "ejected at once";
    fixture.pass(30s);

    EXPECT_EQ(fixture.acknowledgedReasons(), std::vector<std::string>{"trigger_finished"});
    EXPECT_EQ(countOf(fixture.drives->ejectedIDs(), "v1"), 1u);
    EXPECT_EQ(fixture.drives->mounts, std::vector<std::string>{"v1"});
    EXPECT_EQ(fixture.mountedCount(), 0u);
    EXPECT_FALSE(noticeCount(*store));
}

// Alpha's mount takes 30 s and Bravo's 5 s when the sleep comes; Charlie is up.
// Charlie goes down at once and Bravo as soon as its mount ends, while Alpha's
// still runs; at the cut Alpha alone slept mounted, and nothing is ejected
// after the cut.
TEST(BerthkeepStoreNewestWord, EachMountThatEndsWithinTheHoldIsEjectedThen) {
    SleepFixture fixture;
    fixture.inventory->drives = {drive("a", "Alpha", false), drive("b", "Bravo", false),
                                 drive("c", "Charlie")};
    fixture.drives->mountDelays = {{"a", 30s}, {"b", 5s}};
    fixture.defaults->setBool(AppPreferencesStore::Keys::notificationsEnabled, false);
    auto store = fixture.start();
    store->perform(DriveAction::Kind::mount, "a");
    store->perform(DriveAction::Kind::mount, "b");
    fixture.pass(1s);
    ASSERT_EQ(store->mountingDriveIDs(), (std::set<std::string>{"a", "b"}));
    store->handleSystemPowerWillSleep([] {});
    fixture.pass(1s);
    EXPECT_FALSE(store->isCurrentlyMounted("c")) << "ejected at once";
    fixture.pass(5s);
    EXPECT_FALSE(store->isCurrentlyMounted("b")) << "ejected once its mount ended";
    EXPECT_EQ(countOf(fixture.drives->ejectedIDs(), "b"), 1u);
    fixture.pass(25s);

    EXPECT_EQ(fixture.acknowledgedReasons(), std::vector<std::string>{"timeout"});
    EXPECT_EQ(noticeCount(*store), 1) << "Alpha, in its mount at the cut";
    EXPECT_EQ(countOf(fixture.drives->ejectedIDs(), "a"), 0u) << "nothing after the cut";
}

// Runs detached work at once, but holds every usage probe while `holding`:
// a probe that never ends, as one under heavy load seems. A probe's work is
// handed over right after its start is logged.
class ProbeHoldingExecutor final : public Executor {
public:
    explicit ProbeHoldingExecutor(std::shared_ptr<test::RecordingLogSink> sink)
        : m_sink(std::move(sink)) {}
    void execute(std::function<void()> work) override {
        const auto events = m_sink->events();
        const bool probe =
            events.size() > m_seen && events.back().name == "inventory.usage_probe.started";
        m_seen = events.size();
        if (holding && probe) {
            held.push_back(std::move(work));
            return;
        }
        work();
    }
    void releaseAll() {
        holding = false;
        while (!held.empty()) {
            auto work = std::move(held.front());
            held.erase(held.begin());
            work();
        }
    }
    bool holding = true;
    std::vector<std::function<void()>> held;

private:
    std::shared_ptr<test::RecordingLogSink> m_sink;
    std::size_t m_seen = 0;
};

// A usage probe that does not end (Eject & Sleep's, or the sleep's own) keeps
// the sleep from ejecting nothing: the plan waits for it a few seconds, then
// takes the latest snapshots, and both drives are down before the hold runs out.
TEST(BerthkeepStoreNewestWord, AHungUsageProbeLeavesTheEjectsTheirTime) {
    for (const bool ejectAndSleepFirst : {true, false}) {
        SCOPED_TRACE(ejectAndSleepFirst ? "Eject & Sleep's probe" : "the sleep's own probe");
        SleepFixture fixture;
        const auto executor = std::make_shared<ProbeHoldingExecutor>(fixture.sink);
        fixture.executor = executor;
        fixture.defaults->setBool(AppPreferencesStore::Keys::notificationsEnabled, false);
        auto store = fixture.start();
        if (ejectAndSleepFirst) {
            store->perform(MenubarUtilityAction::Kind::ejectAndSleep);
            fixture.pass(100ms);
            ASSERT_EQ(executor->held.size(), 1u) << "Eject & Sleep's probe hangs";
        }
        store->handleSystemPowerWillSleep([] {});
        fixture.pass(20s);

        EXPECT_EQ(fixture.mountedCount(), 0u);
        EXPECT_EQ(fixture.acknowledgedReasons(), std::vector<std::string>{"trigger_finished"});
        EXPECT_FALSE(noticeCount(*store));
        EXPECT_EQ(fixture.sleepRequester->requests, 0) << "the system's sleep is the one";
        executor->releaseAll();
        fixture.pass(1s);
    }
}

// Delivers only when the test lets it.
class SlowNotifications final : public BerthkeepNotificationManaging {
public:
    QCoro::Task<BerthkeepNotificationAuthorizationStatus> authorizationStatus() override {
        co_return BerthkeepNotificationAuthorizationStatus::authorized;
    }
    QCoro::Task<void>
    deliverSleepFailureNotification(PendingSleepFailureNotification notification) override {
        delivered.push_back(notification.failedDriveCount);
        const Completion<void> answered = answer;
        co_await answered;
    }
    QCoro::Task<BerthkeepNotificationAuthorizationStatus> requestAuthorizationIfNeeded() override {
        co_return BerthkeepNotificationAuthorizationStatus::authorized;
    }
    std::vector<std::int64_t> delivered;
    Completion<void> answer;
};

// The notification service answers slowly; a newer notice recorded meanwhile
// stays pending, in memory and in the user defaults, for the next delivery.
TEST(BerthkeepStoreNewestWord, ASlowDeliveryClearsOnlyTheNoticeItDelivered) {
    SleepFixture fixture;
    const auto notifications = std::make_shared<SlowNotifications>();
    fixture.customNotifications = notifications;
    auto store = fixture.start();
    store->recordSleepFailureNotice(PendingSleepFailureNotification{1}, store->takeReportNumber());
    store->beginWakeRemount();
    fixture.pass(1500ms);
    ASSERT_EQ(notifications->delivered, std::vector<std::int64_t>{1});

    store->recordSleepFailureNotice(PendingSleepFailureNotification{2}, store->takeReportNumber());
    notifications->answer.resolve();
    fixture.pass(100ms);

    EXPECT_EQ(noticeCount(*store), 2);
    EXPECT_TRUE(fixture.defaults->dataForKey(BerthkeepStore::pendingSleepFailureNotificationKey));
    notifications->answer = Completion<void>();
    notifications->answer.resolve();
    store->beginWakeRemount();
    fixture.pass(1500ms);
    EXPECT_EQ(notifications->delivered, (std::vector<std::int64_t>{1, 2}));
    EXPECT_FALSE(noticeCount(*store));
    EXPECT_FALSE(fixture.defaults->dataForKey(BerthkeepStore::pendingSleepFailureNotificationKey));
}

// The wake's remount has mounted Alpha and is in Bravo's 12 s mount when a
// will-sleep cancels it and the machine wakes again. Alpha, mounted, is no longer
// queued: pulled out, no later wake looks for it; ejected from a terminal, no
// later wake mounts it.
TEST(BerthkeepStoreNewestWord, ACancelledWakeRemountKeepsOnlyWhatItHadNotMounted) {
    for (const bool pulledOut : {false, true}) {
        SCOPED_TRACE(pulledOut ? "pulled out" : "ejected from a terminal");
        SleepFixture fixture;
        fixture.drives->mountDelays = {{"b", 12s}};
        auto store = fixture.start();
        store->handleSystemPowerWillSleep([] {});
        fixture.pass(1s);
        ASSERT_EQ(fixture.queuedIDs(*store), (std::vector<std::string>{"a", "b"}));
        store->beginWakeRemount();
        fixture.pass(3500ms);
        ASSERT_TRUE(store->isCurrentlyMounted("a"));
        ASSERT_TRUE(store->mountingDriveIDs().contains("b"));
        // This sleep does not take Alpha down: it slept mounted.
        fixture.drives->failing = {"a"};
        store->handleSystemPowerWillSleep([] {});
        fixture.pass(100ms);
        store->beginWakeRemount();
        fixture.pass(100ms);
        fixture.drives->failing.clear();
        EXPECT_EQ(countOf(fixture.queuedIDs(*store), "a"), 0u) << "mounted, so not queued";

        if (pulledOut) {
            std::erase_if(fixture.inventory->drives,
                          [](const DetectedDrive& d) { return d.id() == "a"; });
            store->refreshInventory();
        } else {
            setMountedByHand(fixture, *store, "a", false);
        }
        fixture.pass(20s);
        ASSERT_TRUE(store->isCurrentlyMounted("b"));
        const std::size_t alphaMounts = countOf(fixture.drives->mounts, "a");
        for (int pair = 0; pair < 2; ++pair) {
            store->handleSystemPowerWillSleep([] {});
            fixture.pass(1s);
            store->beginWakeRemount();
            fixture.pass(10s);
        }
        EXPECT_EQ(countOf(fixture.drives->mounts, "a"), alphaMounts);
        EXPECT_FALSE(store->isCurrentlyMounted("a")) << "as the user left it";
        EXPECT_TRUE(fixture.sink->named("sleep.wake.remount.not_attached").empty());
        EXPECT_TRUE(store->isCurrentlyMounted("b")) << "the later wakes bring it back";
    }
}

} // namespace
} // namespace berthkeep

namespace berthkeep {
namespace {

using namespace std::chrono_literals;
using storetest::countOf;
using storetest::drive;
using storetest::SleepFixture;

std::set<std::string> asSet(const std::vector<std::string>& ids) {
    return {ids.begin(), ids.end()};
}

// The machine wakes: each of `ids` comes back once more than in `mountsBefore`,
// and nothing stays queued.
void expectEachBackOnceAfterTheWake(SleepFixture& fixture, BerthkeepStore& store,
                                    const std::set<std::string>& ids,
                                    const std::vector<std::string>& mountsBefore) {
    store.beginWakeRemount();
    fixture.pass(30s);
    for (const std::string& id : ids) {
        EXPECT_TRUE(store.isCurrentlyMounted(id)) << id;
        EXPECT_EQ(countOf(fixture.drives->mounts, id), countOf(mountsBefore, id) + 1) << id;
    }
    EXPECT_TRUE(fixture.queuedIDs(store).empty());
}

// A sleep takes Alpha and Bravo down. Road A: at the wake Alpha refuses its
// mounts and stays queued; a minute later the user clicks Eject & Sleep. Road
// B: Charlie is plugged in during the sleep, and the click comes 1 s after the
// wake, inside the wake's wait. Eject & Sleep keeps every queued drive queued,
// mounts none before its own sleep, and after that sleep's wake each comes
// back, once.
TEST(BerthkeepStoreNewestWord, EjectAndSleepKeepsWhatWaitsForTheWake) {
    for (const bool roadB : {false, true}) {
        SCOPED_TRACE(roadB ? "road B" : "road A");
        SleepFixture fixture;
        fixture.defaults->setBool(AppPreferencesStore::Keys::notificationsEnabled, false);
        auto store = fixture.start();
        store->handleSystemPowerWillSleep([] {});
        fixture.pass(2s);
        ASSERT_EQ(fixture.mountedCount(), 0u);
        std::set<std::string> expected{"a", "b"};
        if (roadB) {
            fixture.inventory->drives.push_back(drive("c", "Charlie"));
            store->refreshInventory();
            fixture.pass(500ms);
            expected.insert("c");
        } else {
            fixture.drives->refusing = {"a"};
        }
        store->beginWakeRemount();
        if (roadB) {
            fixture.pass(1s);
        } else {
            fixture.pass(60s);
            ASSERT_TRUE(store->isCurrentlyMounted("b"));
            ASSERT_EQ(fixture.queuedIDs(*store), std::vector<std::string>{"a"});
            fixture.drives->refusing.clear();
        }
        const std::vector<std::string> mountsBefore = fixture.drives->mounts;
        store->perform(MenubarUtilityAction::Kind::ejectAndSleep);
        fixture.pass(20s);

        ASSERT_EQ(fixture.sleepRequester->requests, 1);
        EXPECT_EQ(fixture.drives->mounts, mountsBefore) << "nothing mounted before its sleep";
        EXPECT_EQ(fixture.mountedCount(), 0u);
        EXPECT_EQ(asSet(fixture.queuedIDs(*store)), expected);

        store->handleSystemPowerWillSleep([] {});
        fixture.pass(1s);
        expectEachBackOnceAfterTheWake(fixture, *store, expected, mountsBefore);
    }
}

// A sleep takes Alpha and Bravo down, and Charlie is plugged in meanwhile.
void sleepWhileCharlieIsPluggedIn(SleepFixture& fixture, BerthkeepStore& store) {
    store.handleSystemPowerWillSleep([] {});
    fixture.pass(2s);
    fixture.inventory->drives.push_back(drive("c", "Charlie"));
    store.refreshInventory();
    fixture.pass(500ms);
}

// Usage probes run at once until the test holds them; no notifications.
std::shared_ptr<ProbeHoldingExecutor> probesHeldOnRequest(SleepFixture& fixture) {
    const auto executor = std::make_shared<ProbeHoldingExecutor>(fixture.sink);
    executor->holding = false;
    fixture.executor = executor;
    fixture.defaults->setBool(AppPreferencesStore::Keys::notificationsEnabled, false);
    return executor;
}

// Every drive a wake remount attempted came up, failed, or was left alone.
void expectCountsAddUp(const BerthkeepLogEvent& finished) {
    const auto count = [&finished](const char* key) -> unsigned long {
        const auto found = finished.metadata.find(key);
        return found == finished.metadata.end() ? 0 : std::stoul(found->second);
    };
    EXPECT_EQ(count("attempted_count"),
              count("succeeded_count") + count("failed_count") + count("skipped_count"))
        << "skipped " << count("skipped_count");
}

// Alpha and Bravo wait in the queue after a wake; Charlie is up. The user
// clicks Eject & Sleep 1 s into the wake's wait, in the remount's retry wait
// (Alpha refused its first mount), or 8 s into Alpha's 10 s mount, and its
// usage probe takes 1.5 s, 2.5 s or 5 s. From the click on nothing queued is
// mounted before its sleep, and after that sleep's wake each comes back once.
TEST(BerthkeepStoreNewestWord, EjectAndSleepsWordCountsFromTheClick) {
    enum class Click { inTheWakesWait, inTheRetryWait, inAnotherDrivesMount };
    for (const Click click :
         {Click::inTheWakesWait, Click::inTheRetryWait, Click::inAnotherDrivesMount}) {
        for (const Clock::Duration probe :
             {Clock::Duration(1500ms), Clock::Duration(2500ms), Clock::Duration(5000ms)}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(click)) + ", probe " +
                         std::to_string(
                             std::chrono::duration_cast<std::chrono::milliseconds>(probe).count()) +
                         " ms");
            SleepFixture fixture;
            const auto executor = probesHeldOnRequest(fixture);
            auto store = fixture.start();
            sleepWhileCharlieIsPluggedIn(fixture, *store);
            if (click == Click::inTheRetryWait) {
                fixture.drives->refusing = {"a"};
            } else if (click == Click::inAnotherDrivesMount) {
                fixture.drives->mountDelays = {{"a", 10s}};
            }
            store->beginWakeRemount();
            switch (click) {
            case Click::inTheWakesWait:
                fixture.pass(1s);
                break;
            case Click::inTheRetryWait:
                fixture.pass(4s);
                ASSERT_EQ(fixture.sink->named("sleep.wake.remount.retrying").size(), 1u);
                fixture.drives->refusing.clear();
                break;
            case Click::inAnotherDrivesMount:
                fixture.pass(10s);
                ASSERT_EQ(store->mountingDriveIDs(), std::set<std::string>{"a"});
                break;
            }
            const std::vector<std::string> mountsBefore = fixture.drives->mounts;
            executor->holding = true;
            store->perform(MenubarUtilityAction::Kind::ejectAndSleep);
            fixture.pass(probe);
            executor->releaseAll();
            fixture.pass(20s);

            ASSERT_EQ(fixture.sleepRequester->requests, 1);
            EXPECT_EQ(fixture.drives->mounts, mountsBefore) << "nothing mounted before its sleep";
            EXPECT_EQ(fixture.mountedCount(), 0u);
            EXPECT_EQ(asSet(fixture.queuedIDs(*store)), (std::set<std::string>{"a", "b", "c"}));
            for (const auto& finished : fixture.sink->named("sleep.wake.remount.finished")) {
                expectCountsAddUp(finished);
            }

            store->handleSystemPowerWillSleep([] {});
            fixture.pass(1s);
            expectEachBackOnceAfterTheWake(fixture, *store, {"a", "b", "c"}, mountsBefore);
        }
    }
}

// After a sleep that took Alpha and Bravo down, and Charlie plugged in
// meanwhile, the user clicks Eject & Sleep `intoTheWake` (1 s: in the wake's
// wait); during its 2.5 s probe, `cardEject` after the click, the user ejects
// Charlie from its card, which takes 3 s. Drives refused up to the click mount
// from then on.
void clickThenEjectCharlieFromItsCard(SleepFixture& fixture, BerthkeepStore& store,
                                      ProbeHoldingExecutor& executor, Clock::Duration cardEject,
                                      Clock::Duration intoTheWake = 1s) {
    sleepWhileCharlieIsPluggedIn(fixture, store);
    fixture.drives->ejectDelays = {{"c", 3s}};
    store.beginWakeRemount();
    fixture.pass(intoTheWake);
    fixture.drives->refusing.clear();
    executor.holding = true;
    store.perform(MenubarUtilityAction::Kind::ejectAndSleep);
    fixture.pass(cardEject);
    store.perform(DriveAction::Kind::eject, "c");
    fixture.pass(2500ms - cardEject);
    executor.releaseAll();
}

// As above, the click 1 s into the wake's wait; during its 2.5 s probe the user
// ejects Charlie from its card, which takes 3 s: before the wake's remount
// begins, or once it has begun (and, the click's word on them, passed Alpha and
// Bravo by). Eject & Sleep finds an action running, ejects nothing and asks for
// no sleep: Alpha and Bravo come back with this wake. Or the wake's remount
// gave up on Alpha, which refused its mounts, and the click comes a minute
// later: Alpha waits for the next wake, as it would without the click.
TEST(BerthkeepStoreNewestWord, AnEjectAndSleepThatDidNotRunLeavesTheQueueToThisWake) {
    struct Case {
        const char* name;
        Clock::Duration cardEject;
        bool alphaGivenUp;
    };
    for (const Case& test :
         {Case{"before the wake's remount", 500ms, false}, Case{"once it has begun", 1500ms, false},
          Case{"a minute after Alpha was given up", 500ms, true}}) {
        SCOPED_TRACE(test.name);
        SleepFixture fixture;
        const auto executor = probesHeldOnRequest(fixture);
        auto store = fixture.start();
        if (test.alphaGivenUp) {
            fixture.drives->refusing = {"a"};
        }
        clickThenEjectCharlieFromItsCard(fixture, *store, *executor, test.cardEject,
                                         test.alphaGivenUp ? 60s : 1s);
        fixture.pass(20s);

        EXPECT_EQ(fixture.sleepRequester->requests, 0);
        EXPECT_NE(store->isCurrentlyMounted("a"), test.alphaGivenUp);
        EXPECT_TRUE(store->isCurrentlyMounted("b"));
        EXPECT_FALSE(store->isCurrentlyMounted("c")) << "as the user left it";
        if (!test.alphaGivenUp) {
            EXPECT_TRUE(fixture.queuedIDs(*store).empty());
            continue;
        }
        EXPECT_EQ(countOf(fixture.drives->mounts, "a"), 3u) << "only the wake's three tries";
        EXPECT_EQ(fixture.queuedIDs(*store), std::vector<std::string>{"a"});
        const std::vector<std::string> mountsBefore = fixture.drives->mounts;
        store->handleSystemPowerWillSleep([] {});
        fixture.pass(2s);
        expectEachBackOnceAfterTheWake(fixture, *store, {"a", "b"}, mountsBefore);
    }
}

// The sleep's ejects take 14 s each, so Bravo's still runs when the machine
// wakes at the 25 s cut (or just before it); 1 s later the user clicks Eject &
// Sleep, and Bravo's old eject ends during its usage probe. Bravo is queued all
// the same: it comes back with Alpha after the sleep the click asks for, or at
// this wake when another action kept the click from its eject (the user ejects
// Charlie from its card during the probe). When the sleep request fails,
// nothing is mounted while the machine stays awake, and the next sleep's wake
// brings both back. Nothing is mounted before that sleep.
TEST(BerthkeepStoreNewestWord, ADriveAnOlderEjectTakesDownAfterTheClickComesBack) {
    enum class Then { sleeps, cardEjectDuringTheProbe, sleepRequestFails };
    struct Case {
        const char* name;
        Clock::Duration wake;
        Clock::Duration probe;
        Then then;
    };
    for (const Case& test :
         {Case{"wake at the cut, 2.5 s probe", 25500ms, 2500ms, Then::sleeps},
          Case{"wake at the cut, 5 s probe", 25500ms, 5s, Then::sleeps},
          Case{"wake during the hold, 5 s probe", 24500ms, 5s, Then::sleeps},
          Case{"card eject during the probe", 25500ms, 2500ms, Then::cardEjectDuringTheProbe},
          Case{"sleep request fails", 25500ms, 2500ms, Then::sleepRequestFails}}) {
        SCOPED_TRACE(test.name);
        SleepFixture fixture;
        const auto executor = probesHeldOnRequest(fixture);
        fixture.drives->ejectDelays = {{"a", 14s}, {"b", 14s}, {"c", 3s}};
        fixture.timing.sleepTriggeredEjectTimeout = 15s;
        fixture.sleepRequester->fails = test.then == Then::sleepRequestFails;
        auto store = fixture.start();
        store->handleSystemPowerWillSleep([] {});
        fixture.pass(test.wake);
        store->beginWakeRemount();
        if (test.then == Then::cardEjectDuringTheProbe) {
            fixture.inventory->drives.push_back(drive("c", "Charlie"));
            store->refreshInventory();
        }
        fixture.pass(1s);
        ASSERT_TRUE(store->isCurrentlyMounted("b")) << "Bravo's old eject still runs";
        executor->holding = true;
        store->perform(MenubarUtilityAction::Kind::ejectAndSleep);
        if (test.then == Then::cardEjectDuringTheProbe) {
            fixture.pass(500ms);
            store->perform(DriveAction::Kind::eject, "c");
            fixture.pass(test.probe - 500ms);
        } else {
            fixture.pass(test.probe);
        }
        ASSERT_FALSE(store->isCurrentlyMounted("b")) << "its old eject ended during the probe";
        executor->releaseAll();
        fixture.pass(20s);

        if (test.then == Then::cardEjectDuringTheProbe) {
            EXPECT_EQ(fixture.sleepRequester->requests, 0);
        } else {
            ASSERT_EQ(fixture.sleepRequester->requests, 1);
            if (test.then == Then::sleepRequestFails) {
                fixture.pass(60s);
            }
            EXPECT_TRUE(fixture.drives->mounts.empty()) << "nothing mounted before a sleep";
            EXPECT_EQ(asSet(fixture.queuedIDs(*store)), (std::set<std::string>{"a", "b"}));
            store->handleSystemPowerWillSleep([] {});
            fixture.pass(1s);
            store->beginWakeRemount();
            fixture.pass(30s);
        }
        for (const char* id : {"a", "b"}) {
            EXPECT_TRUE(store->isCurrentlyMounted(id)) << id;
            EXPECT_EQ(countOf(fixture.drives->mounts, id), 1u) << id;
        }
        EXPECT_TRUE(fixture.queuedIDs(*store).empty());
        for (const auto& finished : fixture.sink->named("sleep.wake.remount.finished")) {
            expectCountsAddUp(finished);
        }
    }
}

// How the sleeps held since `answeredBefore` of them were answered.
std::vector<std::string> answersSince(const SleepFixture& fixture, std::size_t answeredBefore) {
    const std::vector<std::string> answers = fixture.acknowledgedReasons();
    return {answers.begin() + static_cast<std::ptrdiff_t>(answeredBefore), answers.end()};
}

// Answers Eject & Sleep's sleep request as the system would, a moment later.
void sleepWhenAsked(SleepFixture& fixture, BerthkeepStore& store) {
    for (int step = 0; step < 300 && fixture.sleepRequester->requests == 0; ++step) {
        fixture.pass(100ms);
    }
    ASSERT_EQ(fixture.sleepRequester->requests, 1);
    fixture.pass(1s);
    store.handleSystemPowerWillSleep([] {});
}

// Alpha and Bravo wait in the queue 1 s into a wake (or Bravo's older eject
// ends during the probe); Charlie is up. The user clicks Eject & Sleep and
// clicks again 0.2 to 0.5 s later, while the first click's probe is held. The
// second click is refused once the first one's eject runs, and gives back only
// its own hold: nothing is mounted before or during the sleep the first click
// asks for, and after that sleep's wake each drive comes back once.
TEST(BerthkeepStoreNewestWord, ASecondClickDuringTheProbeLeavesTheFirstClicksHold) {
    struct Case {
        const char* name;
        bool olderEjectEndsInTheProbe;
        Clock::Duration secondClick;
        Clock::Duration probe;
    };
    for (const Case& test : {Case{"waiting, 0.2 s apart, 2.5 s probe", false, 200ms, 2500ms},
                             Case{"waiting, 0.5 s apart, 5 s probe", false, 500ms, 5s},
                             Case{"older eject, 0.3 s apart, 2.5 s probe", true, 300ms, 2500ms},
                             Case{"older eject, 0.5 s apart, 5 s probe", true, 500ms, 5s}}) {
        SCOPED_TRACE(test.name);
        SleepFixture fixture;
        const auto executor = probesHeldOnRequest(fixture);
        // The first click's eject still runs when the second click has probed.
        fixture.drives->ejectDelays = {{"c", 3s}};
        if (test.olderEjectEndsInTheProbe) {
            fixture.drives->ejectDelays.insert({{"a", 14s}, {"b", 14s}});
        }
        auto store = fixture.start();
        if (test.olderEjectEndsInTheProbe) {
            store->handleSystemPowerWillSleep([] {});
            fixture.pass(25500ms);
            fixture.inventory->drives.push_back(drive("c", "Charlie"));
            store->refreshInventory();
        } else {
            sleepWhileCharlieIsPluggedIn(fixture, *store);
        }
        store->beginWakeRemount();
        fixture.pass(1s);
        const std::vector<std::string> mountsBefore = fixture.drives->mounts;
        const std::size_t answeredBefore = fixture.acknowledgedReasons().size();
        executor->holding = true;
        store->perform(MenubarUtilityAction::Kind::ejectAndSleep);
        fixture.pass(test.secondClick);
        store->perform(MenubarUtilityAction::Kind::ejectAndSleep);
        fixture.pass(test.probe - test.secondClick);
        executor->releaseAll();
        sleepWhenAsked(fixture, *store);
        fixture.pass(20s);

        EXPECT_EQ(fixture.sleepRequester->requests, 1);
        EXPECT_EQ(answersSince(fixture, answeredBefore),
                  std::vector<std::string>{"trigger_finished"});
        EXPECT_EQ(fixture.drives->mounts, mountsBefore) << "nothing mounted before or in its sleep";
        EXPECT_EQ(fixture.mountedCount(), 0u);
        EXPECT_EQ(asSet(fixture.queuedIDs(*store)), (std::set<std::string>{"a", "b", "c"}));
        expectEachBackOnceAfterTheWake(fixture, *store, {"a", "b", "c"}, mountsBefore);
    }
}

// A sleep took Alpha, Bravo and Charlie down; at the wake Alpha refused its
// mounts and waits. A minute later the user clicks Eject & Sleep: Bravo goes
// down, and Charlie is busy, or the sleep request fails. Or Alpha and Bravo
// wait 1 s into the wake and Charlie, plugged in during the sleep, is busy. No
// sleep follows. 30 s later the user plugs in Delta and clicks Eject & Sleep
// again, and ejects Delta from its card during that click's 2.5 s probe: the
// second click never runs, and gives back only its own hold. A minute awake
// mounts nothing, and the next sleep's wake brings each waiting drive back
// once and leaves the ones the clicks and the card took down down. Or the user
// mounts Alpha from its card meanwhile, which mounts it, and ejects it again:
// no wake mounts it after that.
TEST(BerthkeepStoreNewestWord, AnEjectAndSleepThatRanWithoutASleepMountsNothing) {
    enum class Road {
        busyAMinuteIn,
        requestFailsAMinuteIn,
        busyInTheWakesWait,
        cardMountThenEject
    };
    for (const Road road : {Road::busyAMinuteIn, Road::requestFailsAMinuteIn,
                            Road::busyInTheWakesWait, Road::cardMountThenEject}) {
        SCOPED_TRACE(static_cast<int>(road));
        SleepFixture fixture;
        const auto executor = probesHeldOnRequest(fixture);
        fixture.sleepRequester->fails = road == Road::requestFailsAMinuteIn;
        const bool busy = road != Road::requestFailsAMinuteIn;
        std::set<std::string> waiting{"a"};
        auto store = fixture.start();
        if (road == Road::busyInTheWakesWait) {
            sleepWhileCharlieIsPluggedIn(fixture, *store);
            store->beginWakeRemount();
            fixture.pass(1s);
            waiting.insert("b");
        } else {
            fixture.inventory->drives.push_back(drive("c", "Charlie"));
            store->refreshInventory();
            fixture.pass(100ms);
            store->handleSystemPowerWillSleep([] {});
            fixture.pass(2s);
            fixture.drives->refusing = {"a"};
            store->beginWakeRemount();
            fixture.pass(60s);
            ASSERT_EQ(fixture.queuedIDs(*store), std::vector<std::string>{"a"});
            ASSERT_TRUE(store->isCurrentlyMounted("b"));
            fixture.drives->refusing.clear();
        }
        if (busy) {
            fixture.drives->failing = {"c"};
        }
        const std::vector<std::string> mountsBefore = fixture.drives->mounts;
        store->perform(MenubarUtilityAction::Kind::ejectAndSleep);
        fixture.pass(30s);
        fixture.inventory->drives.push_back(drive("d", "Delta"));
        store->refreshInventory();
        fixture.pass(1s);
        fixture.drives->ejectDelays = {{"d", 3s}};
        executor->holding = true;
        store->perform(MenubarUtilityAction::Kind::ejectAndSleep);
        fixture.pass(500ms);
        store->perform(DriveAction::Kind::eject, "d");
        fixture.pass(2s);
        executor->releaseAll();
        fixture.pass(30s);

        EXPECT_EQ(fixture.sleepRequester->requests, busy ? 0 : 1);
        EXPECT_FALSE(store->isCurrentlyMounted("d")) << "as the user left it";
        EXPECT_EQ(fixture.drives->mounts, mountsBefore) << "nothing mounted while awake";
        EXPECT_FALSE(store->isCurrentlyMounted("a"));
        EXPECT_FALSE(store->isCurrentlyMounted("b"));
        EXPECT_EQ(store->isCurrentlyMounted("c"), busy);
        EXPECT_EQ(asSet(fixture.queuedIDs(*store)), waiting);
        if (road == Road::cardMountThenEject) {
            store->perform(DriveAction::Kind::mount, "a");
            fixture.pass(5s);
            EXPECT_TRUE(store->isCurrentlyMounted("a")) << "the card's Mount mounts it";
            EXPECT_EQ(countOf(fixture.drives->mounts, "a"), countOf(mountsBefore, "a") + 1);
            store->perform(DriveAction::Kind::eject, "a");
            fixture.pass(5s);
            ASSERT_FALSE(store->isCurrentlyMounted("a"));
            waiting.clear();
        }

        fixture.drives->failing.clear();
        const std::vector<std::string> mountsAwake = fixture.drives->mounts;
        store->handleSystemPowerWillSleep([] {});
        fixture.pass(2s);
        expectEachBackOnceAfterTheWake(fixture, *store, waiting, mountsAwake);
        for (const char* id : {"a", "b"}) {
            EXPECT_EQ(store->isCurrentlyMounted(id), waiting.contains(id)) << id;
        }
        EXPECT_EQ(store->isCurrentlyMounted("c"), busy) << "the sleep took it down, if mounted";
        EXPECT_FALSE(store->isCurrentlyMounted("d"));
    }
}

// A sleep takes Alpha, Bravo and Charlie down; meanwhile Xray, plugged in,
// takes Alpha's disk name, so Alpha comes back under another one 8 s after the
// wake. 1 s into the wake the user clicks Eject & Sleep: Xray is busy, or the
// sleep request fails. Alpha waited in the queue at the click though the menu
// did not show it: nothing is mounted while the machine stays awake, and the
// next sleep's wake brings each waiting drive back once.
TEST(BerthkeepStoreNewestWord, EjectAndSleepHoldsADriveNotBackAtTheClick) {
    for (const bool requestFails : {false, true}) {
        SCOPED_TRACE(requestFails ? "request fails" : "Xray busy");
        SleepFixture fixture;
        fixture.defaults->setBool(AppPreferencesStore::Keys::notificationsEnabled, false);
        fixture.sleepRequester->fails = requestFails;
        const auto onDisk = [](const char* id, const char* name, const char* disk, bool mounted) {
            return drive(id, name, mounted, DetectedDrive::Scope::managed, std::string(disk) + "s1",
                         std::string(disk));
        };
        fixture.inventory->drives = {onDisk("a", "Alpha", "disk4", true), drive("b", "Bravo"),
                                     drive("c", "Charlie")};
        auto store = fixture.start();
        store->handleSystemPowerWillSleep([] {});
        fixture.pass(2s);
        ASSERT_EQ(fixture.queuedIDs(*store), (std::vector<std::string>{"a", "b", "c"}));
        fixture.inventory->drives.erase(fixture.inventory->drives.begin());
        fixture.inventory->drives.push_back(onDisk("x", "Xray", "disk4", true));
        if (!requestFails) {
            fixture.drives->failing = {"x"};
        }
        store->refreshInventory();
        store->beginWakeRemount();
        fixture.pass(1s);
        const std::vector<std::string> mountsBefore = fixture.drives->mounts;
        store->perform(MenubarUtilityAction::Kind::ejectAndSleep);
        fixture.pass(7s);
        fixture.inventory->drives.push_back(onDisk("a", "Alpha", "disk6", false));
        store->refreshInventory();
        fixture.pass(60s);

        EXPECT_EQ(fixture.sleepRequester->requests, requestFails ? 1 : 0);
        EXPECT_EQ(fixture.drives->mounts, mountsBefore) << "nothing mounted while awake";
        EXPECT_EQ(fixture.mountedCount(), requestFails ? 0u : 1u);
        EXPECT_EQ(asSet(fixture.queuedIDs(*store)), (std::set<std::string>{"a", "b", "c"}));

        fixture.drives->failing.clear();
        store->handleSystemPowerWillSleep([] {});
        fixture.pass(2s);
        expectEachBackOnceAfterTheWake(fixture, *store, {"a", "b", "c"}, mountsBefore);
        EXPECT_NE(store->isCurrentlyMounted("x"), requestFails) << "the click took it down";
    }
}

// A will-sleep comes while a remount task waits or runs: the catch-up a late
// sleep eject asked for behind the wake's running remount (after one wake, or
// two a moment apart), Eject & Sleep's catch-up when a card eject kept it from
// its eject, the wake's remount in its wait, or a catch-up in its own. The
// sleep's eject starts at once, nothing is mounted while it is held, and it is
// answered when the ejects end; after its wake every drive comes back.
TEST(BerthkeepStoreNewestWord, EveryWillSleepEjectsAtOnceWhateverRemountWaits) {
    enum class Waiting {
        lateEjectsCatchUp,
        lateEjectsCatchUpAfterTwoWakes,
        ejectAndSleepsCatchUp,
        theWakesRemount,
        aRunningCatchUp
    };
    for (const Waiting waiting :
         {Waiting::lateEjectsCatchUp, Waiting::lateEjectsCatchUpAfterTwoWakes,
          Waiting::ejectAndSleepsCatchUp, Waiting::theWakesRemount, Waiting::aRunningCatchUp}) {
        SCOPED_TRACE(static_cast<int>(waiting));
        SleepFixture fixture;
        const auto executor = probesHeldOnRequest(fixture);
        fixture.inventory->drives.push_back(drive("c", "Charlie"));
        auto store = fixture.start();
        switch (waiting) {
        case Waiting::lateEjectsCatchUp:
        case Waiting::lateEjectsCatchUpAfterTwoWakes:
        case Waiting::aRunningCatchUp:
            // Charlie's eject ends 5 s after the wake and asks for a catch-up,
            // while the wake's remount waits to try Alpha again.
            fixture.drives->ejectDelays = {{"c", 8s}};
            if (waiting != Waiting::aRunningCatchUp) {
                fixture.drives->refusing = {"a"};
            }
            store->handleSystemPowerWillSleep([] {});
            fixture.pass(3s);
            store->beginWakeRemount();
            if (waiting == Waiting::lateEjectsCatchUpAfterTwoWakes) {
                fixture.pass(200ms);
                store->beginWakeRemount();
            }
            fixture.pass(5500ms);
            ASSERT_EQ(fixture.sink->named("reliability.eject.closed_after_wake").size(), 1u);
            break;
        case Waiting::ejectAndSleepsCatchUp:
            // The wake's remount is in Alpha's mount when the catch-up is asked for.
            fixture.inventory->drives.pop_back();
            fixture.drives->mountDelays = {{"a", 10s}};
            clickThenEjectCharlieFromItsCard(fixture, *store, *executor, 300ms);
            fixture.pass(300ms);
            ASSERT_EQ(fixture.sleepRequester->requests, 0);
            break;
        case Waiting::theWakesRemount:
            store->handleSystemPowerWillSleep([] {});
            fixture.pass(2s);
            store->beginWakeRemount();
            fixture.pass(1s);
            break;
        }
        const std::vector<std::string> mountsBefore = fixture.drives->mounts;
        const std::size_t answeredBefore = fixture.acknowledgedReasons().size();
        store->handleSystemPowerWillSleep([] {});
        fixture.pass(20s);

        EXPECT_EQ(answersSince(fixture, answeredBefore),
                  std::vector<std::string>{"trigger_finished"});
        EXPECT_EQ(fixture.drives->mounts, mountsBefore) << "nothing mounted in the hold";
        EXPECT_EQ(fixture.mountedCount(), 0u);
        fixture.drives->refusing.clear();
        store->beginWakeRemount();
        fixture.pass(40s);
        for (const char* id : {"a", "b", "c"}) {
            const bool ejectedByTheUser =
                waiting == Waiting::ejectAndSleepsCatchUp && std::string(id) == "c";
            EXPECT_NE(store->isCurrentlyMounted(id), ejectedByTheUser) << id;
        }
        EXPECT_TRUE(fixture.queuedIDs(*store).empty());
    }
}

bool saysCouldNotMount(const std::vector<TransientActionStatus>& presented) {
    return std::any_of(presented.begin(), presented.end(), [](const TransientActionStatus& s) {
        return s.title.find("could not mount") != std::string::npos ||
               s.detail.value_or("").find("could not mount") != std::string::npos;
    });
}

// A disk's Mount All mounts three volumes, 10 s each; 2 s into the first a
// will-sleep comes, or the user clicks Eject All. The first volume is mounted
// and then ejected; the other two never get a mount command, and nothing calls
// them "could not mount". The sleep's wake mounts all three, as the user asked;
// after Eject All, the user's newer word, they stay down.
TEST(BerthkeepStoreNewestWord, AMountThatWasStoppedIsNoFailure) {
    for (const bool bySleep : {true, false}) {
        SCOPED_TRACE(bySleep ? "held sleep" : "Eject All");
        SleepFixture fixture;
        fixture.inventory->drives = alphaUpAndThreeVolumesDown();
        fixture.drives->mountDelays = {{"v1", 10s}, {"v2", 10s}, {"v3", 10s}};
        fixture.defaults->setBool(AppPreferencesStore::Keys::notificationsEnabled, false);
        auto store = fixture.start();
        store->perform(DriveGroupActionKind::mountAll, "disk5");
        fixture.pass(2s);
        ASSERT_EQ(store->mountingDriveIDs(), std::set<std::string>{"v1"});
        if (bySleep) {
            store->handleSystemPowerWillSleep([] {});
        } else {
            store->perform(MenubarUtilityAction::Kind::ejectAll);
        }
        fixture.pass(30s);

        ASSERT_EQ(fixture.drives->mounts, std::vector<std::string>{"v1"});
        EXPECT_EQ(fixture.mountedCount(), 0u);
        EXPECT_FALSE(saysCouldNotMount(fixture.statusPresenter->presented));
        EXPECT_TRUE(fixture.sink->named("drive.mount.failed").empty());
        if (bySleep) {
            EXPECT_EQ(fixture.acknowledgedReasons(), std::vector<std::string>{"trigger_finished"});
            EXPECT_EQ(asSet(fixture.queuedIDs(*store)),
                      (std::set<std::string>{"a", "v1", "v2", "v3"}));
        } else {
            EXPECT_TRUE(fixture.queuedIDs(*store).empty());
            store->handleSystemPowerWillSleep([] {});
            fixture.pass(1s);
        }
        store->beginWakeRemount();
        fixture.pass(60s);
        for (const char* id : {"v2", "v3"}) {
            EXPECT_EQ(store->isCurrentlyMounted(id), bySleep) << id;
            EXPECT_EQ(countOf(fixture.drives->mounts, id), bySleep ? 1u : 0u) << id;
        }
        EXPECT_EQ(store->isCurrentlyMounted("v1"), bySleep);
        EXPECT_TRUE(fixture.queuedIDs(*store).empty());
        EXPECT_FALSE(saysCouldNotMount(fixture.statusPresenter->presented));
    }
}

// Alpha is up and a disk's three volumes are down. The user clicks Eject &
// Sleep and, 0.5 s into its 2.5 s usage probe, the disk's Mount All (3 s a
// volume): the newer word. Nothing is lost: the sleep takes down what is up,
// and after its wake Alpha and the three volumes are up, each mounted once
// since, and nothing calls a volume a failure.
TEST(BerthkeepStoreNewestWord, AMountAllClickedDuringTheProbeKeepsItsVolumes) {
    SleepFixture fixture;
    const auto executor = probesHeldOnRequest(fixture);
    fixture.inventory->drives = alphaUpAndThreeVolumesDown();
    fixture.drives->mountDelays = {{"v1", 3s}, {"v2", 3s}, {"v3", 3s}};
    auto store = fixture.start();
    executor->holding = true;
    store->perform(MenubarUtilityAction::Kind::ejectAndSleep);
    fixture.pass(500ms);
    store->perform(DriveGroupActionKind::mountAll, "disk5");
    fixture.pass(2s);
    executor->releaseAll();
    sleepWhenAsked(fixture, *store);
    fixture.pass(30s);

    EXPECT_EQ(fixture.acknowledgedReasons(), std::vector<std::string>{"trigger_finished"});
    EXPECT_EQ(fixture.mountedCount(), 0u);
    EXPECT_EQ(asSet(fixture.queuedIDs(*store)), (std::set<std::string>{"a", "v1", "v2", "v3"}));
    const std::vector<std::string> mountsBefore = fixture.drives->mounts;
    expectEachBackOnceAfterTheWake(fixture, *store, {"a", "v1", "v2", "v3"}, mountsBefore);
    EXPECT_FALSE(saysCouldNotMount(fixture.statusPresenter->presented));
    EXPECT_TRUE(fixture.sink->named("drive.mount.failed").empty());
    for (const auto& finished : fixture.sink->named("sleep.wake.remount.finished")) {
        EXPECT_EQ(finished.metadata.at("failed_count"), "0");
        expectCountsAddUp(finished);
    }
}

// The result the last Mount or Mount All showed, as "title / detail".
std::string lastMountResult(const SleepFixture& fixture) {
    const auto& presented = fixture.statusPresenter->presented;
    const auto last =
        std::find_if(presented.rbegin(), presented.rend(), [](const TransientActionStatus& status) {
            return status.action == TransientActionStatusAction::mount &&
                   status.tone != TransientActionStatusTone::progress;
        });
    return last == presented.rend() ? "none" : last->title + " / " + last->detail.value_or("");
}

// A sleep took Alpha and Bravo down; at the wake Bravo refused its mounts and
// waits. A disk's three volumes are down; each mount takes 3 s. The user asks
// for a mount (the disk's Mount All, or Bravo's card Mount) and clicks Eject &
// Sleep, whose usage probe takes 2.5 s: 0.5 s or 2 s after the Mount All, with
// the ask 0.5 s into the probe, or while Bravo's Mount waits to try again after
// a refusal. The sleep follows, or Alpha is busy and none does: nothing asked
// for is mounted while the machine stays awake after the click, and after the
// next wake each drive comes back once. When a card eject keeps the click from
// its eject, the Mount All goes on as without it. The Mount's panel says what
// became of each drive.
TEST(BerthkeepStoreNewestWord, AMountMetByEjectAndSleepIsNeverLost) {
    enum class Ask { mountAll, cardMount, cardMountRetrying };
    enum class Then { sleeps, alphaBusy, cardEjectInTheProbe };
    struct Case {
        const char* name;
        Ask ask;
        // Below zero: the ask comes 0.5 s into the probe.
        Clock::Duration clickAfterTheAsk;
        Then then;
        const char* panel;
    };
    const char* twoWait = "2 drives waiting for wake / 1 drive mounted";
    for (const Case& test : {
             Case{"Mount All, the click 0.5 s later", Ask::mountAll, 500ms, Then::sleeps, twoWait},
             Case{"Mount All, the click 2 s later", Ask::mountAll, 2s, Then::sleeps, twoWait},
             Case{"Mount All, the click 0.5 s later, busy", Ask::mountAll, 500ms, Then::alphaBusy,
                  twoWait},
             Case{"Mount All in the probe, busy", Ask::mountAll, -1s, Then::alphaBusy,
                  "3 drives mounted / "},
             Case{"card Mount in the probe, busy", Ask::cardMount, -1s, Then::alphaBusy,
                  "1 drive mounted / Bravo"},
             Case{"card Mount retrying", Ask::cardMountRetrying, 3300ms, Then::sleeps,
                  "1 drive waiting for wake / Bravo"},
             Case{"Mount All, a void click 0.5 s later", Ask::mountAll, 500ms,
                  Then::cardEjectInTheProbe, "3 drives mounted / "},
         }) {
        SCOPED_TRACE(test.name);
        SleepFixture fixture;
        const auto executor = probesHeldOnRequest(fixture);
        fixture.inventory->drives = alphaUpAndThreeVolumesDown();
        fixture.inventory->drives.push_back(drive("b", "Bravo"));
        auto store = fixture.start();
        store->handleSystemPowerWillSleep([] {});
        fixture.pass(2s);
        fixture.drives->refusing = {"b"};
        store->beginWakeRemount();
        fixture.pass(60s);
        ASSERT_EQ(fixture.queuedIDs(*store), std::vector<std::string>{"b"});
        fixture.drives->refusing.clear();
        fixture.drives->mountDelays = {{"v1", 3s}, {"v2", 3s}, {"v3", 3s}, {"b", 3s}};
        fixture.drives->ejectDelays = {{"a", 3s}};

        const std::set<std::string> asked = test.ask == Ask::mountAll
                                                ? std::set<std::string>{"v1", "v2", "v3"}
                                                : std::set<std::string>{"b"};
        const auto ask = [&] {
            if (test.ask == Ask::mountAll) {
                store->perform(DriveGroupActionKind::mountAll, "disk5");
                return;
            }
            if (test.ask == Ask::cardMountRetrying) {
                fixture.drives->refusing = {"b"};
            }
            store->perform(DriveAction::Kind::mount, "b");
        };
        if (test.then == Then::alphaBusy) {
            fixture.drives->failing = {"a"};
        }
        if (test.clickAfterTheAsk > 0s) {
            ask();
            fixture.pass(test.clickAfterTheAsk);
            fixture.drives->refusing.clear();
        }
        executor->holding = true;
        store->perform(MenubarUtilityAction::Kind::ejectAndSleep);
        fixture.pass(500ms);
        if (test.clickAfterTheAsk < 0s) {
            ask();
        } else if (test.then == Then::cardEjectInTheProbe) {
            store->perform(DriveAction::Kind::eject, "a");
        }
        fixture.pass(2s);
        executor->releaseAll();

        std::set<std::string> waiting{"b"};
        waiting.insert(asked.begin(), asked.end());
        std::set<std::string> back = waiting;
        back.insert("a");
        if (test.then == Then::cardEjectInTheProbe) {
            fixture.pass(30s);
            EXPECT_EQ(fixture.sleepRequester->requests, 0);
            for (const std::string& id : asked) {
                EXPECT_TRUE(store->isCurrentlyMounted(id)) << id << " as without the click";
                EXPECT_EQ(countOf(fixture.drives->mounts, id), 1u) << id;
            }
        } else if (test.then == Then::sleeps) {
            sleepWhenAsked(fixture, *store);
            fixture.pass(30s);
            EXPECT_EQ(fixture.mountedCount(), 0u);
            const std::vector<std::string> mountsAsleep = fixture.drives->mounts;
            expectEachBackOnceAfterTheWake(fixture, *store, back, mountsAsleep);
        } else {
            fixture.pass(30s);
            EXPECT_EQ(fixture.sleepRequester->requests, 0);
            const std::vector<std::string> mountsAwake = fixture.drives->mounts;
            fixture.pass(60s);
            EXPECT_EQ(fixture.drives->mounts, mountsAwake) << "nothing mounted while awake";
            EXPECT_EQ(asSet(fixture.queuedIDs(*store)), waiting) << "each waits for the next wake";
            fixture.drives->failing.clear();
            store->handleSystemPowerWillSleep([] {});
            fixture.pass(2s);
            expectEachBackOnceAfterTheWake(fixture, *store, back, mountsAwake);
        }
        EXPECT_EQ(lastMountResult(fixture), test.panel);
        EXPECT_FALSE(saysCouldNotMount(fixture.statusPresenter->presented));
    }
}

// A sleep takes Alpha and Bravo down; Charlie is plugged in meanwhile. At the
// wake Alpha's mount takes 10 s, and during it the user clicks Eject All:
// Bravo is left alone, which is no failure of the wake remount.
TEST(BerthkeepStoreNewestWord, ADriveLeftToTheUsersWordIsNotAFailedRemount) {
    SleepFixture fixture;
    fixture.drives->mountDelays = {{"a", 10s}};
    fixture.defaults->setBool(AppPreferencesStore::Keys::notificationsEnabled, false);
    auto store = fixture.start();
    sleepWhileCharlieIsPluggedIn(fixture, *store);
    store->beginWakeRemount();
    fixture.pass(5s);
    ASSERT_EQ(store->mountingDriveIDs(), std::set<std::string>{"a"});
    store->perform(MenubarUtilityAction::Kind::ejectAll);
    fixture.pass(30s);

    EXPECT_EQ(countOf(fixture.drives->mounts, "b"), 0u);
    EXPECT_EQ(fixture.mountedCount(), 0u);
    const auto finished = fixture.sink->named("sleep.wake.remount.finished");
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished.front().metadata.at("failed_count"), "0");
    expectCountsAddUp(finished.front());
}

// Vol1 and Vol2 of one disk are taken down by a sleep; at the wake Vol2 refuses
// its mounts and stays queued. Then Vol3's card Mount runs 10 s, and during it
// the user clicks the disk's Eject: Vol2 leaves the queue, and the disk, Vol1
// and Vol3 with it, is ejected once Vol3's mount ends. No later wake mounts any
// of them.
TEST(BerthkeepStoreNewestWord, ADisksEjectSpeaksForEachOfItsVolumes) {
    SleepFixture fixture;
    const auto volume = [](const char* id, const char* name, const char* bsdName, bool mounted) {
        return drive(id, name, mounted, DetectedDrive::Scope::managed, std::string(bsdName),
                     std::string("disk5"));
    };
    fixture.inventory->drives = {volume("v1", "Vol1", "disk5s1", true),
                                 volume("v2", "Vol2", "disk5s2", true),
                                 volume("v3", "Vol3", "disk5s3", false)};
    fixture.drives->refusing = {"v2"};
    fixture.defaults->setBool(AppPreferencesStore::Keys::notificationsEnabled, false);
    auto store = fixture.start();
    store->handleSystemPowerWillSleep([] {});
    fixture.pass(2s);
    store->beginWakeRemount();
    fixture.pass(60s);
    ASSERT_TRUE(store->isCurrentlyMounted("v1"));
    ASSERT_EQ(fixture.queuedIDs(*store), std::vector<std::string>{"v2"});
    fixture.drives->refusing.clear();
    fixture.drives->mountDelays = {{"v3", 10s}};
    store->perform(DriveAction::Kind::mount, "v3");
    fixture.pass(2s);
    ASSERT_EQ(store->mountingDriveIDs(), std::set<std::string>{"v3"});
    const std::size_t ejectsBefore = fixture.drives->ejects.size();
    store->perform(DriveGroupActionKind::ejectAll, "disk5");
    fixture.pass(20s);

    EXPECT_EQ(fixture.mountedCount(), 0u) << "Vol3 followed and ejected once up";
    EXPECT_EQ(fixture.drives->ejects.size(), ejectsBefore + 1)
        << "the disk, once, after Vol3's mount";
    EXPECT_TRUE(fixture.queuedIDs(*store).empty());
    const std::size_t mountsBefore = fixture.drives->mounts.size();
    store->handleSystemPowerWillSleep([] {});
    fixture.pass(1s);
    store->beginWakeRemount();
    fixture.pass(30s);
    EXPECT_EQ(fixture.drives->mounts.size(), mountsBefore);
    EXPECT_EQ(fixture.mountedCount(), 0u);
}

} // namespace
} // namespace berthkeep

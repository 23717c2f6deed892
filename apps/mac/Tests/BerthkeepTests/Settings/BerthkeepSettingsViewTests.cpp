/*
 * Checks the settings page over a store that makes no start-up refreshes. The tests cover the
 * order of the excluded-drives list, each row's texts, switches that reach the store at once and
 * outlast it, full monitoring status, and the general and about cards. Most tests exercise the
 * layout shift guard. A switch that moved under a still pointer takes no click until the pointer
 * moves, whether a re-sort, a drive that came or went, or a window closed over it put it there.
 * Each such click is logged as "menu.click.dropped" with the row's name. The user's own click or
 * Space sorts the list anew at once. moveTo and clickAt send events through the window handle, so
 * the guard sees them as real pointer input.
 */
#include "Berthkeep/Settings/BerthkeepSettingsView.hpp"

#include <QEnterEvent>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "../Inventory/InventoryServiceTestSupport.hpp"
#include "Berthkeep/Settings/ExcludedDriveRow.hpp"
#include "Berthkeep/Settings/SettingsAboutCard.hpp"
#include "Berthkeep/Settings/SettingsExcludedDrivesCard.hpp"
#include "Berthkeep/Settings/SettingsFullMonitoringCard.hpp"
#include "Berthkeep/Settings/SettingsGeneralCard.hpp"
#include "Berthkeep/Settings/SettingsInfoText.hpp"
#include "Berthkeep/Settings/SettingsPrivacyCard.hpp"
#include "Berthkeep/Settings/SettingsStatusPill.hpp"
#include "Berthkeep/Settings/SettingsSwitch.hpp"
#include "Berthkeep/Settings/SettingsToggleRow.hpp"
#include "BerthkeepShared/ManualClock.hpp"
#include "SettingsTestSupport.hpp"
#include "platform/UrlOpening/RecordingUrlOpener.hpp"

namespace berthkeep {
namespace {

using storetest::drive;
using storetest::excluded;
using namespace std::chrono_literals;

// Appends "*" to each excluded drive's name, matching the notation shown() uses for rows.
std::vector<std::string> names(const std::vector<DetectedDrive>& drives) {
    std::vector<std::string> result;
    for (const auto& each : drives) {
        result.push_back(each.name() + (each.scope() == DetectedDrive::Scope::excluded ? "*" : ""));
    }
    return result;
}

QPoint centreOf(const QWidget& widget) {
    return widget.mapToGlobal(widget.rect().center());
}

// The pointer comes to a place on the screen over the page's window as a hand
// brings it: a few small motions, as the window system reports them.
void moveTo(const QWidget& page, const QPoint& screenPoint) {
    QWindow* handle = page.window()->windowHandle();
    // The last offsets close in on the target from above and to the left, and the final zero step
    // lands on it exactly. The page therefore sees motion arrive rather than a pointer that is
    // simply there.
    for (const QPoint step : {QPoint(9, 6), QPoint(6, 4), QPoint(3, 2), QPoint(0, 0)}) {
        QTest::mouseMove(handle, handle->mapFromGlobal(screenPoint - step));
    }
    // Queued events are delivered so that hover state and any pending re-layout settle before the
    // test's next step.
    test::processQueuedEvents();
}

// A press and release of the left button where the pointer rests.
void clickAt(const QWidget& page, const QPoint& screenPoint) {
    QWindow* handle = page.window()->windowHandle();
    // The click goes to the window, not to a widget, so it passes through the page's guard;
    // QAbstractButton::click, as used in other tests, bypasses it.
    QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, handle->mapFromGlobal(screenPoint));
    test::processQueuedEvents();
}

// A shown page on the manual clock that writes down what the guard logged,
// the drive list in view (or the page at its top) and held still for the quiet
// period.
struct SwitchTrial {
    // With toTheDrives false, the page stays at its top, where the general card's switches are.
    explicit SwitchTrial(std::vector<DetectedDrive> drives, bool toTheDrives = true) {
        fixture.inventory->drives = std::move(drives);
        store = settingstest::quietStore(fixture);
        page = std::make_unique<BerthkeepSettingsView>(*store, false, std::function<void()>{},
                                                       "dev", "dev");
        // The guard's 500 ms quiet period runs on this trial's clock and logs to this trial's
        // sink.
        page->setLayoutShiftGuard(MenuLayoutShiftGuard(clock, 500ms, BerthkeepLogger(log)));
        page->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        // Room below the list for a drive that comes.
        if (toTheDrives) {
            page->scrollArea()->ensureWidgetVisible(rows().back()->toggle(), 50, 160);
        }
        test::processQueuedEvents();
        // Advancing the full 500 ms quiet period puts the page's first layout and scroll behind
        // the guard, so only shifts the test causes count.
        clock->advance(500ms);
    }

    const std::vector<ExcludedDriveRow*>& rows() const {
        return page->excludedDrivesCard()->rows();
    }
    // Returns the screen centre of the switch now at that index. It is queried afresh each time,
    // so it follows re-sorts and added or removed rows.
    QPoint switchOf(std::size_t index) const { return centreOf(*rows().at(index)->toggle()); }
    std::vector<std::string> shown() const {
        std::vector<std::string> result;
        for (const ExcludedDriveRow* row : rows()) {
            result.push_back(row->drive().name() + (row->isExcluded() ? "*" : ""));
        }
        return result;
    }
    // Each withheld click leaves one event here, and its "row" metadata names the row that was
    // under the pointer.
    std::vector<BerthkeepLogEvent> dropped() const { return log->named("menu.click.dropped"); }

    // Each trial owns its own clock and sink, so the rounds of a looped test share no guard state
    // or log.
    const std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    const std::shared_ptr<inventorytest::CapturingLogSink> log =
        std::make_shared<inventorytest::CapturingLogSink>();
    storetest::StoreFixture fixture;
    std::unique_ptr<BerthkeepStore> store;
    std::unique_ptr<BerthkeepSettingsView> page;
};

// Excluded drives come first. Within each group, names sort ignoring case, and runs of digits
// compare by value: "Disk 9" precedes "Disk 10", and "alpha" precedes "Beta". An empty input gives
// an empty list.
TEST(BerthkeepSettingsView, OrdersExcludedDrivesFirstThenNaturallyByName) {
    struct Case {
        std::vector<DetectedDrive> drives;
        std::vector<std::string> expected; // "*" marks an excluded drive
    };
    const std::vector<Case> cases{
        {{drive("1", "Disk 10"), drive("2", "Disk 9"), drive("3", "Drive 2")},
         {"Disk 9", "Disk 10", "Drive 2"}},
        {{drive("1", "Beta"), drive("2", "alpha")}, {"alpha", "Beta"}},
        {{drive("1", "Alpha"), excluded("2", "Zeta"), excluded("3", "Backup 10"),
          excluded("4", "backup 9")},
         {"backup 9*", "Backup 10*", "Zeta*", "Alpha"}},
        {{}, {}},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(names(BerthkeepSettingsView::orderedDetectedDrivesForExclusion(test.drives)),
                  test.expected);
    }
    // Equal names keep the store's order.
    const auto twins = BerthkeepSettingsView::orderedDetectedDrivesForExclusion(
        {drive("b", "Same"), drive("a", "Same")});
    // Two drives named "Same" compare equal, so "b", listed first, must stay first.
    EXPECT_EQ(twins[0].id(), "b");
}

TEST(BerthkeepSettingsView, ExcludedDrivesCardShowsRowsWordsAndTooltips) {
    storetest::StoreFixture fixture;
    // The false given for "Disk 9" makes it unmounted, which the expected subtitle shows as "Not
    // mounted"; mounted drives show their /Volumes path.
    fixture.inventory->drives = {drive("m", "Disk 10"), drive("n", "Disk 9", false),
                                 excluded("x", "Zeta")};
    auto store = settingstest::quietStore(fixture);
    BerthkeepSettingsView page(*store, false, {}, "dev", "dev");
    auto* card = page.excludedDrivesCard();

    ASSERT_EQ(card->rows().size(), 3u);
    EXPECT_FALSE(card->emptyNote()->isVisibleTo(card));
    // Dividers sit only between rows: three rows give two, and no rows give none.
    EXPECT_EQ(card->dividerCount(), 2);
    struct Expected {
        QString name, status, subtitle, help;
        bool on;
    };
    // A switch is on when its drive is excluded. Its tooltip says what turning it over would do,
    // and its accessible name is the status followed by the name.
    const std::vector<Expected> expected{
        {"Zeta", "Excluded", "/Volumes/Zeta", "Include this drive in Berthkeep automation", true},
        {"Disk 9", "Managed", "Not mounted", "Exclude this drive from Berthkeep automation", false},
        {"Disk 10", "Managed", "/Volumes/Disk 10", "Exclude this drive from Berthkeep automation",
         false},
    };
    for (std::size_t index = 0; index < expected.size(); ++index) {
        const ExcludedDriveRow* row = card->rows()[index];
        EXPECT_EQ(QString::fromStdString(row->drive().name()), expected[index].name);
        EXPECT_EQ(row->statusText(), expected[index].status);
        EXPECT_EQ(row->subtitle(), expected[index].subtitle);
        EXPECT_EQ(row->toggle()->toolTip(), expected[index].help);
        EXPECT_EQ(row->toggle()->accessibleName(),
                  expected[index].status + " " + expected[index].name);
        EXPECT_EQ(row->toggle()->isChecked(), expected[index].on);
    }

    // Excluding "Disk 10" moves it into the first group on the next redraw.
    card->rows()[2]->toggle()->click();
    // The store changes as soon as the switch is clicked, but the rows keep their old order until
    // the queued redraw below.
    EXPECT_EQ(store->excludedDriveIDs(), (std::set<std::string>{"m"}));
    test::processQueuedEvents();
    ASSERT_EQ(card->rows().size(), 3u);
    EXPECT_EQ(card->rows()[0]->drive().name(), "Disk 10");
    EXPECT_EQ(card->rows()[0]->descriptionText(),
              "Ignored by automatic eject, remount, and activity monitoring");

    fixture.inventory->drives.clear();
    // Applying an empty snapshot empties the card, shows its empty note and removes every divider.
    store->applyInventorySnapshot({}, {});
    test::processQueuedEvents();
    EXPECT_TRUE(card->rows().empty());
    EXPECT_TRUE(card->emptyNote()->isVisibleTo(card));
    EXPECT_EQ(card->dividerCount(), 0);
}

// Settings is open at the excluded drives; a saved settings file that excludes
// the last drive is moved in and read. The rows keep their places under the
// still pointer, so a click aimed at the first row's switch lands on that
// drive. The user's own switch sorts the rows anew at once, and so does showing
// the window again; a switch the sort moved under the pointer waits for a move.
TEST(BerthkeepSettingsView, RowsKeepTheirPlacesWhileOpenUntilTheUserActs) {
    constexpr const char* identifier = "app.berthkeep.Berthkeep.test";
    using Keys = AppPreferencesStore::Keys;
    QTemporaryDir folder;
    storetest::StoreFixture fixture;
    // The defaults live in a file in the temporary folder, so the store can notice when that file
    // is replaced.
    auto defaults = std::make_shared<FileUserDefaults>(identifier, folder.path().toStdString());
    defaults->setBool(Keys::notificationsEnabled, true);
    fixture.customDefaults = defaults;
    fixture.inventory->drives = {drive("a", "Alpha"), drive("b", "Bravo"), drive("c", "Charlie")};
    auto store = settingstest::quietStore(fixture);
    BerthkeepSettingsView page(*store, false, {}, "dev", "dev");
    const auto clock = std::make_shared<ManualClock>();
    const auto log = std::make_shared<inventorytest::CapturingLogSink>();
    page.setLayoutShiftGuard(MenuLayoutShiftGuard(clock, 500ms, BerthkeepLogger(log)));
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    auto* card = page.excludedDrivesCard();
    const auto shown = [card] {
        std::vector<std::string> result;
        for (const ExcludedDriveRow* row : card->rows()) {
            result.push_back(row->drive().name() + (row->isExcluded() ? "*" : ""));
        }
        return result;
    };
    ASSERT_EQ(shown(), (std::vector<std::string>{"Alpha", "Bravo", "Charlie"}));

    // A saved settings file moved in, and read.
    const auto moveIn = [&](const std::string& excludedID) {
        FileUserDefaults saved(identifier, folder.filePath("saved").toStdString());
        saved.setStringArray(Keys::excludedDriveIDs, {excludedID});
        // Renaming the saved file over the live one replaces it in one step, and reloadIfReplaced
        // makes the store read the new contents as an outside change.
        std::filesystem::rename(saved.filePath(), defaults->filePath());
        defaults->reloadIfReplaced();
        test::processQueuedEvents();
    };
    moveIn("c");
    // Charlie is marked excluded but keeps its last place, although the ordering rule would put it
    // first.
    ASSERT_EQ(shown(), (std::vector<std::string>{"Alpha", "Bravo", "Charlie*"}));

    // The hand brings the pointer onto Alpha's switch and clicks: the list
    // sorts anew at once. Alpha's switch held its place, so a second click
    // there without a move takes Alpha back; Charlie's switch then comes under
    // the pointer and takes no click until the pointer moves.
    QWidget* aimed = card->rows()[0]->toggle();
    page.scrollArea()->ensureWidgetVisible(aimed);
    test::processQueuedEvents();
    const QPoint at = centreOf(*aimed);
    moveTo(page, at);
    // The file change happened more than the 500 ms quiet period ago, so the first click is
    // accepted.
    clock->advance(500ms);
    clickAt(page, at);
    EXPECT_EQ(store->excludedDriveIDs(), (std::set<std::string>{"a", "c"}));
    // The user's own click sorts at once, and Alpha stays first: Alpha*, Charlie*, Bravo.
    EXPECT_EQ(shown(), (std::vector<std::string>{"Alpha*", "Charlie*", "Bravo"}));
    clock->advance(1s);
    clickAt(page, at);
    // Alpha's switch was still under the pointer, so the second click was accepted and included
    // Alpha again; the re-sort then moved Charlie's switch to that spot.
    EXPECT_EQ(shown(), (std::vector<std::string>{"Charlie*", "Alpha", "Bravo"}));
    clock->advance(1s);
    clickAt(page, at);
    // The third click, a full second later but with no move, was withheld, so Charlie stays
    // excluded. Time alone never releases a switch that moved under a still pointer.
    EXPECT_EQ(store->excludedDriveIDs(), (std::set<std::string>{"c"}));
    EXPECT_EQ(log->named("menu.click.dropped").size(), 1u);

    moveIn("b");
    // An exclusion read from the file only marks Bravo in place.
    EXPECT_EQ(shown(), (std::vector<std::string>{"Charlie", "Alpha", "Bravo*"}));
    page.hide();
    page.show();
    test::processQueuedEvents();
    // Hiding and showing the window sorts the list anew, putting Bravo first.
    EXPECT_EQ(shown(), (std::vector<std::string>{"Bravo*", "Alpha", "Charlie"}));
}

// The user clicked Bravo's switch; the list sorted anew at once and Alpha's
// switch came under the still pointer. A second click 0.3 or 2 s later, or the
// second half of a double click, excluded Alpha. Once the pointer moves onto
// the switch now there, it takes the click.
TEST(BerthkeepSettingsView, ASwitchTheListSortedUnderAStillPointerTakesNoClickUntilItMoves) {
    enum class Second { doubleClick, after300ms, after2s };
    for (const Second second : {Second::after300ms, Second::after2s, Second::doubleClick}) {
        SCOPED_TRACE(static_cast<int>(second));
        SwitchTrial trial({drive("a", "Alpha"), drive("b", "Bravo"), drive("c", "Charlie")});
        // The pointer rests on Bravo's switch, the second row.
        const QPoint at = trial.switchOf(1);
        moveTo(*trial.page, at);
        // A withheld click must leave the keyboard focus where it was.
        const QWidget* focused = trial.page->focusWidget();
        if (second == Second::doubleClick) {
            QWindow* handle = trial.page->windowHandle();
            // The first half of the double click excludes Bravo and moves Alpha's switch under the
            // pointer, and the second half is withheld.
            QTest::mouseDClick(handle, Qt::LeftButton, Qt::NoModifier, handle->mapFromGlobal(at));
            test::processQueuedEvents();
        } else {
            clickAt(*trial.page, at);
            ASSERT_EQ(trial.shown(), (std::vector<std::string>{"Bravo*", "Alpha", "Charlie"}));
            // Even 2 s later, well past the 500 ms quiet period, the click is withheld, because
            // the pointer has not moved.
            trial.clock->advance(second == Second::after300ms ? 300ms : 2s);
            clickAt(*trial.page, at);
        }
        EXPECT_EQ(trial.store->excludedDriveIDs(), (std::set<std::string>{"b"}));
        EXPECT_EQ(trial.shown(), (std::vector<std::string>{"Bravo*", "Alpha", "Charlie"}));
        ASSERT_EQ(trial.dropped().size(), 1u);
        EXPECT_EQ(trial.dropped()[0].metadata.at("row"), "Alpha");
        EXPECT_EQ(trial.page->focusWidget(), focused);

        // A two-pixel move onto the switch now there, Alpha's, ends the hold. The next click then
        // excludes Alpha and logs nothing more.
        moveTo(*trial.page, at + QPoint(2, 1));
        trial.clock->advance(500ms);
        clickAt(*trial.page, at + QPoint(2, 1));
        EXPECT_EQ(trial.store->excludedDriveIDs(), (std::set<std::string>{"a", "b"}));
        EXPECT_EQ(trial.dropped().size(), 1u);
    }
}

// A drive was pulled out while the window was open and the rows below it moved
// up; or one came and its row appeared where the pointer rested. The click
// there excluded a drive the user never pointed at.
TEST(BerthkeepSettingsView, ASwitchADriveThatCameOrWentMovedUnderAStillPointerTakesNoClick) {
    for (const bool goes : {true, false}) {
        SCOPED_TRACE(goes ? "a drive goes" : "a drive comes");
        SwitchTrial trial({drive("a", "Alpha"), drive("b", "Bravo"), drive("c", "Charlie")});
        // pitch is the distance from one row's switch to the next. For example, with switches at y
        // 100 and 140 it is (0, 40), and with Charlie's at 180 the pointer for a coming drive
        // rests at 220, where a fourth row appears.
        const QPoint pitch = trial.switchOf(1) - trial.switchOf(0);
        // When a drive goes, the pointer rests on Bravo's switch, and removing Alpha moves
        // Charlie's switch up to that point.
        const QPoint at = goes ? trial.switchOf(1) : trial.switchOf(2) + pitch;
        moveTo(*trial.page, at);
        std::vector<DetectedDrive> after{drive("b", "Bravo"), drive("c", "Charlie")};
        if (!goes) {
            after.insert(after.begin(), drive("a", "Alpha"));
            after.push_back(drive("d", "Delta"));
        }
        trial.fixture.inventory->drives = after;
        trial.store->applyInventorySnapshot(after, {});
        test::processQueuedEvents();
        ASSERT_EQ(trial.shown(),
                  goes ? (std::vector<std::string>{"Bravo", "Charlie"})
                       : (std::vector<std::string>{"Alpha", "Bravo", "Charlie", "Delta"}));
        const std::string under = goes ? "Charlie" : "Delta";
        // The switch of the row that moved or appeared must now sit exactly under the pointer.
        ASSERT_EQ(trial.switchOf(goes ? 1 : 3), at);
        // Two seconds pass, beyond the quiet period, to show that the click is withheld because of
        // the still pointer and not because of timing.
        trial.clock->advance(2s);
        clickAt(*trial.page, at);
        EXPECT_TRUE(trial.store->excludedDriveIDs().empty());
        ASSERT_EQ(trial.dropped().size(), 1u);
        EXPECT_EQ(trial.dropped()[0].metadata.at("row"), under);

        moveTo(*trial.page, at + QPoint(1, 0));
        // A one-pixel move is enough to release the switch, here without any clock advance,
        // because the shift lies 2 s back.
        clickAt(*trial.page, at + QPoint(1, 0));
        EXPECT_EQ(trial.store->excludedDriveIDs(),
                  (std::set<std::string>{under == "Charlie" ? "c" : "d"}));
    }
}

// A notice lay over the Notifications switch of a page that had not moved; the
// hand came onto the notice, never over the page or across the switch's
// uncovered edge, and double-clicked it: the first click closed the notice,
// the second switched notifications off. Both clicks were the notice's.
TEST(BerthkeepSettingsView, ASecondClickOnAWindowOverASwitchSwitchesNothing) {
    for (const bool acrossTheSwitch : {false, true}) {
        SCOPED_TRACE(acrossTheSwitch ? "across the switch" : "never over the page");
        // There is one drive and the page stays at its top, so the Notifications switch is in
        // view.
        SwitchTrial trial({drive("a", "Alpha")}, false);
        const QWidget& toggle = *trial.page->generalCard()->notificationsRow()->toggle();
        const bool notifications = trial.store->notificationsEnabled();
        const QPoint at = centreOf(toggle);
        if (acrossTheSwitch) {
            // In the second case the pointer first rests on the switch's left edge, 2 px in and at
            // mid-height.
            moveTo(*trial.page, toggle.mapToGlobal(QPoint(2, toggle.height() / 2)));
        }
        QWidget notice;
        // The notice is a separate top-level window whose top-left corner lies 4 px left of and 20
        // px above the switch's centre, so at 160 by 60 it covers that centre.
        notice.setGeometry(QRect(at - QPoint(4, 20), QSize(160, 60)));
        notice.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&notice));
        QTest::mouseMove(notice.windowHandle(), notice.mapFromGlobal(at));
        clickAt(notice, at);
        notice.close();
        QWindow* page = trial.page->windowHandle();
        const QPointF local = page->mapFromGlobal(QPointF(at));
        QEnterEvent enter(local, local, QPointF(at));
        // Marked spontaneous, the enter event stands for the window system reporting the pointer
        // back over the page once the notice has closed.
        QSpontaneKeyEvent::setSpontaneous(&enter);
        QCoreApplication::sendEvent(page, &enter);
        // The page itself did not move, yet this click is withheld and logged for "Notifications",
        // because the pointer reached the switch only when the notice vanished.
        clickAt(*trial.page, at);
        EXPECT_EQ(trial.store->notificationsEnabled(), notifications);
        ASSERT_EQ(trial.dropped().size(), 1u);
        EXPECT_EQ(trial.dropped()[0].metadata.at("row"), "Notifications");

        moveTo(*trial.page, at + QPoint(1, 0));
        clickAt(*trial.page, at + QPoint(1, 0));
        // After a one-pixel move, the click switches notifications over.
        EXPECT_EQ(trial.store->notificationsEnabled(), !notifications);
    }
}

// Space on the focused switch is the user's own aim: the list sorts anew, and
// the focus stays on that drive's switch, so Space again undoes it and touches
// no other setting.
TEST(BerthkeepSettingsView, SpaceActsOnTheFocusedDriveWhereverItsRowMoves) {
    SwitchTrial trial({drive("a", "Alpha"), drive("b", "Bravo"), drive("c", "Charlie")});
    BerthkeepSettingsView& page = *trial.page;
    // The window is made active so that the key clicks below reach its focused widget.
    page.activateWindow();
    const bool statistics = trial.store->anonymousUsageStatisticsEnabled();
    trial.rows()[2]->toggle()->setFocus(Qt::TabFocusReason);
    // Space goes to the window and is delivered to the focused switch, Charlie's, which then sorts
    // to the top.
    QTest::keyClick(page.windowHandle(), Qt::Key_Space);
    test::processQueuedEvents();
    EXPECT_EQ(trial.shown(), (std::vector<std::string>{"Charlie*", "Alpha", "Bravo"}));
    // The focus follows Charlie's switch to the first row, so the next Space acts on the same
    // drive.
    EXPECT_EQ(page.focusWidget(), trial.rows()[0]->toggle());
    QTest::keyClick(page.windowHandle(), Qt::Key_Space);
    test::processQueuedEvents();
    EXPECT_TRUE(trial.store->excludedDriveIDs().empty());
    // The usage statistics setting is unchanged, which shows that neither Space reached another
    // switch; keys are never withheld, so nothing is logged either.
    EXPECT_EQ(trial.store->anonymousUsageStatisticsEnabled(), statistics);
    EXPECT_TRUE(trial.dropped().empty());

    // A focused drive that goes leaves the focus on no other switch.
    trial.fixture.inventory->drives = {drive("a", "Alpha"), drive("b", "Bravo")};
    // The snapshot leaves out Charlie, whose switch held the focus.
    trial.store->applyInventorySnapshot(trial.fixture.inventory->drives, {});
    test::processQueuedEvents();
    EXPECT_EQ(page.focusWidget(), nullptr);
}

TEST(BerthkeepSettingsView, TogglesReachTheStoreAtOnceAndSurviveANewStore) {
    QTemporaryDir folder;
    storetest::StoreFixture fixture;
    // Each call builds a fresh defaults object over the same folder, so the second store reads
    // what the first one wrote to disk.
    const auto defaultsFor = [&] {
        return std::make_shared<FileUserDefaults>("app.berthkeep.Berthkeep.test",
                                                  folder.path().toStdString());
    };
    fixture.customDefaults = defaultsFor();
    auto store = settingstest::quietStore(fixture);
    const bool notifications = store->notificationsEnabled();
    const bool learning = store->adaptiveTargetedAssistEnabled();
    const bool statistics = store->anonymousUsageStatisticsEnabled();
    {
        BerthkeepSettingsView page(*store, false, {}, "dev", "dev");
        // These clicks bypass the guard and must change the store at once, before any queued event
        // runs.
        page.generalCard()->notificationsRow()->toggle()->click();
        page.fullMonitoringCard()->adaptiveLearningRow()->toggle()->click();
        page.privacyCard()->usageStatisticsRow()->toggle()->click();
        EXPECT_EQ(store->notificationsEnabled(), !notifications);
        EXPECT_EQ(store->adaptiveTargetedAssistEnabled(), !learning);
        EXPECT_EQ(store->anonymousUsageStatisticsEnabled(), !statistics);
        EXPECT_EQ(page.privacyCard()->usageStatisticsRow()->toggle()->isChecked(), !statistics);
        test::processQueuedEvents();
    }
    // The first store is destroyed before a second one is opened over the same files.
    store.reset();
    fixture.customDefaults = defaultsFor();
    auto reopened = settingstest::quietStore(fixture);
    EXPECT_EQ(reopened->notificationsEnabled(), !notifications);
    EXPECT_EQ(reopened->adaptiveTargetedAssistEnabled(), !learning);
    EXPECT_EQ(reopened->anonymousUsageStatisticsEnabled(), !statistics);
}

TEST(BerthkeepSettingsView, FullMonitoringStatusFollowsTheStore) {
    struct Case {
        const char* name;
        PropertyListValue::Dictionary defaults;
        // An empty pill means no status pill is shown at all.
        QString pill; // empty: no pill
        bool setupRequired;
    };
    using Keys = AppPreferencesStore::Keys;
    const std::vector<Case> cases{
        {"off, never asked",
         {{Keys::fullMonitoringPreference, "off"}, {Keys::fullMonitoringUserOverride, true}},
         {},
         false},
        {"off, deferred",
         {{Keys::fullMonitoringPreference, "off"},
          {Keys::fullMonitoringOnboardingState, "deferred"},
          {Keys::fullMonitoringUserOverride, true}},
         {},
         false},
        {"on, probing",
         {{Keys::fullMonitoringPreference, "on"}, {Keys::fullMonitoringUserOverride, true}},
         QString::fromUtf8("Status: Checking\u2026"),
         false},
        {"on, working", storetest::fullMonitoringActive(), "Status: Active", false},
        {"on, needs setup",
         {{Keys::fullMonitoringPreference, "on"}, {Keys::fullMonitoringUserOverride, true}},
         {},
         true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        storetest::StoreFixture fixture;
        fixture.defaults = std::make_shared<InMemoryUserDefaults>(test.defaults);
        fixture.inventory->drives = {drive("a", "Alpha")};
        auto store = settingstest::quietStore(fixture);
        // The "on, probing" and "on, needs setup" cases share their defaults; only this failed
        // usage refresh sets them apart.
        if (test.setupRequired) {
            // A failed first probe: setup is required, no longer "checking".
            fixture.usage->fails = true;
            test::runTask(store->refreshDriveUsageNow());
        }
        BerthkeepSettingsView page(*store, false, {}, "dev", "dev");
        auto* card = page.fullMonitoringCard();
        EXPECT_EQ(card->statusPill()->isVisibleTo(card), !test.pill.isEmpty());
        if (!test.pill.isEmpty()) {
            EXPECT_EQ(card->statusPill()->label(), test.pill);
        }
        EXPECT_EQ(card->setupRequiredNote()->isVisibleTo(card), test.setupRequired);
        if (test.setupRequired) {
            // Emitting linkActivated stands for a click on the link, which must make exactly one
            // request to open System Settings.
            emit card->openSystemSettingsLink()->linkActivated("settings");
            ASSERT_EQ(fixture.urlOpener->requests().size(), 1u);
            EXPECT_TRUE(std::holds_alternative<RecordingUrlOpener::SystemSettings>(
                fixture.urlOpener->requests()[0]));
        }
    }
}

// Where the settings that finish setup cannot open, the click must not pass in
// silence, and the card says why monitoring is unavailable.
TEST(BerthkeepSettingsView, SettingsThatCannotOpenAreReportedWithTheReasonMonitoringIsOff) {
    using Keys = AppPreferencesStore::Keys;
    storetest::StoreFixture fixture;
    fixture.defaults = std::make_shared<InMemoryUserDefaults>(PropertyListValue::Dictionary{
        {Keys::fullMonitoringPreference, "on"}, {Keys::fullMonitoringUserOverride, true}});
    fixture.inventory->drives = {drive("a", "Alpha")};
    fixture.usage->fails = true;
    // The opener is set to fail with this reason, which must reach both the status presenter and
    // the log.
    fixture.urlOpener->setSucceeds(false, "/System/Settings.app is not on this computer.");
    auto store = settingstest::quietStore(fixture);
    test::runTask(store->refreshDriveUsageNow());
    // An unavailable capability shows its reason on the card, prefixed with "Unavailable: ".
    store->fullMonitoringCoordinator().setCapability(
        FullMonitoringCapability::unavailable("The core library was not found"));
    BerthkeepSettingsView page(*store, false, {}, "dev", "dev");
    test::processQueuedEvents();
    auto* card = page.fullMonitoringCard();
    ASSERT_TRUE(card->setupRequiredNote()->isVisibleTo(card));
    EXPECT_TRUE(card->unavailableReason()->isVisibleTo(card));
    EXPECT_EQ(card->unavailableReason()->text(), "Unavailable: The core library was not found");

    emit card->openSystemSettingsLink()->linkActivated("settings");
    ASSERT_EQ(fixture.statusPresenter->presented.size(), 1u);
    EXPECT_EQ(
        fixture.statusPresenter->presented[0],
        TransientActionStatus::settingsDidNotOpen("/System/Settings.app is not on this computer."));
    const auto logged = fixture.sink->named("settings.system_settings.open_failed");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].metadata.at("reason"), "/System/Settings.app is not on this computer.");

    // Opened: nothing more to say.
    fixture.urlOpener->setSucceeds(true);
    // When opening succeeds, no further status is presented.
    store->perform(MenubarRemediationAction::openSystemSettings());
    EXPECT_EQ(fixture.statusPresenter->presented.size(), 1u);
    store->fullMonitoringCoordinator().setCapability(FullMonitoringCapability::setupRequired());
    // The page is refreshed after the capability becomes setupRequired, and the unavailable reason
    // is then hidden.
    page.refresh();
    EXPECT_FALSE(card->unavailableReason()->isVisibleTo(card));
}

TEST(BerthkeepSettingsView, GeneralNotesAndAboutCardFollowTheirConditions) {
    storetest::StoreFixture fixture;
    // Launch at login is unavailable, so its row is disabled and its note repeats the store's
    // message.
    fixture.launchAtLoginManager = fixture.launchAtLogin(false);
    // Notification permission is denied: the note stays hidden while notifications are off and
    // appears once the user switches them on.
    fixture.notifications->status = BerthkeepNotificationAuthorizationStatus::denied;
    auto store = settingstest::quietStore(fixture);
    int checks = 0;
    BerthkeepSettingsView page(
        *store, true, [&] { ++checks; }, "1.4", "57");
    auto* general = page.generalCard();

    EXPECT_FALSE(general->launchAtLoginRow()->isEnabled());
    EXPECT_TRUE(general->launchAtLoginNote()->isVisibleTo(general));
    EXPECT_EQ(general->launchAtLoginNote()->text().toStdString(),
              *store->launchAtLoginAvailabilityMessage());

    store->setNotificationsEnabledByUser(false);
    test::processQueuedEvents();
    EXPECT_FALSE(general->notificationsNote()->isVisibleTo(general));
    general->notificationsRow()->toggle()->click();
    test::processQueuedEvents();
    EXPECT_TRUE(store->notificationsEnabled());
    EXPECT_TRUE(general->notificationsNote()->isVisibleTo(general));

    EXPECT_EQ(page.aboutCard()->versionLabel()->text(), "Version 1.4 (57)");
    ASSERT_NE(page.aboutCard()->checkForUpdatesButton(), nullptr);
    page.aboutCard()->checkForUpdatesButton()->click();
    EXPECT_EQ(checks, 1);
    BerthkeepSettingsView withoutUpdater(*store, false, {}, "dev", "dev");
    // Without the updater flag, there is no button at all.
    EXPECT_EQ(withoutUpdater.aboutCard()->checkForUpdatesButton(), nullptr);
    EXPECT_EQ(withoutUpdater.aboutCard()->versionLabel()->text(), "Version dev (dev)");
}

} // namespace
} // namespace berthkeep

/*
 * Checks how DriveListSection orders drive groups and what each group's card shows and offers.
 * orderedGroups takes the rows and the groups naming them. The section is built from rows, groups,
 * actions, a working flag and two callbacks, one for a single drive's action and one for a
 * group's, then laid out 300 wide. The tests read its cards, their context-menu items and status
 * dots, and trigger every item to see which callback it reaches.
 */
#include "Berthkeep/MenuBar/DriveListSection.hpp"

#include <gtest/gtest.h>

#include <QAction>

#include "Berthkeep/MenuBar/DriveGroupCard.hpp"
#include "Berthkeep/MenuBar/DriveStatusIndicator.hpp"
#include "MenuBarTestSupport.hpp"

namespace berthkeep {
namespace {

using Status = DriveStatus;
using Visibility = DriveStatusVisibility;
using Strings = std::vector<std::string>;

// A row whose status shows as activity unless told otherwise; its last field is left default.
DriveRowState row(const std::string& id, const std::string& name, Status status,
                  Visibility visibility = Visibility::activity) {
    return {id, name, status, visibility, {}};
}

// An action whose id fills both of its first two fields, labelled Eject or Mount by its kind and
// enabled unless told otherwise.
DriveAction action(const std::string& id, DriveAction::Kind kind, bool enabled = true) {
    return {id, id, kind, kind == DriveAction::Kind::eject ? "Eject" : "Mount", enabled};
}

Strings idsOf(const std::vector<DriveGroupState>& groups) {
    Strings ids;
    for (const DriveGroupState& group : groups) {
        ids.push_back(group.id);
    }
    return ids;
}

TEST(DriveListSection, OrdersGroupsByUrgencyThenLabel) {
    struct Case {
        std::string name;
        std::vector<DriveRowState> drives;
        std::vector<DriveGroupState> groups;
        Strings expected;
    };
    // From the cases: busy comes before safe, and mounting before both safe and excluded. Equal
    // urgency goes by label, with digit runs compared as numbers (Disk 2 before Disk 10), and an
    // exact tie keeps the given order. If no group names a known row, the rows stand alone; if one
    // does, rows no group names are dropped. An untitled group takes the label of its first known
    // row, so Mike sorts after Lima.
    const std::vector<Case> cases{
        {"rows alone, busy first then by name",
         {row("b", "Beta", Status::safe), row("a", "alpha", Status::busy),
          row("g", "Gamma 10", Status::safe)},
         {},
         {"a", "b", "g"}},
        {"digits compare by value",
         {row("10", "Disk 10", Status::safe), row("2", "Disk 2", Status::safe)},
         {},
         {"2", "10"}},
        {"groups naming no known row fall back to the rows",
         {row("b", "Beta", Status::safe), row("a", "Alpha", Status::safe)},
         {{"g1", "Ghost", {"x"}}, {"g2", std::nullopt, {"y", "z"}}},
         {"a", "b"}},
        {"a row no group names is left out",
         {row("a", "A", Status::safe), row("b", "B", Status::safe), row("c", "C", Status::busy)},
         {{"disk4", "Disk", {"a", "b"}}},
         {"disk4"}},
        {"equal priority and label keep the given order",
         {row("a", "Same", Status::safe), row("b", "Same", Status::safe)},
         {{"second", "Twin", {"b"}}, {"first", "Twin", {"a"}}},
         {"second", "first"}},
        {"an untitled group sorts by its first known row",
         {row("a", "Zulu", Status::safe), row("b", "Mike", Status::safe),
          row("c", "Kilo", Status::safe)},
         {{"titled", "Lima", {"c"}}, {"untitled", std::nullopt, {"missing", "b", "a"}}},
         {"titled", "untitled"}},
        {"the most urgent row decides for its group",
         {row("a", "Alpha", Status::safe), row("b", "Beta", Status::excluded),
          row("c", "Charlie", Status::mounting)},
         {{"g1", "One", {"a", "b"}}, {"g2", "Two", {"b", "c"}}},
         {"g2", "g1"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(idsOf(DriveListSection::orderedGroups(test.drives, test.groups)), test.expected);
    }
}

// Cards of one group with the given rows and actions, laid out in a section.
struct CardCase {
    std::string name;
    std::vector<DriveRowState> drives;
    std::vector<DriveAction> actions;
    // The section's working flag; while it is set the card offers no group item.
    bool isWorking = false;
    std::string title;
    // The card's summary detail; empty when no row shows activity.
    std::string detail;
    // Context-menu item texts in order; each must call the group callback with its own kind and
    // the group id g.
    Strings menuItems;
    // Whether the section shows exactly one status indicator.
    bool hasDot = true;
};

TEST(DriveListSection, CardTextsDotsAndContextMenus) {
    using K = DriveAction::Kind;
    // From the cases: the detail is the group's volume count, a middle dot, then its status. Busy
    // outweighs safe, a mix of mounted and not mounted is counted out, hidden rows leave only the
    // count, and neutral rows leave no detail and no dot. Mount All comes before Eject All, and an
    // item is offered only for an enabled action of its kind while no attempt runs.
    const std::vector<CardCase> cases{
        {"busy beside safe: the busy row speaks for the group",
         {row("a", "Data", Status::safe), row("b", "Photos", Status::busy)},
         {action("a", K::eject), action("b", K::eject)},
         false,
         "Group",
         "2 volumes \u00B7 Still in use",
         {"Eject All"}},
        {"volumes up and down: each counted, both offered",
         {row("a", "Data", Status::notMounted), row("b", "Photos", Status::safe)},
         {action("a", K::mount), action("b", K::eject)},
         false,
         "Group",
         "2 volumes \u00B7 1 mounted, 1 not mounted",
         {"Mount All", "Eject All"}},
        {"none up: not mounted",
         {row("a", "Data", Status::notMounted), row("b", "Photos", Status::notMounted)},
         {action("a", K::mount), action("b", K::mount)},
         false,
         "Group",
         "2 volumes \u00B7 Not mounted",
         {"Mount All"}},
        {"disabled actions give no group item",
         {row("a", "Data", Status::safe), row("b", "Photos", Status::safe)},
         {action("a", K::eject, false), action("b", K::eject, false)},
         false,
         "Group",
         "2 volumes \u00B7 Safe",
         {}},
        {"every row hidden: only the volume count",
         {row("a", "Data", Status::safe, Visibility::hidden),
          row("b", "Photos", Status::safe, Visibility::hidden), row("c", "Other", Status::safe)},
         {},
         false,
         "Group",
         "2 volumes",
         {}},
        {"no row shows activity: plain card, no dot, no detail",
         {row("a", "Data", Status::busy, Visibility::neutral),
          row("b", "Photos", Status::safe, Visibility::neutral)},
         {action("a", K::eject)},
         false,
         "Group",
         "",
         {"Eject All"},
         false},
        {"no item while an attempt runs",
         {row("a", "Data", Status::ejecting), row("b", "Photos", Status::ejecting)},
         {action("a", K::eject), action("b", K::eject)},
         true,
         "Group",
         "2 volumes \u00B7 Ejecting",
         {}},
    };
    for (const CardCase& test : cases) {
        SCOPED_TRACE(test.name);
        // The group holds the first two rows; a third, if any, is not shown.
        const DriveGroupState group{"g", "Group", {test.drives[0].id, test.drives[1].id}};
        std::vector<std::string> groupCalls;
        DriveListSection section(
            test.drives, {group}, test.actions, test.isWorking, {},
            [&groupCalls](DriveGroupActionKind kind, const std::string& id) {
                groupCalls.push_back(
                    (kind == DriveGroupActionKind::mountAll ? "Mount All " : "Eject All ") + id);
            });
        menutest::layOut(section, 300);
        const auto cards = menutest::visibleChildren<DriveGroupCard>(section);
        ASSERT_EQ(cards.size(), 1u);
        const DriveGroupCard& card = *cards.front();
        EXPECT_EQ(card.summaryTitle(), test.title);
        EXPECT_EQ(card.summaryDetail(), test.detail);
        Strings items;
        // Triggering each item as it is read records its call at once, so items and calls line up
        // one for one.
        for (QAction* item : card.actions()) {
            items.push_back(item->text().toStdString());
            item->trigger();
        }
        EXPECT_EQ(items, test.menuItems);
        Strings expectedCalls;
        for (const std::string& item : test.menuItems) {
            expectedCalls.push_back(item + " g");
        }
        EXPECT_EQ(groupCalls, expectedCalls) << "each item asks for its own action";
        EXPECT_EQ(menutest::visibleChildren<DriveStatusIndicator>(section).size(),
                  test.hasDot ? 1u : 0u);
    }
}

TEST(DriveListSection, SingleDriveCardsOfferTheirOwnActionOnly) {
    using K = DriveAction::Kind;
    const std::vector<DriveRowState> drives{row("a", "Alpha", Status::busy),
                                            row("b", "Beta", Status::notMounted),
                                            row("c", "Gamma", Status::safe, Visibility::hidden)};
    const std::vector<DriveAction> actions{action("a", K::eject), action("b", K::mount),
                                           action("c", K::eject, false)};
    std::vector<std::pair<K, std::string>> calls;
    // No groups: every row gets a card of its own, and any card reaching the group callback fails
    // the test.
    DriveListSection section(
        drives, {}, actions, false,
        [&calls](K kind, const std::string& id) { calls.emplace_back(kind, id); },
        [](DriveGroupActionKind, const std::string&) { FAIL() << "no group on a single drive"; });
    menutest::layOut(section, 300);

    // Each card is marked [card], then its title and status detail; Gamma's hidden status leaves
    // only its name.
    const Strings expected{"[card]", "Alpha",       "Still in use", "[card]",
                           "Beta",   "Not mounted", "[card]",       "Gamma"};
    EXPECT_EQ(menutest::transcript(section), expected);
    const auto cards = menutest::visibleChildren<DriveGroupCard>(section);
    ASSERT_EQ(cards.size(), 3u);
    for (const DriveGroupCard* card : cards) {
        for (QAction* item : card->actions()) {
            item->trigger();
        }
    }
    // Only the enabled actions ran, each with its kind and drive id.
    EXPECT_EQ(calls, (std::vector<std::pair<K, std::string>>{{K::eject, "a"}, {K::mount, "b"}}));
    // The disabled eject leaves the third card with no menu items.
    EXPECT_TRUE(cards[2]->actions().isEmpty());

    // Busy titles take the busy colour; quiet ones stay primary and faded.
    const QPalette palette = section.palette();
    EXPECT_EQ(cards[0]->titleColor(), MenuBarPalette::busyStatus(palette));
    // The quiet title is the primary colour at opacity 0.82.
    EXPECT_EQ(cards[1]->titleColor(),
              MenuBarPalette::withOpacity(MenuBarPalette::primary(palette), 0.82));
}

} // namespace
} // namespace berthkeep

/*
 * Checks the menu's utility section and its palette. UtilitySection builds rows from an optional
 * remediation action and a list of utility actions, then adds fixed Send Feedback, Settings and
 * Quit rows. Each clicked row calls its own callback only when the row is enabled and the owner's
 * predicate lets the click through. Hover fills enabled rows alone. MenuBarPalette derives several
 * shared colours from the accent and window-text roles.
 */
#include "Berthkeep/MenuBar/UtilitySection.hpp"

#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QTest>

#include "Berthkeep/MenuBar/MenuBarLayout.hpp"
#include "Berthkeep/MenuBar/MenuBarPalette.hpp"
#include "MenuBarTestSupport.hpp"

namespace berthkeep {
namespace {

using Lines = std::vector<std::string>;
using Kind = MenubarUtilityAction::Kind;

// The third field decides whether the row is enabled: Eject All is and Eject Drives & Sleep is
// not, which shows as "~" in the transcript, as no callback when clicked and as no hover fill.
const MenubarUtilityAction kEjectAll{Kind::ejectAll, "Eject All", true};
const MenubarUtilityAction kEjectAndSleep{Kind::ejectAndSleep, "Eject Drives & Sleep", false};

// In each transcript "---" is a separator, parentheses mark a button row and "~" a disabled one.
// Utility actions get a group of their own above Feedback. A remediation action shares the group
// of whatever comes first: Feedback when it stands alone, the utilities when both are offered.
TEST(UtilitySection, RowsAndLinesFollowWhatIsOffered) {
    struct Case {
        std::string name;
        std::optional<MenubarRemediationAction> remediation;
        std::vector<MenubarUtilityAction> utilities;
        Lines expected;
    };
    const std::vector<Case> cases{
        {"nothing offered",
         std::nullopt,
         {},
         {"---", "(Send Feedback\u2026)", "(Settings\u2026)", "---", "(Quit)"}},
        {"one utility action",
         std::nullopt,
         {kEjectAll},
         {"---", "(Eject All)", "---", "(Send Feedback\u2026)", "(Settings\u2026)", "---",
          "(Quit)"}},
        {"remediation alone",
         MenubarRemediationAction::enableFullMonitoring(),
         {},
         {"---", "(Enable Full Monitoring\u2026)", "(Send Feedback\u2026)", "(Settings\u2026)",
          "---", "(Quit)"}},
        {"everything",
         MenubarRemediationAction::openSystemSettings(),
         {kEjectAll, kEjectAndSleep},
         {"---", "(Open Settings\u2026)", "(Eject All)", "(~Eject Drives & Sleep)", "---",
          "(Send Feedback\u2026)", "(Settings\u2026)", "---", "(Quit)"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Empty callbacks are enough here, since this test clicks nothing.
        UtilitySection section(test.remediation, test.utilities, {});
        // Laid out 328 wide, every visible button must take the section's full width and at least
        // the minimum utility row height.
        menutest::layOut(section, 328);
        EXPECT_EQ(menutest::transcript(section), test.expected);
        for (const MenuActionButton* button :
             menutest::visibleChildren<MenuActionButton>(section)) {
            EXPECT_EQ(button->width(), 328);
            EXPECT_GE(button->height(), MenuBarLayout::utilityRowMinHeight);
        }
    }
}

// The owner may hold back any row's click, rows made for new actions included;
// a key acts on the focused row without asking.
TEST(UtilitySection, EachRowCallsItsOwnCallbackAndDisabledOrHeldRowsNone) {
    Lines calls;
    QString held = "Settings\u2026";
    UtilitySection::Callbacks callbacks{
        [&calls](Kind kind) { calls.push_back("utility " + toString(kind)); },
        [&calls](const MenubarRemediationAction& action) {
            calls.push_back("remediation " + action.title);
        },
        [&calls] { calls.push_back("feedback"); },
        [&calls] { calls.push_back("settings"); },
        [&calls] { calls.push_back("quit"); },
        [&held](const MenuActionButton& row) {
            // The owner's predicate returns false for the row whose title equals held, so only
            // that row's mouse click is withheld.
            return row.text() != held;
        }};
    UtilitySection section(MenubarRemediationAction::enableFullMonitoring(),
                           {kEjectAll, kEjectAndSleep}, callbacks);
    menutest::layOut(section, 328);
    const auto clickAll = [&section] {
        for (MenuActionButton* button : menutest::visibleChildren<MenuActionButton>(section)) {
            QTest::mouseClick(button, Qt::LeftButton);
        }
    };
    // Settings is held and Eject Drives & Sleep is disabled, so four of the six rows call out, in
    // the rows' order from top to bottom.
    clickAll();
    EXPECT_EQ(calls, (Lines{"remediation Enable Full Monitoring\u2026", "utility ejectAll",
                            "feedback", "quit"}));

    calls.clear();
    held = "Eject All";
    // The held title now names a row that setActions creates anew, while Settings is released; the
    // predicate still catches the new row.
    section.setActions(std::nullopt, {kEjectAll});
    menutest::layOut(section, 328);
    clickAll();
    EXPECT_EQ(calls, (Lines{"feedback", "settings", "quit"}));

    calls.clear();
    for (MenuActionButton* button : menutest::visibleChildren<MenuActionButton>(section)) {
        if (button->text() == held) {
            // Return goes straight to the held row, and its single call shows that the predicate
            // covers mouse clicks alone.
            QTest::keyClick(button, Qt::Key_Return);
        }
    }
    EXPECT_EQ(calls, Lines{"utility ejectAll"});
}

TEST(UtilitySection, HoverFillsEnabledRowsOnly) {
    // With no remediation action, rows[0] is the enabled Eject All and rows[1] the disabled Eject
    // Drives & Sleep, so one pass covers both branches.
    UtilitySection section(std::nullopt, {kEjectAll, kEjectAndSleep}, {});
    menutest::layOut(section, 328);
    const auto rows = menutest::visibleChildren<MenuActionButton>(section);
    ASSERT_GE(rows.size(), 2u);
    const QPalette palette = section.palette();
    for (MenuActionButton* row : {rows[0], rows[1]}) {
        SCOPED_TRACE(row->text().toStdString());
        const bool enabled = row->isEnabled();
        // The enter event is sent directly to the row; the point (5, 5) only has to lie inside it.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(row, &enter);
        EXPECT_EQ(row->isHovered(), enabled);
        EXPECT_EQ(row->titleColor(), enabled ? MenuBarPalette::menuHoverForeground(palette)
                                             : MenuBarPalette::secondary(palette));
        EXPECT_EQ(row->hoverBackground(),
                  enabled ? MenuBarPalette::menuHoverFill(palette) : QColor(Qt::transparent));
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(row, &leave);
        EXPECT_FALSE(row->isHovered());
        EXPECT_EQ(row->titleColor(),
                  enabled ? MenuBarPalette::primary(palette) : MenuBarPalette::secondary(palette));
    }
}

// The separators follow the window-text role, and the accent-derived colours follow the accent
// role. Both roles change between light and changed.
TEST(MenuBarPalette, SharedColoursMoveTogether) {
    QPalette light;
    light.setColor(QPalette::Window, Qt::white);
    light.setColor(QPalette::WindowText, Qt::black);
    light.setColor(MenuBarPalette::accentRole, QColor(0, 100, 220));
    QPalette changed = light;
    changed.setColor(QPalette::WindowText, QColor(30, 30, 30));
    changed.setColor(MenuBarPalette::accentRole, QColor(200, 40, 120));

    EXPECT_EQ(MenuBarPalette::scopeRowSeparator(changed),
              MenuBarPalette::utilitySeparator(changed));
    EXPECT_NE(MenuBarPalette::utilitySeparator(light), MenuBarPalette::utilitySeparator(changed));
    for (const auto color : {&MenuBarPalette::menuHoverFill, &MenuBarPalette::ejectingStatus,
                             &MenuBarPalette::mountingStatus, &MenuBarPalette::ejectingIndicator}) {
        EXPECT_NE(color(light), color(changed));
        // rgb() drops alpha, so each of these colours may carry its own transparency but must keep
        // the accent's red, green and blue.
        EXPECT_EQ(color(changed).rgb(), QColor(200, 40, 120).rgb());
    }
    QPalette dark = light;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, Qt::white);
    // A dark window behind white text counts as dark, and the primary colour is then the text
    // colour, white.
    EXPECT_TRUE(MenuBarPalette::isDark(dark));
    EXPECT_FALSE(MenuBarPalette::isDark(light));
    EXPECT_EQ(MenuBarPalette::primary(dark), QColor(Qt::white));
}

} // namespace
} // namespace berthkeep

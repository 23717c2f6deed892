/*
 * Checks the texts that TransientActionStatus's factories build from the counts of an eject, a
 * mount or a refused sleep: which count takes the title, which moves to the detail, and when the
 * tone turns to attention. Each case is compared, whole, with the status expected.
 */
#include "Berthkeep/Domain/TransientActionStatus.hpp"

#include <gtest/gtest.h>

namespace berthkeep {
namespace {

using A = TransientActionStatusAction;
using Tone = TransientActionStatusTone;

// Every result text the panel shows after an eject, a mount or a refused sleep.
TEST(TransientActionStatus, FactoriesWriteTheResultTexts) {
    struct Case {
        TransientActionStatus made;
        TransientActionStatus expected;
    };
    // No drive name given.
    const std::optional<std::string> none;
    // From the cases: a not-attached count takes the title first, then still in use or could not
    // mount, then the successes, and a count pushed out of the title joins the detail after a
    // comma. A given name takes the detail. Any failure or not-attached count gives attention,
    // while zero ejected or drives waiting for wake alone stay success. One is singular, zero and
    // more plural.
    const Case cases[] = {
        {TransientActionStatus::result(A::ejectAll, 1, 0, none),
         {A::ejectAll, "1 drive ejected", none, Tone::success}},
        {TransientActionStatus::result(A::ejectAndSleep, 2, 0, none),
         {A::ejectAndSleep, "2 drives ejected", "Putting Mac to sleep", Tone::success}},
        {TransientActionStatus::result(A::ejectAndSleep, 2, 0, "Stick"),
         {A::ejectAndSleep, "2 drives ejected", "Stick", Tone::success}},
        {TransientActionStatus::result(A::ejectAll, 0, 0, none),
         {A::ejectAll, "0 drives ejected", none, Tone::success}},
        {TransientActionStatus::result(A::ejectAll, 0, 1, none),
         {A::ejectAll, "1 drive still in use", none, Tone::attention}},
        {TransientActionStatus::result(A::ejectAll, 3, 2, none),
         {A::ejectAll, "2 drives still in use", "3 drives ejected", Tone::attention}},
        {TransientActionStatus::result(A::eject, 0, 1, "Stick"),
         {A::eject, "1 drive still in use", "Stick", Tone::attention}},
        {TransientActionStatus::mountResult(A::mount, 1, 0, none),
         {A::mount, "1 drive mounted", none, Tone::success}},
        {TransientActionStatus::mountResult(A::mount, 2, 1, none),
         {A::mount, "1 drive could not mount", "2 drives mounted", Tone::attention}},
        {TransientActionStatus::mountResult(A::mount, 0, 5, none),
         {A::mount, "5 drives could not mount", none, Tone::attention}},
        {TransientActionStatus::result(A::eject, 0, 0, "Stick", 1),
         {A::eject, "1 drive not attached", "Stick", Tone::attention}},
        {TransientActionStatus::result(A::ejectAll, 2, 1, none, 2),
         {A::ejectAll, "2 drives not attached", "1 drive still in use, 2 drives ejected",
          Tone::attention}},
        {TransientActionStatus::result(A::ejectAndSleep, 0, 0, none, 1),
         {A::ejectAndSleep, "1 drive not attached", none, Tone::attention}},
        {TransientActionStatus::mountResult(A::mount, 1, 0, none, 1),
         {A::mount, "1 drive not attached", "1 drive mounted", Tone::attention}},
        {TransientActionStatus::mountResult(A::mount, 1, 0, none, 0, 2),
         {A::mount, "2 drives waiting for wake", "1 drive mounted", Tone::success}},
        {TransientActionStatus::mountResult(A::mount, 0, 1, none, 0, 1),
         {A::mount, "1 drive could not mount", "1 drive waiting for wake", Tone::attention}},
        {TransientActionStatus::sleepRequestFailed(1),
         {A::ejectAndSleep, "1 drive ejected", "Sleep could not start", Tone::attention}},
    };
    // The expected title names the failing case in the output.
    for (const Case& c : cases) {
        EXPECT_EQ(c.made, c.expected) << c.expected.title;
    }
}

} // namespace
} // namespace berthkeep

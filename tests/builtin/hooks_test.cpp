/*
 * Checks how a HookList combines the results of its hooks, in which order it walks them, and how
 * it reports each one to a timer. Hooks are added or prepended, then run with a mode number that
 * picks the rule for the combined value. A list built with a timer slot reads that slot when it
 * runs, so measuring can start after the list exists. Changes made to the list during a walk take
 * effect from the next walk.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "builtin/game/hooks.h"

using tolvane::HookList;
using tolvane::Value;

namespace {

struct ModeCase {
    int mode;
    std::vector<Value> results;
    Value expected;
    int calls;
};

class RunCallbacksTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(RunCallbacksTest, CombinesResultsByMode) {
    const ModeCase& c = GetParam();
    HookList<> list;
    int calls = 0;
    for (const Value& r : c.results) list.add([r, &calls] { ++calls; return r; });
    // The call count separates modes that agree on the value. For true, false, true, modes 2 and 3
    // both give false, but 2 runs all three hooks and 3 stops after the second.
    EXPECT_EQ(list.run(c.mode), c.expected);
    EXPECT_EQ(calls, c.calls);
}

// Modes 0 and 1 keep the first and last result, 2 and 3 combine as "and", 4 and 5 as "or". With no
// hooks these give an empty value, true and false in turn. An "or" returns the deciding value
// itself, here 7. An unknown mode such as 9 still runs every hook but yields an empty value.
INSTANTIATE_TEST_SUITE_P(
    Modes, RunCallbacksTest,
    ::testing::Values(ModeCase{0, {}, Value(), 0}, ModeCase{1, {}, Value(), 0}, ModeCase{2, {}, true, 0},
                      ModeCase{3, {}, true, 0}, ModeCase{4, {}, false, 0}, ModeCase{5, {}, false, 0},
                      ModeCase{2, {true, false, true}, false, 3}, ModeCase{3, {true, false, true}, false, 2},
                      ModeCase{4, {Value(), 7, false}, 7, 3}, ModeCase{5, {Value(), 7, false}, 7, 2},
                      ModeCase{2, {0, 0}, 0, 2}, ModeCase{0, {1, 2}, 1, 2}, ModeCase{1, {1, 2}, 2, 2},
                      ModeCase{9, {1, 2}, Value(), 2}));

TEST(HookListTest, PrependedHooksRunMostRecentFirst) {
    HookList<> list;
    std::string order;
    list.prepend([&] { order += "A"; });
    list.prepend([&] { order += "B"; });
    list.run(0);
    EXPECT_EQ(order, "BA");
}

TEST(HookListTest, HookAddedDuringWalkRunsFromNextWalk) {
    HookList<> list;
    int late = 0;
    // The first walk adds one counter and does not run it. The second walk runs that counter and
    // adds another, which has to wait in turn, so late is 1 and not 2.
    list.add([&] { list.add([&] { ++late; }); });
    list.run(0);
    EXPECT_EQ(late, 0);
    list.run(0);
    EXPECT_EQ(late, 1);
}

// A timer that writes down what it is told: "+site" at enter, "-" at leave.
struct RecordingTimer final : tolvane::CallTimer {
    std::vector<std::string> events;
    // Works as a stack of non-owning pointers. A null entry is possible and is written as "?" in
    // the events.
    std::vector<const tolvane::CallbackSite*> open;
    void enter(const tolvane::CallbackSite* site) override {
        events.push_back("+" + (site ? site->package + "/" + site->callback : std::string("?")));
        open.push_back(site);
    }
    void leave() override {
        events.push_back("-");
        // Needs an earlier enter, since popping an empty vector is undefined.
        open.pop_back();
    }
    const tolvane::CallbackSite* current() const override { return open.empty() ? nullptr : open.back(); }
};

std::shared_ptr<const tolvane::CallbackSite> site(const std::string& package, const std::string& callback) {
    return std::make_shared<const tolvane::CallbackSite>(tolvane::CallbackSite{package, callback});
}

TEST(HookListTimingTest, EachHookIsBracketedOnlyWhileTheSlotHoldsATimer) {
    tolvane::CallTimer* slot = nullptr;
    RecordingTimer timer;
    // The list gets the address of the pointer, not the timer, so assigning slot later switches
    // measuring on.
    HookList<int> list("on_thing", &slot);
    int sum = 0;
    list.add([&](int v) { sum += v; }, site("alpha", "on_thing #1"));
    list.add([&](int v) {
        sum += 2 * v;
        throw std::runtime_error("refused");
    });
    EXPECT_THROW(list.run(0, 1), std::runtime_error);   // nobody measures: the timer hears nothing
    EXPECT_TRUE(timer.events.empty());
    slot = &timer;
    EXPECT_THROW(list.run(0, 1), std::runtime_error);
    // A hook without a site is named by the list's kind and position; a hook
    // that throws is still closed.
    EXPECT_EQ(timer.events, (std::vector<std::string>{"+alpha/on_thing #1", "-", "+/on_thing #2", "-"}));
    // Each run adds 1 and then 2 before the throw, so two runs make 6: the hooks run with or
    // without a timer.
    EXPECT_EQ(sum, 6);
    // The index counts from 0, while the generated name counts from 1.
    EXPECT_EQ(list.site(1).callback, "on_thing #2");
}

TEST(HookListTimingTest, APrependDuringAMeasuredWalkKeepsEachHookWithItsSite) {
    tolvane::CallTimer* slot = nullptr;
    RecordingTimer timer;
    slot = &timer;
    HookList<> list("on_form", &slot);
    list.prepend([] {}, site("a", "first"));
    // The second hook prepends while the list is being walked, which shifts the positions. The
    // first hook must still run once, under its own site.
    list.prepend([&] { list.prepend([] {}, site("c", "late")); }, site("b", "second"));
    list.run(0);
    EXPECT_EQ(timer.events, (std::vector<std::string>{"+b/second", "-", "+a/first", "-"}));
    timer.events.clear();
    list.run(0);
    EXPECT_EQ(timer.events, (std::vector<std::string>{"+c/late", "-", "+b/second", "-", "+a/first", "-"}));
}

}  // namespace

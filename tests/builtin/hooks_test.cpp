#include <gtest/gtest.h>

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
    EXPECT_EQ(list.run(c.mode), c.expected);
    EXPECT_EQ(calls, c.calls);
}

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
    list.add([&] { list.add([&] { ++late; }); });
    list.run(0);
    EXPECT_EQ(late, 0);
    list.run(0);
    EXPECT_EQ(late, 1);
}

}  // namespace

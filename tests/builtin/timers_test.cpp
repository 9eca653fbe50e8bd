#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "tests/builtin/fake_host.h"

namespace tolvane::test {
namespace {

class TimerTest : public ::testing::Test {
protected:
    CoreFixture f;
    Core& core = *f.core;
    std::string fired;
    auto mark(std::string tag) {
        return [this, tag] { fired += tag; };
    }
    // The first server-step hook is the timer step.
    void step(double dtime) { core.registered_globalsteps[0](dtime); }
};

TEST_F(TimerTest, ZeroDelayFromLoadingRunsInFirstStep) {
    core.after(0, mark("a"));
    step(0.05);
    EXPECT_EQ(fired, "a");
    EXPECT_EQ(core.pending_timer_count(), 0u);
}

TEST_F(TimerTest, ZeroDelayFromTimerCallbackWaitsForNextStep) {
    core.after(0, [this] {
        fired += "outer";
        core.after(0, mark("+inner"));
    });
    step(0.05);
    EXPECT_EQ(fired, "outer");
    step(0.05);
    EXPECT_EQ(fired, "outer+inner");
}

TEST_F(TimerTest, DueTimersFireInSchedulingOrderNotByDelay) {
    core.after(0.5, mark("long"));
    core.after(0.1, mark("short"));
    core.after(5, mark("later"));
    step(1.0);
    EXPECT_EQ(fired, "longshort");
    EXPECT_EQ(core.pending_timer_count(), 1u);
}

TEST_F(TimerTest, TimerFiresOnceEnoughStepTimeHasPassed) {
    core.after(1.0, mark("x"));
    step(0.4);
    step(0.4);
    EXPECT_EQ(fired, "");
    step(0.2);
    EXPECT_EQ(fired, "x");
    step(5);
    EXPECT_EQ(fired, "x");
}

TEST_F(TimerTest, RecordsPastTheBudgetKeepTheirTime) {
    core.after(1.0, mark("a"));
    core.after(1.0, mark("b"));
    core.after(1.0, mark("c"));
    // Every clock read costs 60 ms: the budget is gone after the first record.
    f.host.clock_per_read = 60;
    step(1.0);
    EXPECT_EQ(fired, "a");
    // b and c were not visited, so that step's second does not count for them.
    f.host.clock_per_read = 0;
    step(0.5);
    EXPECT_EQ(fired, "a");
    step(0.5);
    EXPECT_EQ(fired, "abc");
}

TEST_F(TimerTest, SlowRecordsAfterCheapOnesStopSoonAfterTheBudget) {
    // The clock is read less often while records are cheap; a burst of slow
    // ones must still end the step within a short run of the 50 ms budget.
    int cheap = 0, slow = 0;
    for (int i = 0; i < 500; ++i) core.after(0, [&cheap] { ++cheap; });
    for (int i = 0; i < 1000; ++i)
        core.after(0, [this, &slow] {
            ++slow;
            f.host.clock += 5;   // each costs 5 ms of processor time
        });
    step(0.1);
    EXPECT_EQ(cheap, 500);
    EXPECT_GE(slow, 10);
    EXPECT_LE(slow, 10 + 256);
    // The rest fire in the next steps, in order, none lost.
    for (int i = 0; i < 200 && slow < 1000; ++i) step(0.1);
    EXPECT_EQ(slow, 1000);
}

TEST_F(TimerTest, AtLeastOneRecordIsVisitedEveryStep) {
    for (char c : std::string("abcd")) core.after(0, mark(std::string(1, c)));
    f.host.clock_per_read = 1000;
    for (int i = 0; i < 4; ++i) step(0.1);
    EXPECT_EQ(fired, "abcd");
}

TEST_F(TimerTest, KeptRecordsStayInOrderAcrossSteps) {
    // Fired records are interleaved with kept ones; the kept ones must still
    // fire in their original order later.
    for (int i = 0; i < 50; ++i) core.after(i % 2 == 0 ? 0.1 : 2.0, mark(std::to_string(i) + ","));
    step(1.0);
    std::string expected_first, expected_second;
    for (int i = 0; i < 50; ++i) (i % 2 == 0 ? expected_first : expected_second) += std::to_string(i) + ",";
    EXPECT_EQ(fired, expected_first);
    fired.clear();
    step(1.0);
    EXPECT_EQ(fired, expected_second);
}

TEST_F(TimerTest, ThrowingCallbackIsLoggedAndTheStepGoesOn) {
    core.after(0, [] { throw std::runtime_error("boom"); });
    core.after(0, mark("after"));
    EXPECT_NO_THROW(step(0.1));
    EXPECT_EQ(fired, "after");
    EXPECT_TRUE(f.host.logged("Timer callback failed: boom"));
    EXPECT_EQ(core.pending_timer_count(), 0u);
}

TEST_F(TimerTest, DelayGivenAsValue) {
    core.after(Value("0.5"), mark("text"));
    core.after(Value(0.5), mark("number"));
    step(0.5);
    EXPECT_EQ(fired, "textnumber");
    for (const Value& bad : {Value(), Value(true), Value("soon"), Value("1.5x"), Value(make_table())})
        EXPECT_THROW(
            {
                try {
                    core.after(bad, mark("never"));
                } catch (const std::invalid_argument& e) {
                    EXPECT_STREQ(e.what(), "Invalid tolvane.after invocation");
                    throw;
                }
            },
            std::invalid_argument);
    EXPECT_THROW(core.after(1.0, std::function<void()>()), std::invalid_argument);
    EXPECT_EQ(core.pending_timer_count(), 0u);
}

}  // namespace
}  // namespace tolvane::test

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include <time.h>

#include "engine/cpu_clock.h"
#include "tests/builtin/fake_host.h"
#include "tests/support/world_fixture.h"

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

TEST_F(TimerTest, SlowRecordsAfterCheapOnesStopRightAfterTheBudget) {
    // The clock is read after every record, cheap or not: a burst of slow
    // ones after many cheap ones ends the step at the first record past the
    // 50 ms budget.
    int cheap = 0, slow = 0;
    for (int i = 0; i < 500; ++i) core.after(0, [&cheap] { ++cheap; });
    for (int i = 0; i < 1000; ++i)
        core.after(0, [this, &slow] {
            ++slow;
            f.host.clock += 5;   // each costs 5 ms of processor time
        });
    step(0.1);
    EXPECT_EQ(cheap, 500);
    EXPECT_EQ(slow, 11);   // 55 ms: the first read past 50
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

namespace tolvane {
namespace {

double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The real engine's processor-time clock: many cheap timers, then a burst of
// costly ones. The step must end within a record or so of the 50 ms budget,
// however long the cheap run before the burst was.
TEST(TimerBudgetTest, ABurstOfCostlyTimersAfterCheapOnesEndsTheStepAtTheBudget) {
    ::test::WorldFixture w;
    Core& core = w.core();
    constexpr double cost_ms = 0.5;
    int cheap = 0, costly = 0;
    for (int i = 0; i < 5000; ++i) core.after(0, [&cheap] { ++cheap; });
    for (int i = 0; i < 400; ++i)
        core.after(0, [&costly] {
            ++costly;
            const double until = thread_cpu_ms() + cost_ms;
            while (thread_cpu_ms() < until) {
            }
        });
    w.step(1);
    EXPECT_EQ(cheap, 5000);
    // 50 ms hold at most 100 of them (fewer when other threads of the process
    // spend processor time too), and the engine's clock may lag by one tick
    // of the coarse clock; reading the clock only now and then let whole runs
    // of 256 through.
    const double lag_ms = engine::CpuClock::resolution_ms();
    EXPECT_GE(costly, 1);
    EXPECT_LE(costly, static_cast<int>((50 + lag_ms) / cost_ms) + 4) << "the step overran the budget";
    // The rest follow in later steps, none lost.
    for (int i = 0; i < 100 && costly < 400; ++i) w.step(1);
    EXPECT_EQ(costly, 400);
}

}  // namespace
}  // namespace tolvane

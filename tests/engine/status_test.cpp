#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "builtin/game/core.h"
#include "tests/support/world_fixture.h"

namespace {

double max_lag_of(const std::string& status) {
    const auto at = status.find("max_lag=");
    return at == std::string::npos ? -1 : std::atof(status.c_str() + at + 8);
}

// The status line's max_lag is the slowest recent step, in seconds: a step
// held up by a slow server-step hook shows, and is forgotten 200 steps later.
TEST(StatusTest, MaxLagIsTheSlowestRecentStep) {
    // Far above what an ordinary step takes even on a busy machine.
    static constexpr int kSlow = 250;   // ms
    bool slow = false;
    tolvane::PackageInfo lagging{"lagging", {}, {}, [&slow](tolvane::Core& core) {
                                     core.register_globalstep([&slow](double) {
                                         if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(kSlow));
                                     });
                                 }};
    test::WorldFixture w({.packages = {lagging}});
    EXPECT_EQ(max_lag_of(w.host().get_server_status()), 0);
    w.step(5);
    EXPECT_LT(max_lag_of(w.host().get_server_status()), kSlow / 1000.0);
    slow = true;
    w.step(1);
    slow = false;
    EXPECT_GE(max_lag_of(w.host().get_server_status()), kSlow / 1000.0);
    w.step(200);
    EXPECT_LT(max_lag_of(w.host().get_server_status()), kSlow / 1000.0);
}

}  // namespace

// The time of day: a fraction of the day (0 midnight, 0.5 noon) that moves on
// with every server step.
#include <cmath>

#include "engine/engine.h"

namespace engine {

namespace {
constexpr double kSecondsPerDay = 86400;
constexpr double kDefaultTimeSpeed = 72;   // 24 h / 72 = a 20-minute day
}  // namespace

void Engine::advance_time_of_day(double dtime) {
    // Read at every step, so "/set time_speed 0" stops the clock at once.
    double speed = step_settings().time_speed.value_or(kDefaultTimeSpeed);
    if (!std::isfinite(speed) || speed < 0) speed = kDefaultTimeSpeed;
    if (!(dtime > 0) || speed == 0) return;
    double t = time_of_day_ + dtime * speed / kSecondsPerDay;
    t -= std::floor(t);
    time_of_day_ = t;
}

}  // namespace engine

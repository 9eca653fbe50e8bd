// Liquids on the game thread: the flow queue within its budget each step.
// What liquids and other harmful nodes do to players is the player
// condition's (engine/player_condition.h).
#include <algorithm>

#include "engine/engine.h"

namespace engine {

namespace {
// Wall time the liquids may take of a step; what is left waits for the next.
constexpr double kLiquidSeconds = 0.002;
}  // namespace

void Engine::liquids_step(double dtime) {
    (void)dtime;
    const StepSettings& s = step_settings();
    liquids_.set_interval(s.liquid_update.value_or(0.25));
    const int budget = std::max(1, static_cast<int>(s.liquid_loop_max.value_or(2000)));
    liquids_.step(game_time_, budget, kLiquidSeconds);
}

}  // namespace engine

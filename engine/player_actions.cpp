// Client actions on items and nodes, shared by the network and the tests: the
// game decides what they do; the engine finds the player, records the node
// changes in the rollback log under the player's name and keeps a fault from
// escaping the step.
#include "engine/engine.h"
#include "engine/services/rollback.h"

namespace engine {

void Engine::player_place(const std::string& name, const tolvane::PointedThing& pointed) {
    tolvane::ObjectRef player = get_player_by_name(name);
    if (!player) return;
    auto actor = rollback().act_as("player:" + name);
    guarded("placing by " + name, [&] { game_->place(player, pointed); });
}

void Engine::player_use(const std::string& name, const tolvane::PointedThing& pointed) {
    tolvane::ObjectRef player = get_player_by_name(name);
    if (!player) return;
    auto actor = rollback().act_as("player:" + name);
    guarded("using an item by " + name, [&] { game_->use(player, pointed); });
}

void Engine::player_dig(const std::string& name, tolvane::Pos pos) {
    tolvane::ObjectRef player = get_player_by_name(name);
    if (!player) return;
    auto actor = rollback().act_as("player:" + name);
    guarded("digging by " + name, [&] { game_->dig(player, pos); });
}

void Engine::player_drop(const std::string& name, int count) {
    tolvane::ObjectRef player = get_player_by_name(name);
    if (!player) return;
    auto actor = rollback().act_as("player:" + name);
    guarded("dropping by " + name, [&] { game_->drop(player, count); });
}

}  // namespace engine

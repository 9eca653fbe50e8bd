#pragma once
// What the world does to players' bodies each step, while "enable_damage"
// is on: falls onto solid ground hurt, nodes with `damage_per_second` hurt
// once a second, and a head inside a `drowning` node uses up breath and then
// hit points. The rules are in docs/hud.md.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/item_def.h"
#include "platform/object.h"
#include "platform/types.h"

namespace engine {

class PlayerCondition {
public:
    // The definition of the node at a position; null where nothing is loaded.
    using NodeDefAt = std::function<const tolvane::ItemDef*(tolvane::NodePos)>;

    static constexpr double kEyeHeight = 1.625;       // the head's node is the one at the eyes
    static constexpr double kStandTolerance = 0.05;   // feet this close above a walkable node stand on it
    static constexpr double kSafeFall = 3;            // nodes a player may fall unhurt
    static constexpr double kTeleportStep = 10;       // a drop this large in one step is no fall
    static constexpr double kDamageInterval = 1.0;    // damage_per_second is dealt once a second
    static constexpr double kDrowningInterval = 2.0;  // breath lost, or hit points once it is out
    static constexpr double kBreathingInterval = 0.5; // breath regained outside drowning nodes

    void step(double dtime, const std::vector<tolvane::ObjectRef>& players, const NodeDefAt& def_at);
    void forget(const std::string& name) { states_.erase(name); }

private:
    struct State {
        bool known = false;
        tolvane::Pos last;         // position at the last step
        double fall_top = 0;       // highest point since last standing
        bool airborne = false;
        double damage_timer = 0, drowning_timer = 0, breathing_timer = 0;
    };
    void step_player(double dtime, tolvane::Object& player, State& s, const NodeDefAt& def_at);
    std::map<std::string, State> states_;
};

}  // namespace engine

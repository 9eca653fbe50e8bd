/*
 * Applies falls, harmful nodes and drowning to each valid player, once per call of step(). Each
 * player has a state kept by name between steps, holding the last position, the top of the current
 * fall and three timers. A step samples the nodes below the feet, at the feet and at the head,
 * settles the fall first, then node damage, then breath, and stops as soon as the player is dead.
 */
#include "engine/player_condition.h"

#include <algorithm>
#include <cmath>

namespace engine {

using tolvane::Pos;

void PlayerCondition::step(double dtime, const std::vector<tolvane::ObjectRef>& players, const NodeDefAt& def_at) {
    for (const tolvane::ObjectRef& player : players) {
        if (!player || !player->is_valid()) continue;
        // The first step for a name creates a state with `known` false, which makes step_player
        // start its fall at the current height.
        step_player(dtime, *player, states_[player->get_player_name()], def_at);
    }
}

void PlayerCondition::step_player(double dtime, tolvane::Object& player, State& s, const NodeDefAt& def_at) {
    const Pos pos = player.get_pos();
    if (player.get_hp() <= 0) {   // the dead feel nothing until they respawn
        // Clearing the state drops the old fall and timers, so the first step after a respawn
        // starts afresh.
        s = State{};
        return;
    }
    const tolvane::ItemDef* below = def_at(tolvane::NodePos(Pos{pos.x, pos.y - kStandTolerance, pos.z}));
    const tolvane::ItemDef* feet = def_at(tolvane::NodePos(Pos{pos.x, pos.y + 0.1, pos.z}));
    const tolvane::ItemDef* head = def_at(tolvane::NodePos(Pos{pos.x, pos.y + kEyeHeight, pos.z}));
    auto liquid = [](const tolvane::ItemDef* d) { return d && d->liquidtype != tolvane::LiquidType::none; };
    auto holds = [&](const tolvane::ItemDef* d) { return d && (d->climbable || liquid(d)); };

    // Falling: from the highest point since the player last stood, held on
    // or swam. A jump of many nodes in one step is a teleport, not a fall.
    if (!s.known || std::fabs(s.last.y - pos.y) > kTeleportStep || holds(feet) || holds(head)) {
        // Being held, swimming or teleporting restarts the fall here; with `airborne` false,
        // landing in this same step costs nothing.
        s.known = true;
        s.airborne = false;
        s.fall_top = pos.y;
    }
    const bool standing = below && below->walkable && !liquid(below);
    if (!standing) {
        // The fall starts at the first position off the ground, and the max below raises the top
        // while the player is still rising.
        if (!s.airborne) s.fall_top = pos.y;
        s.airborne = true;
        s.fall_top = std::max(s.fall_top, pos.y);
    } else {
        if (s.airborne && !holds(below)) {
            // A fall from 14.5 to 10 gives 4.5 - 3 = 1.5, so 1 hit point. The 1e-9 keeps a whole
            // number from being floored one too low by rounding error.
            const int damage = static_cast<int>(std::floor(s.fall_top - pos.y - kSafeFall + 1e-9));
            if (damage > 0) player.set_hp(player.get_hp() - damage);
        }
        s.airborne = false;
        s.fall_top = pos.y;
    }
    s.last = pos;
    if (player.get_hp() <= 0) return;

    // Harmful nodes around the body, once a second.
    const int dps = std::max(feet ? feet->damage_per_second : 0, head ? head->damage_per_second : 0);
    if (dps > 0) {
        s.damage_timer += dtime;
        if (s.damage_timer >= kDamageInterval) {
            // Subtracting keeps the remainder: 0.9 + 0.3 = 1.2 deals damage once and leaves 0.2.
            // One step deals it at most once, however long dtime is.
            s.damage_timer -= kDamageInterval;
            player.set_hp(player.get_hp() - dps);
            if (player.get_hp() <= 0) return;
        }
    } else {
        s.damage_timer = 0;
    }

    // Breath: used up with the head in a drowning node, then hit points.
    const int drowning = head ? head->drowning : 0;
    if (drowning > 0) {
        s.breathing_timer = 0;
        s.drowning_timer += dtime;
        if (s.drowning_timer >= kDrowningInterval) {
            // With breath 1, this interval takes it to 0 and the next one is the first to cost hit
            // points.
            s.drowning_timer -= kDrowningInterval;
            if (player.get_breath() > 0)
                player.set_breath(player.get_breath() - 1);
            else
                player.set_hp(player.get_hp() - drowning);
        }
    } else {
        s.drowning_timer = 0;
        if (player.get_breath() < 11) {
            s.breathing_timer += dtime;
            if (s.breathing_timer >= kBreathingInterval) {
                s.breathing_timer -= kBreathingInterval;
                player.set_breath(player.get_breath() + 1);
            }
        } else {
            s.breathing_timer = 0;
        }
    }
}

}  // namespace engine

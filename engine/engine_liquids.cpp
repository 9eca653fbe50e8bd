// Liquids on the game thread: the flow queue within its budget each step,
// and the breath and damage of players inside liquid (or other harmful)
// nodes.
#include <algorithm>

#include "engine/engine.h"

namespace engine {

namespace {
constexpr double kBreathInterval = 0.5;   // a breath lost or regained
constexpr double kDamageInterval = 1.0;   // damage_per_second is dealt once a second
constexpr int kBreathMax = 11;
// Wall time the liquids may take of a step; what is left waits for the next.
constexpr double kLiquidSeconds = 0.002;
}  // namespace

void Engine::liquids_step(double dtime) {
    (void)dtime;
    liquids_.set_interval(settings_.get_number("liquid_update").value_or(0.25));
    const int budget = std::max(1, static_cast<int>(settings_.get_number("liquid_loop_max").value_or(2000)));
    liquids_.step(game_time_, budget, kLiquidSeconds);
}

void Engine::environment_damage_step(double dtime) {
    breath_timer_ += dtime;
    damage_timer_ += dtime;
    const bool breath_due = breath_timer_ >= kBreathInterval;
    const bool damage_due = damage_timer_ >= kDamageInterval;
    if (breath_due) breath_timer_ -= kBreathInterval;
    if (damage_due) damage_timer_ -= kDamageInterval;
    if (!breath_due && !damage_due) return;
    if (!settings_.get_bool("enable_damage", true)) return;
    for (const auto& name : player_names()) {
        auto player = objects_->get_player(name);
        if (!player || player->get_hp() <= 0) continue;
        const tolvane::Pos feet = player->get_pos();
        // The head at eye height; the feet just above the ground they stand on.
        auto def_at_height = [&](double dy) {
            auto n = map_.get_node(NodePos::from(tolvane::Pos{feet.x, feet.y + dy, feet.z}));
            return n ? items_.node_def(n->content) : nullptr;
        };
        const tolvane::ItemDef* head = def_at_height(1.5);
        const tolvane::ItemDef* body = def_at_height(0.1);
        if (breath_due) {
            if (head && head->drowning > 0) {
                if (player->get_breath() > 0) player->set_breath(player->get_breath() - 1);
                else player->set_hp(player->get_hp() - head->drowning);
            } else if (player->get_breath() < kBreathMax) {
                player->set_breath(player->get_breath() + 1);
            }
        }
        if (damage_due && player->get_hp() > 0) {
            const int harm = std::max(head ? head->damage_per_second : 0, body ? body->damage_per_second : 0);
            if (harm > 0) player->set_hp(player->get_hp() - harm);
        }
    }
}

}  // namespace engine

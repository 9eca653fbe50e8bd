// The bars: hiding the client's own, building ours 0.5 seconds after a join,
// and the per-tick loop that refreshes them (and runs hunger's timed rules).
// A bar is changed only when its value changed since it was last shown, so
// an idle player costs no HUD traffic.
#include <algorithm>

#include "builtin/game/core.h"
#include "games/tolvane_game/mods/hud/hud.h"

namespace tolvane {

// Shows health, hunger, air and armor as HUD bars and keeps them current. Joining seeds a player's
// record with the present readings; the delayed build then creates the HUD elements and stores
// their ids. From then on each step compares live readings with the record and sends the
// differences through change_number. Records and ids sit in two maps keyed by player name, and
// hunger's timed rules change the same records just before they are shown.
Hud::Hud(Core& core, HudSettings settings) : core_(core), settings_(std::move(settings)) {}

// Looks up without creating, unlike the indexing used elsewhere here, so an unknown name gives
// null.
HudPlayer* Hud::player(const std::string& name) {
    auto it = players_.find(name);
    return it == players_.end() ? nullptr : &it->second;
}

// Null while no bars have been built under the name, as in the half second after a first join or
// when damage is off.
const HudBarIds* Hud::bars(const std::string& name) const {
    auto it = bars_.find(name);
    return it == bars_.end() ? nullptr : &it->second;
}

// Asked anew at each call, so a changed setting is noticed at the next pass of the step loop.
bool Hud::damage_on() const { return core_.host().setting_get_bool("enable_damage"); }

// Starts from the player's present flags, so any flag not named here keeps its value.
void Hud::hide_builtin(const ObjectRef& player) {
    HudFlags flags = player->hud_get_flags();
    flags.crosshair = true;
    flags.hotbar = true;
    flags.healthbar = false;
    flags.wielditem = true;
    flags.breathbar = false;
    player->hud_set_flags(flags);
}

void Hud::build_bars(const ObjectRef& player) {
    const std::string name = player->get_player_name();
    // Comes before the damage check, so the hotbar gets its look even when there are no bars. With
    // the "crafting" package present the hotbar is left alone.
    if (!core_.host().get_package("crafting")) {
        player->hud_set_hotbar_image("hud_hotbar.png");
        player->hud_set_hotbar_selected_image("hud_hotbar_selected.png");
    }
    if (!damage_on()) return;
    HudPlayer& values = players_[name];
    HudBarIds& ids = bars_[name];
    const HudSettings& s = settings_;
    // Creates one bar and returns its id, which is the only handle for changing it later.
    auto bar = [&](const char* texture, int number, HudVec2 pos, HudVec2 offset) {
        HudElement e;
        e.type = "statbar";
        e.position = pos;
        e.size = s.size;
        e.text = texture;
        e.number = number;
        e.alignment = {-1, -1};
        e.offset = offset;
        return player->hud_add(e);
    };
    if (s.enable_hunger) {
        // The id is dropped because this background stays at 20; the heart background is treated
        // alike.
        bar("hud_hunger_bg.png", 20, s.hunger_pos, s.hunger_offset);
        // A value not yet known is drawn as full, and one above 20 is capped: 30 shows as 20.
        ids.hunger = bar("hud_hunger_fg.png", std::min(values.hunger.value_or(20), 20), s.hunger_pos, s.hunger_offset);
    }
    bar("hud_heart_bg.png", 20, s.health_pos, s.health_offset);
    ids.health = bar("hud_heart_fg.png", player->get_hp(), s.health_pos, s.health_offset);
    ids.air = bar("hud_air_fg.png", 0, s.air_pos, s.air_offset);
    if (s.show_armor) {
        // This background's id is kept, since refresh_bars switches it between 0 and 20.
        ids.armor_bg = bar("hud_armor_bg.png", 0, s.armor_pos, s.armor_offset);
        ids.armor = bar("hud_armor_fg.png", 0, s.armor_pos, s.armor_offset);
    }
}

void Hud::on_join(const ObjectRef& player) {
    if (!player || !player->is_player()) return;
    if (Inventory* inv = player->get_inventory()) inv->set_size(kHungerList, 1);
    HudPlayer& values = players_[player->get_player_name()];
    values.health = player->get_hp();
    if (settings_.enable_hunger) {
        values.hunger = get_hunger(player);
        // Marking the value as already shown keeps the first refresh from sending a change for it.
        values.hunger_out = values.hunger;
        values.exhaustion = 0;
    }
    values.armor = 0;
    values.armor_out = 0;
    values.air = player->get_breath();
    core_.after(0.5, [this, player] {
        if (!player->is_valid()) return;   // left within the half second
        hide_builtin(player);
        build_bars(player);
        if (settings_.enable_hunger) set_hunger(player);
    });
}

void Hud::on_respawn(const ObjectRef& player) {
    if (!player || !player->is_player()) return;
    player->set_breath(11);
    HudPlayer& values = players_[player->get_player_name()];
    // The record changes at once, but the last shown value does not, so the next refresh sees the
    // difference and updates the bar.
    values.hunger = kHungerFresh;
    if (settings_.enable_hunger) {
        core_.after(0.5, [this, player] {
            if (player->is_valid()) set_hunger(player);
        });
        values.exhaustion = 0;
    }
}

// A bar that was not built has no id, and the call then does nothing and is not counted.
void Hud::change_number(const ObjectRef& player, std::optional<int> id, int number) {
    if (!id) return;
    ++hud_changes_;
    player->hud_change(*id, "number", static_cast<double>(number));
}

void Hud::refresh_bars(const ObjectRef& player, HudPlayer& values) {
    const HudBarIds* ids = bars(player->get_player_name());
    // Stands in when no bars exist, so readings are still recorded while nothing is sent.
    const HudBarIds none;
    if (!ids) ids = &none;
    const int breath = player->get_breath();
    if (values.air != breath) {
        values.air = breath;
        // Above 10 the bar is emptied, which hides it outside water; below that each point counts
        // double, so 10 gives 20 and 4 gives 8.
        change_number(player, ids->air, breath > 10 ? 0 : breath * 2);
    }
    const int hp = player->get_hp();
    if (values.health != hp) {
        values.health = hp;
        change_number(player, ids->health, hp);
    }
    const int armor = values.armor.value_or(0);
    if (armor != values.armor_out.value_or(0)) {
        values.armor_out = armor;
        change_number(player, ids->armor, armor);
        const int pieces = armor_pieces ? armor_pieces(player->get_player_name()) : 0;
        // The background disappears only when nothing is worn and armor is 0. Two worn pieces with
        // armor 0 still show an empty bar.
        change_number(player, ids->armor_bg, pieces == 0 && armor == 0 ? 0 : 20);
    }
    if (values.hunger != values.hunger_out) {
        values.hunger_out = values.hunger;
        change_number(player, ids->hunger, std::min(values.hunger.value_or(0), 20));
    }
}

void Hud::step(double dtime) {
    tick_timer_ += dtime;
    four_timer_ += dtime;
    hunger_timer_ += dtime;
    // Both flags are fixed before the loop, so every player in this pass gets the same treatment.
    const bool four = four_timer_ > 4;
    const bool hunger_due = hunger_timer_ > settings_.hunger_tick;
    // A due hunger timer starts a pass even between two ticks, and that pass refreshes the bars as
    // well.
    if (tick_timer_ > settings_.tick || four || hunger_due) {
        if (tick_timer_ > settings_.tick) tick_timer_ = 0;
        for (const ObjectRef& player : core_.get_connected_players()) {
            if (!damage_on()) continue;
            if (!player || !player->is_valid()) continue;
            HudPlayer& values = players_[player->get_player_name()];
            // Healing, hunger and armor run before refresh_bars, so their results show in the same
            // pass.
            if (settings_.enable_hunger && four) heal_or_starve(player, values);
            if (settings_.enable_hunger && hunger_due) hunger_decay(player, values);
            if (settings_.show_armor && get_armor) get_armor(player);
            refresh_bars(player, values);
            if (settings_.enable_hunger) {
                const PlayerControls c = player->get_player_control();
                // Held direction keys count as activity. No position or node is passed, as nothing
                // was dug or placed.
                if (c.up || c.down || c.left || c.right) handle_node_actions(std::nullopt, nullptr, player, nullptr);
            }
        }
    }
    // Reset even if damage is off and the loop skipped everyone, so no backlog builds up.
    if (four) four_timer_ = 0;
    if (hunger_due) hunger_timer_ = 0;
}

}  // namespace tolvane

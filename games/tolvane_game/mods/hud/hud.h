#pragma once
// "hud": the player's status bars (health, hunger, breath, armor) drawn in
// place of the client's own, and hunger: a value that falls with time and
// effort, rises by eating, heals a well-fed player and starves a hungry one.
// Other packages reach it as core.api<Hud>().

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"
#include "platform/hud.h"
#include "platform/item_def.h"

namespace tolvane {

class Core;

// The package's settings, by the names "hud.conf" uses for them.
struct HudSettings {
    std::optional<HudVec2> size;             // HUD_SIZE; none: the client's default
    HudVec2 health_pos{0.5, 0.9}, health_offset{-175, 2};
    HudVec2 hunger_pos{0.5, 0.9}, hunger_offset{15, 2};
    HudVec2 air_pos{0.5, 0.9}, air_offset{15, -15};
    HudVec2 armor_pos{0.5, 0.9}, armor_offset{-175, -15};
    double tick = 0.1;                       // HUD_TICK, seconds
    double hunger_tick = 800;                // HUD_HUNGER_TICK, seconds
    double exhaust_dig = 3, exhaust_place = 1, exhaust_move = 0.3, exhaust_lvl = 160;
    bool enable_hunger = false;              // HUD_ENABLE_HUNGER
    bool show_armor = false;                 // HUD_SHOW_ARMOR

    // The defaults; `scalable_builtin` when the core offers its own scalable
    // stat bars (their layout then moves to the bottom edge).
    static HudSettings defaults(bool scalable_builtin, bool enable_hunger, bool show_armor);
};

// Reads "hud.conf" text over `settings`. Each line it cannot use is passed
// to `report` with its line number and is skipped; the rest still applies.
void read_hud_conf(const std::string& text, HudSettings& settings,
                   const std::function<void(int line, const std::string& problem)>& report);

// What the package keeps per player name, from the first join on.
struct HudPlayer {
    std::optional<int> health;       // last hit points shown
    std::optional<int> hunger;       // 0..30
    std::optional<int> hunger_out;   // last hunger value shown
    std::optional<int> air;          // last breath seen
    std::optional<int> armor;        // 0..20, written by the armor bridge
    std::optional<int> armor_out;    // last armor level shown
    double exhaustion = 0;
};

// The element ids of one player's bars.
struct HudBarIds {
    std::optional<int> health, hunger, air, armor, armor_bg;
};

class Hud {
public:
    static constexpr std::string_view package = "hud";
    static constexpr int kHungerMax = 30;
    static constexpr int kHungerFresh = 20;
    static constexpr const char* kHungerList = "hunger";
    static constexpr const char* kHungerItem = ":";

    Hud(Core& core, HudSettings settings);

    const HudSettings& settings() const { return settings_; }
    // The values kept for a player name; null before its first join.
    HudPlayer* player(const std::string& name);
    const HudBarIds* bars(const std::string& name) const;

    // --- hunger's stored form: a stack ":" of count value + 1 in "hunger"
    std::optional<int> get_hunger(const ObjectRef& player);   // none without an inventory
    std::optional<bool> set_hunger(const ObjectRef& player);  // none without an inventory or a value
    void save_hunger(const ObjectRef& player) { set_hunger(player); }
    void load_hunger(const ObjectRef& player) { get_hunger(player); }

    // An eating operation for an item's on_use.
    OnUse item_eat(std::optional<int> hunger_change, const std::string& replace_with = "",
                   std::optional<double> poison_seconds = std::nullopt, std::optional<int> heal = std::nullopt);
    // Exhaustion: placing when `ext` is given, digging when a position or a
    // node is, moving when neither.
    void handle_node_actions(std::optional<Pos> pos, const Node* oldnode, const ObjectRef& player, const Node* ext);

    // Older armor packages call this; it does nothing.
    void set_armor() {}
    // The armor bridge: stores the player's armor level in `armor`. Set only
    // when armor is shown.
    std::function<void(const ObjectRef& player)> get_armor;
    // How many armor pieces the player wears (the armor package's count).
    std::function<int(const std::string& name)> armor_pieces;

    // --- the package's own parts, called by its hooks
    void on_join(const ObjectRef& player);
    void on_respawn(const ObjectRef& player);
    void step(double dtime);
    void refresh_bars(const ObjectRef& player, HudPlayer& values);
    void heal_or_starve(const ObjectRef& player, HudPlayer& values);
    void hunger_decay(const ObjectRef& player, HudPlayer& values);

    // How many HUD changes the package has asked for (for measuring).
    std::uint64_t hud_changes() const { return hud_changes_; }

private:
    void hide_builtin(const ObjectRef& player);
    void build_bars(const ObjectRef& player);
    void change_number(const ObjectRef& player, std::optional<int> id, int number);
    void poison_tick(const ObjectRef& user, int ticks_done, double seconds);
    bool damage_on() const;

    Core& core_;
    HudSettings settings_;
    std::map<std::string, HudPlayer> players_;
    std::map<std::string, HudBarIds> bars_;
    double tick_timer_ = 0, four_timer_ = 0, hunger_timer_ = 0;
    std::uint64_t hud_changes_ = 0;
};

// The armor package's side of the armor bridge, when a package named
// "3d_armor" provides it.
class ArmorSource {
public:
    static constexpr std::string_view package = "3d_armor";
    virtual ~ArmorSource() = default;
    virtual int armor_level(const std::string& player) const = 0;   // 0..20
    virtual int pieces_worn(const std::string& player) const = 0;   // 0 when none
};

PackageInfo hud_package();

// The foods whose eating becomes hunger's, group by group: the packages
// that must be present and the rows.
struct FoodRow {
    std::string item;
    int hunger;
    std::string replace_with{};
    std::optional<double> poison{};
    std::optional<int> heal{};
};
struct FoodGroup {
    std::vector<std::string> needs;   // packages that must all be present
    bool farming_redo = false;        // and "farming" must mark itself "redo"
    std::vector<FoodRow> rows;
};
const std::vector<FoodGroup>& hunger_foods();
// Every package a food group names, for the load order.
std::vector<std::string> hunger_food_packages();

// The "redo" variant of the farming package answers this interface.
class FarmingApi {
public:
    static constexpr std::string_view package = "farming";
    virtual ~FarmingApi() = default;
    virtual std::string mod() const = 0;   // "redo" for that variant
};

}  // namespace tolvane

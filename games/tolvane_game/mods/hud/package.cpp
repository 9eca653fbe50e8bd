// The package: settles the settings (defaults, then "hud.conf"), loads the
// armor bridge and the hunger module when they apply, and registers the
// join, respawn and per-tick hooks.
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "builtin/game/core.h"
#include "games/tolvane_game/mods/hud/hud.h"

namespace tolvane {

namespace {

// Sets the package up when the core loads it. The settings come first because they decide the
// rest: the armor bridge is filled in only when armor is shown, and foods and the digging and
// placing hooks are added only when hunger is on. Join, respawn and step hooks are registered in
// either case and lead into the one Hud object that is also offered to other packages.
HudSettings settle_settings(Core& core) {
    const Host& host = core.host();
    // An explicit hud_hunger_enable wins, even when it is false; otherwise hunger follows
    // enable_damage.
    const bool hunger = host.setting_get("hud_hunger_enable") ? host.setting_get_bool("hud_hunger_enable")
                                                              : host.setting_get_bool("enable_damage");
    // This core has no scalable built-in stat bars of its own to replace, so
    // the layout for them is never chosen here.
    HudSettings s = HudSettings::defaults(false, hunger, host.get_package("3d_armor") != nullptr);

    const std::optional<std::string> dir = host.get_modpath("hud");
    const std::filesystem::path file = std::filesystem::path(dir.value_or(".")) / "hud.conf";
    // With an error code, exists() answers false on a failed lookup instead of throwing, so such a
    // failure ends in the defaults.
    std::error_code ec;
    if (!dir || !std::filesystem::exists(file, ec)) {
        if (!s.enable_hunger) s.air_offset = s.hunger_offset;
        return s;
    }
    std::ifstream in(file);
    if (!in) {
        core.log(LogLevel::error, file.string() + ": cannot be read; the defaults apply");
        return s;
    }
    std::stringstream text;
    text << in.rdbuf();
    // The file's values are written over the defaults in `s`, so a setting the file leaves out
    // keeps its default.
    read_hud_conf(text.str(), s, [&](int line, const std::string& problem) {
        core.log(LogLevel::error, file.string() + ":" + std::to_string(line) + ": " + problem + " (line skipped)");
    });
    return s;
}

void load_armor_bridge(Core& core, Hud& hud) {
    // The armor source is looked up at each call, not once at load, so it need not be there yet
    // when the bridge is made. Without one the level is 0.
    hud.get_armor = [&core, &hud](const ObjectRef& player) {
        HudPlayer* values = hud.player(player->get_player_name());
        if (!values) return;
        const ArmorSource* source = core.api<ArmorSource>();
        values->armor = source ? std::clamp(source->armor_level(player->get_player_name()), 0, 20) : 0;
    };
    hud.armor_pieces = [&core](const std::string& name) {
        const ArmorSource* source = core.api<ArmorSource>();
        return source ? source->pieces_worn(name) : 0;
    };
}

// A missing package rules out the whole group, not just single rows. A group with no needs and no
// redo mark applies at once.
bool group_applies(const Core& core, const FoodGroup& g) {
    for (const std::string& p : g.needs)
        if (!core.host().get_package(p)) return false;
    if (g.farming_redo) {
        const FarmingApi* farming = core.api<FarmingApi>();
        if (!farming || farming->mod() != "redo") return false;
    }
    return true;
}

void load_hunger(Core& core, Hud& hud) {
    for (const FoodGroup& g : hunger_foods()) {
        if (!group_applies(core, g)) continue;
        for (const FoodRow& row : g.rows) {
            if (!core.registered_items.find(row.item)) continue;   // its package has not got it
            OnUse eat = hud.item_eat(row.hunger, row.replace_with, row.poison, row.heal);
            // `eat` is captured by reference and lives for one turn of the loop, so the callback
            // has to run within this call; the definition gets its own copy.
            core.override_item(row.item, [&eat](ItemDef& def) { def.on_use = eat; });
        }
    }
    core.register_on_placenode([&hud](Pos p, const Node& newnode, const ObjectRef& placer, const Node& oldnode,
                                      ItemStack&, const PointedThing&) {
        // The old node goes in as `ext`, whose mere presence marks the action as placing; its
        // content is not read. Digging passes null there and so costs the digging amount.
        hud.handle_node_actions(p, &newnode, placer, &oldnode);
    });
    core.register_on_dignode([&hud](Pos p, const Node& oldnode, const ObjectRef& digger) {
        hud.handle_node_actions(p, &oldnode, digger, nullptr);
    });
}

void load_hud(Core& core) {
    auto hud = std::make_shared<Hud>(core, settle_settings(core));
    core.provide_api<Hud>(hud);
    // The hooks below keep plain references to the Hud, so they rely on the shared pointer handed
    // to the core staying alive.
    Hud& h = *hud;
    if (h.settings().show_armor) load_armor_bridge(core, h);
    if (h.settings().enable_hunger) load_hunger(core, h);
    core.register_on_joinplayer([&h](const ObjectRef& player) { h.on_join(player); });
    core.register_on_respawnplayer([&h](const ObjectRef& player) { h.on_respawn(player); });
    // The step hook is itself registered by a timer, so no bar updates or timed hunger rules run
    // from it in the first 2.5 seconds.
    core.after(2.5, [&core, &h] { core.register_globalstep([&h](double dtime) { h.step(dtime); }); });
}

}  // namespace

PackageInfo hud_package() {
    PackageInfo info;
    info.name = "hud";
    info.depends = {"default"};
    // The food packages have to load earlier, because load_hunger skips an item that is not
    // registered yet.
    info.optional_depends = hunger_food_packages();
    info.optional_depends.push_back("3d_armor");
    info.optional_depends.push_back("crafting");
    info.load = load_hud;
    return info;
}

}  // namespace tolvane

// The furnace: a cold and a burning node that swap into each other, and the
// block modifier that burns fuel, cooks the source and keeps the infotext,
// form and progress field "perc" current. Also the small definitions that
// come with it: scorched stuff and the old falling-node functions.
#include <cmath>
#include <string>
#include <vector>

#include "builtin/game/core.h"
#include "builtin/game/falling.h"
#include "builtin/game/node_desc.h"
#include "games/tolvane_game/mods/default/default.h"
#include "games/tolvane_game/mods/gauges/default/default_tools.h"

namespace tolvane {

namespace {

constexpr const char* kCold = "default:furnace";
constexpr const char* kBurning = "default:furnace_active";
constexpr const char* kFlameBackground = "default_furnace_fire_bg.png";

// The form around a flame image: source above the flame, fuel below it, the
// results 2 x 2 to the right, the player's inventory underneath.
std::string furnace_form(const std::string& flame) {
    return "size[8,9]"
           "list[current_name;src;2,1;1,1;]"
           "image[2,2;1,1;" + flame + "]"
           "list[current_name;fuel;2,3;1,1;]"
           "list[current_name;dst;5,1;2,2;]"
           "list[current_player;main;0,5;8,4;]";
}

std::string cold_form() { return furnace_form(kFlameBackground); }

// The lit flame covers the lower (100 - percent) percent: it sinks as fuel burns.
std::string burning_form(int percent) {
    return furnace_form(std::string(kFlameBackground) + "^[lowpart:" + std::to_string(100 - percent) +
                        ":default_furnace_fire_fg.png");
}

std::vector<ItemStack> list_or_empty(const Inventory& inv, const std::string& list) {
    return inv.has_list(list) ? inv.get_list(list) : std::vector<ItemStack>{};
}

// Leftovers of a recipe (an empty bucket from a lava bucket, say) go to the
// results; what does not fit is dropped above the furnace.
void keep_leftovers(Core& core, Pos pos, const std::vector<ItemStack>& leftovers) {
    for (const ItemStack& s : leftovers) {
        NodeMeta* meta = core.host().get_meta(pos);
        ItemStack left = meta ? meta->inventory().add_item("dst", s) : s;
        if (!left.empty()) core.host().add_item(pos + Pos{0, 1, 0}, left);
    }
}

void set_number(NodeMeta& meta, const std::string& key, double value) { meta.set_float(key, value); }

// Writes the stopped state and turns the furnace cold.
void stop(Core& core, Pos pos, const std::string& infotext) {
    NodeMeta* meta = core.host().get_meta(pos);
    if (!meta) return;
    meta->set_string("infotext", infotext);
    meta->set_string("perc", "0");
    hacky_swap_node(core, pos, kCold);
    if ((meta = core.host().get_meta(pos))) meta->set_string("formspec", cold_form());
}

// One run of the furnace at `pos`.
void furnace_run(Core& core, Pos pos) {
    Host& host = core.host();
    NodeMeta* meta = host.get_meta(pos);
    if (!meta) return;
    for (const char* key : {"fuel_totaltime", "fuel_time", "src_totaltime", "src_time"})
        if (meta->get_string(key).empty()) meta->set_string(key, "0");

    CraftResult cooked = host.get_craft_result("cooking", 1, list_or_empty(meta->inventory(), "src"));
    if (cooked.item.empty()) cooked.time = 0;
    double fuel_time = meta->get_float("fuel_time");
    const double fuel_totaltime = meta->get_float("fuel_totaltime");
    double src_time = meta->get_float("src_time");

    const bool was_burning = fuel_time < fuel_totaltime;
    if (was_burning) {
        fuel_time += 1;
        src_time += 1;
        if (src_time >= cooked.time) {
            if (!cooked.item.empty()) {
                Inventory& inv = meta->inventory();
                if (inv.room_for_item("dst", cooked.item)) {
                    inv.add_item("dst", cooked.item);
                    inv.set_list("src", cooked.decremented);
                    keep_leftovers(core, pos, cooked.replacements);
                    meta = host.get_meta(pos);
                    if (!meta) return;
                } else {
                    host.print("Could not insert '" + cooked.item.to_string() + "'");
                }
            }
            src_time = 0;
        }
        set_number(*meta, "fuel_time", fuel_time);
        set_number(*meta, "src_time", src_time);
    }

    if (fuel_time < fuel_totaltime) {
        const int percent = static_cast<int>(std::floor(fuel_time / fuel_totaltime * 100));
        meta->set_string("infotext", "Furnace active: " + std::to_string(percent) + "%");
        hacky_swap_node(core, pos, kBurning);
        if (!(meta = host.get_meta(pos))) return;
        meta->set_string("formspec", burning_form(percent));
        meta->set_string("perc", std::to_string(static_cast<int>(std::ceil(percent / 5.0))));
        return;
    }

    const CraftResult fuel = host.get_craft_result("fuel", 1, list_or_empty(meta->inventory(), "fuel"));
    cooked = host.get_craft_result("cooking", 1, list_or_empty(meta->inventory(), "src"));
    if (fuel.time <= 0) {
        stop(core, pos, "Furnace out of fuel");
        return;
    }
    if (cooked.item.empty()) {
        if (was_burning) stop(core, pos, "Furnace is empty");
        return;
    }
    // Light the next fuel item; the next run shows the new burn.
    set_number(*meta, "fuel_totaltime", fuel.time);
    set_number(*meta, "fuel_time", 0);
    meta->inventory().set_list("fuel", fuel.decremented);
    keep_leftovers(core, pos, fuel.replacements);
}

// The cold and the burning furnace differ in their front, light, drop and groups.
NodeDesc furnace(Core& core, bool burning) {
    Groups groups = {{"cracky", 2}};
    if (burning) groups["not_in_creative_inventory"] = 1;
    return {.description = "Furnace",
            .tiles = {"default_furnace_top.png", "default_furnace_bottom.png", "default_furnace_side.png",
                      "default_furnace_side.png", "default_furnace_side.png",
                      burning ? "default_furnace_front_active.png" : "default_furnace_front.png"},
            .groups = std::move(groups),
            .paramtype2 = ParamType2::facedir,
            .light_source = burning ? std::optional(8) : std::nullopt,
            .legacy_facedir_simple = true,
            .drop = burning ? std::optional(Drop::string(kCold)) : std::nullopt,
            .sounds = default_api(core).node_sound_stone_defaults({}),
            .can_dig = [&core](Pos pos, const ObjectRef&) {
                NodeMeta* meta = core.host().get_meta(pos);
                if (!meta) return true;
                const Inventory& inv = meta->inventory();
                return inv.is_empty("fuel") && inv.is_empty("dst") && inv.is_empty("src");
            },
            .on_construct = [&core](Pos pos) {
                NodeMeta* meta = core.host().get_meta(pos);
                if (!meta) return;
                meta->set_string("formspec", cold_form());
                meta->set_string("infotext", "Furnace");
                Inventory& inv = meta->inventory();
                inv.set_size("fuel", 1);
                inv.set_size("src", 1);
                inv.set_size("dst", 4);
            }};
}

void install_old_falling_functions(Core& core, DefaultApi& api) {
    api.spawn_falling_node = [&core](Pos pos, const std::string& nodename) {
        FallingNode carried;
        carried.node.name = nodename;
        spawn_falling_node(core, pos, carried);
    };
    api.register_falling_node = [&core](const std::string& nodename, const std::string& /*texture*/) {
        // No script stack exists here; the package that called is the useful part.
        core.log(LogLevel::error, "stack: default.register_falling_node(\"" + nodename + "\") called by package \"" +
                                      core.host().get_current_modname() + "\"");
        core.log(LogLevel::error, "WARNING: default.register_falling_node is deprecated");
        // Only the registered record changes; the engine keeps its copy.
        if (ItemDef* def = core.registered_nodes.find(nodename)) def->groups["falling_node"] = 1;
    };
}

}  // namespace

void hacky_swap_node(Core& core, Pos pos, const std::string& name) {
    Host& host = core.host();
    Node node = host.get_node(pos);
    if (node.name == name) return;
    const NodeMeta* before = host.get_meta(pos);
    const Value saved = before ? before->to_table() : Value();
    node.name = name;
    host.set_node(pos, node);
    if (saved.is_nil()) return;
    if (NodeMeta* after = host.get_meta(pos)) after->from_table(saved);
}

void register_default_furnace(Core& core) {
    DefaultApi& api = default_api(core);
    api.furnace_inactive_formspec = cold_form();
    install_old_falling_functions(core, api);

    core.register_node(kCold, to_item_def(furnace(core, false)));
    core.register_node(kBurning, to_item_def(furnace(core, true)));

    AbmDef abm;
    abm.nodenames = {kCold, kBurning};
    abm.interval = 1.0;
    abm.chance = 1;
    abm.action = [&core](Pos pos, const Node&, int, int) { furnace_run(core, pos); };
    core.register_abm(std::move(abm));

    ItemDef scorched;
    scorched.description = "Scorched Stuff";
    scorched.inventory_image = "default_scorched_stuff.png";
    core.register_craftitem("default:scorched_stuff", std::move(scorched));
}

}  // namespace tolvane

// The campfire: its two nodes, the modifier that burns and cooks, and its
// recipe. Every number lives in the node's metadata, so a fire keeps burning
// across restarts and through the swap between its two forms.
#include <cmath>
#include <string>
#include <vector>

#include "builtin/game/core.h"
#include "builtin/game/node_desc.h"
#include "games/tolvane_game/mods/campfire/campfire.h"
#include "games/tolvane_game/mods/default/default.h"
#include "games/tolvane_game/mods/gauges/default/default_tools.h"

namespace tolvane {

namespace {

constexpr const char* kUnlit = "campfire:campfire";
constexpr const char* kLit = "campfire:campfire_active";
// Campfire seconds per run: fuel burns and food cooks at a quarter of the
// furnace's pace.
constexpr double kPace = 0.25;

// The lit form: the flame gauge shrinks as the fuel burns; the source above
// it, the fuel below, the results 2 x 2 to the right, the player's list below.
std::string lit_form(int percent) {
    // `percent` is the share already burnt, so the flame gets the rest: 30 burnt draws the lower
    // 70 percent of the flame picture.
    return "size[8,9]"
           "image[2,2;1,1;default_furnace_fire_bg.png^[lowpart:" + std::to_string(100 - percent) +
           ":default_furnace_fire_fg.png]"
           "list[current_name;fuel;2,3;1,1;]"
           "list[current_name;src;2,1;1,1;]"
           "list[current_name;dst;5,1;2,2;]"
           "list[current_player;main;0,5;8,4;]";
}

// Called when either form is constructed. The four result slots match the 2 x 2 grid in the lit
// form.
void set_lists(NodeMeta& meta) {
    Inventory& inv = meta.inventory();
    inv.set_size("fuel", 1);
    inv.set_size("src", 1);
    inv.set_size("dst", 4);
}

// A missing list is handed on as one empty stack, so a recipe lookup gets an input of one item
// either way.
std::vector<ItemStack> list_of(const Inventory& inv, const std::string& list) {
    return inv.has_list(list) ? inv.get_list(list) : std::vector<ItemStack>{ItemStack()};
}

// One run of the campfire at `pos`.
void campfire_run(Core& core, Pos pos) {
    // Order within a run: advance fuel and food if a fuel is burning, then either show the lit
    // form and stop, or look for new fuel. Food is not required for burning, so fuel is used up
    // under an empty source slot too.
    Host& host = core.host();
    NodeMeta* meta = host.get_meta(pos);
    if (!meta) return;
    // Fresh metadata starts at 0 of 0, which counts as not burning, so the first run goes straight
    // to the fuel lookup.
    for (const char* key : {"fuel_totaltime", "fuel_time", "src_totaltime", "src_time"})
        if (meta->get_string(key).empty()) meta->set_float(key, 0);

    const CraftResult cooked = host.get_craft_result("cooking", 1, list_of(meta->inventory(), "src"));
    // A fuel with burn time 1 lasts four runs: 0.25, 0.5, 0.75, 1.
    if (meta->get_float("fuel_time") < meta->get_float("fuel_totaltime")) {
        meta->set_float("fuel_time", meta->get_float("fuel_time") + kPace);
        meta->set_float("src_time", meta->get_float("src_time") + kPace);
        // Food with cooking time 3 is done after 12 burning runs, as 12 x 0.25 = 3.
        if (meta->get_float("src_time") >= cooked.time) {
            if (!cooked.item.empty()) {
                Inventory& inv = meta->inventory();
                // Room is checked before anything moves, so with full results the source item
                // stays where it is.
                if (inv.room_for_item("dst", cooked.item)) {
                    inv.add_item("dst", cooked.item);
                    // The stack is a local copy; the slot changes when it is written back.
                    ItemStack src = inv.get_stack("src", 0);
                    src.take_item(1);
                    inv.set_stack("src", 0, src);
                } else {
                    host.print("Could not insert '" + cooked.item.to_string() + "'");
                }
            }
            // Reset whether or not a result was stored, so food blocked by full results waits a
            // whole cooking time before the next try.
            meta->set_float("src_time", 0);
        }
    }

    // Read again after the advance above: the run that finishes a fuel goes on to the lookup below
    // and can load the next one without a pause.
    const double fuel_time = meta->get_float("fuel_time"), total = meta->get_float("fuel_totaltime");
    if (fuel_time < total) {
        // Being above `fuel_time`, which counts up from 0, `total` is not zero here, and the
        // result stays within 0 to 99. For 0.25 of 4 it is 6.
        const int percent = static_cast<int>(std::floor(fuel_time / total * 100));
        meta->set_string("infotext", "Furnace active: " + std::to_string(percent) + "%");
        hacky_swap_node(core, pos, kLit);
        // Metadata is fetched anew because the swap replaced the node, and the form is written
        // after it so that the lit one is what remains.
        if ((meta = host.get_meta(pos))) meta->set_string("formspec", lit_form(percent));
        return;
    }

    const CraftResult fuel = host.get_craft_result("fuel", 1, list_of(meta->inventory(), "fuel"));
    // Covers an empty slot and an item that is no fuel, as long as the lookup gives them no burn
    // time: the fire goes out and shows the inactive form.
    if (fuel.time <= 0) {
        meta->set_string("infotext", "Put more wood on the fire!");
        hacky_swap_node(core, pos, kUnlit);
        if ((meta = host.get_meta(pos))) meta->set_string("formspec", core.api<DefaultApi>()->furnace_inactive_formspec);
        return;
    }
    // Loading fuel does not swap the node. A cold campfire takes its fuel in this run and turns
    // lit in the next, once the burn branch has advanced.
    meta->set_float("fuel_totaltime", fuel.time);
    meta->set_float("fuel_time", 0);
    // The fuel is used up whole: nothing is given back for it.
    ItemStack stack = meta->inventory().get_stack("fuel", 0);
    stack.take_item(1);
    meta->inventory().set_stack("fuel", 0, stack);
}

// Digging is allowed when this is true. Missing metadata counts as empty, and fuel already burning
// does not count, so a lit campfire with empty lists can be dug.
bool all_empty(Core& core, Pos pos) {
    NodeMeta* meta = core.host().get_meta(pos);
    if (!meta) return true;
    const Inventory& inv = meta->inventory();
    return inv.is_empty("fuel") && inv.is_empty("dst") && inv.is_empty("src");
}

void load_campfire(Core& core) {
    // The default package's API is used without a check, here and in the callbacks, which is why
    // the package record names "default" as a dependency.
    const NodeSounds stone = core.api<DefaultApi>()->node_sound_stone_defaults({});
    core.register_node(kUnlit, to_item_def({.description = "Camp Fire",
                                            .tiles = {"CampFire_off.png"},
                                            .groups = {{"oddly_breakable_by_hand", 1}},
                                            .drawtype = DrawType::plantlike,
                                            .paramtype = ParamType::light,
                                            .paramtype2 = ParamType2::facedir,
                                            .sunlight_propagates = true,
                                            .walkable = false,
                                            .legacy_facedir_simple = true,
                                            .sounds = stone,
                                            .can_dig = [&core](Pos pos, const ObjectRef&) { return all_empty(core, pos); },
                                            .on_construct = [&core](Pos pos) {
                                                NodeMeta* meta = core.host().get_meta(pos);
                                                if (!meta) return;
                                                meta->set_string("infotext", "Campfire");
                                                // No form is set here; the first run of the modifier
                                                // writes one.
                                                set_lists(*meta);
                                            }}));
    // Placed by the swap in campfire_run. It drops the unlit form, so digging a burning campfire
    // does not yield a lit item.
    core.register_node(kLit,
                       to_item_def({.description = "Campfire Active",
                                    .tiles = {Tile{"CampFire.png",
                                                   {.animation = TileAnimation{.type = "vertical_frames",
                                                                               .aspect_w = 16, .aspect_h = 16,
                                                                               .length = 3.0}}}},
                                    .groups = {{"cracky", 2}, {"not_in_creative_inventory", 1}},
                                    .drawtype = DrawType::plantlike,
                                    .paramtype = ParamType::light,
                                    .walkable = false,
                                    .light_source = 8,
                                    .legacy_facedir_simple = true,
                                    .drop = Drop::string(kUnlit),
                                    .sounds = stone,
                                    .can_dig = [&core](Pos pos, const ObjectRef&) { return all_empty(core, pos); },
                                    .on_construct = [&core](Pos pos) {
                                        NodeMeta* meta = core.host().get_meta(pos);
                                        if (!meta) return;
                                        meta->set_string("formspec", core.api<DefaultApi>()->furnace_inactive_formspec);
                                        meta->set_string("infotext", "Furnace");
                                        set_lists(*meta);
                                    }}));

    AbmDef abm;
    // Both forms are listed: without the unlit one a cold campfire would not take fuel, without
    // the lit one a burning one would stand still.
    abm.nodenames = {kUnlit, kLit};
    abm.interval = 1.0;
    abm.chance = 1;
    // The action ignores elapsed time, so progress is counted in runs; changing the interval
    // changes the burning and cooking pace.
    abm.action = [&core](Pos pos, const Node&, int, int) { campfire_run(core, pos); };
    core.register_abm(std::move(abm));

    CraftDef recipe;
    recipe.output = kUnlit;
    // Three sticks in a triangle; the empty strings are grid places that stay free.
    recipe.recipe = {{"", "default:stick", ""}, {"default:stick", "", "default:stick"}};
    core.register_craft(recipe);
}

}  // namespace

PackageInfo campfire_package() {
    return {.name = "campfire", .depends = {"default"}, .load = load_campfire};
}

}  // namespace tolvane

// Town items: the anvil, the workbench that crafts by itself, dungeon stone,
// the crate, straw and bound straw (with a straw stair and slab), paving
// stone and the light block, and the names older packages gave such things.
#include <algorithm>

#include "games/tolvane_game/mods/castle/internal.h"
#include "games/tolvane_game/mods/default/default.h"
#include "games/tolvane_game/mods/stairs/stairs.h"

namespace tolvane::castle {

namespace {

// Registers the town blocks, their recipes and some aliases; the workbench is the part that keeps
// working after that. Its on_construct callback lays out three lists: "src" for materials, "rec"
// for the pattern and "dst" for results. A timed action then calls autocraft(), which asks
// get_recipe() whether a craft can be paid for and only then changes the lists. The pattern in
// "rec" is read but not used up. The workbench and the crate both use lists_empty() to refuse
// digging while they hold anything.
constexpr int kGrid = 9;

// The list names and grids must agree with the sizes set in on_construct: 2 by 4 for "src", 3 by 3
// for "rec" and 1 by 4 for "dst".
std::string workbench_form() {
    return "size[10,10]"
           "label[0,0;Source Material]list[current_name;src;0,1;2,4;]"
           "label[2.5,0;Recipe to Use]list[current_name;rec;2.5,1;3,3;]"
           "label[6,0;Craft Output]list[current_name;dst;6,1;1,4;]"
           "list[current_player;main;0,6;8,4;]";
}

std::string crate_form() {
    return "size[8,9]list[current_name;main;0,0;8,4;]list[current_player;main;0,5;8,4;]";
}

// The craft the pattern in "rec" makes from what "src" holds: the result and
// the grid left after one craft, or nothing. Changes no list.
std::optional<CraftResult> get_recipe(Core& core, const Inventory& inv) {
    const std::vector<ItemStack> rec = inv.get_list("rec");
    // The 3 is the grid width, which lets the flat list of nine cells be read as three rows.
    CraftResult craft = core.host().get_craft_result("normal", 3, rec);
    // No result means that the pattern matches no recipe, which is also how an empty pattern ends.
    if (craft.item.empty()) return std::nullopt;
    std::vector<std::pair<std::string, int>> cells_per_item;
    for (const ItemStack& cell : rec) {
        if (cell.empty()) continue;
        // This looks at one cell at a time, so two cells of the same item can both pass on the
        // same stack; the count per name below catches that.
        if (!inv.contains_item("src", cell)) return std::nullopt;
        auto it = std::find_if(cells_per_item.begin(), cells_per_item.end(),
                               [&](const auto& e) { return e.first == cell.name; });
        if (it == cells_per_item.end())
            cells_per_item.emplace_back(cell.name, 1);
        else
            ++it->second;
    }
    // Every cell takes one item: "src" must hold at least one per cell.
    std::vector<ItemStack> src = inv.get_list("src");
    // Draws the needed items from a copy of "src", so the inventory is untouched if they run out.
    // With three cells of one item and stacks of 2 and 5, the first stack leaves 1 missing and the
    // second covers it.
    for (const auto& [name, needed] : cells_per_item) {
        int missing = needed;
        for (ItemStack& s : src) {
            if (missing == 0) break;
            if (s.name != name) continue;
            // take_item may give fewer than asked, so only what it really gave is subtracted and
            // the search goes on to the next stack.
            missing -= s.take_item(missing).count;
        }
        if (missing > 0) return std::nullopt;
    }
    return craft;
}

// Makes at most one craft per call. All the checks come before the first change, so a craft that
// can't be paid for or has no room leaves the three lists as they were.
void autocraft(Core& core, Pos pos) {
    NodeMeta* meta = core.host().get_meta(pos);
    if (!meta) return;
    Inventory& inv = meta->inventory();
    // Saves the recipe lookup for workbenches that stand idle.
    if (inv.is_empty("src")) return;
    const std::optional<CraftResult> craft = get_recipe(core, inv);
    // Room is checked for the whole result; without this the materials would be spent on output
    // that "dst" can't take.
    if (!craft || !inv.room_for_item("dst", craft->item)) return;
    inv.add_item("dst", craft->item);
    const std::vector<ItemStack> rec = inv.get_list("rec");
    for (int i = 0; i < kGrid && i < static_cast<int>(rec.size()); ++i) {
        // Takes the cell's whole stack and then puts back what the craft left of it, so the net
        // cost is one item. With 6 in "src" and two cells of 5, the count goes 6, 1, 5, then 0, 4:
        // two used. The two steps must stay together for each cell; removing for all cells first
        // would run "src" dry, and the leftovers would then add items from nothing.
        if (!rec[i].empty()) inv.remove_item("src", rec[i]);
        // A leftover that does not fit is lost, as a full grid would lose it.
        if (i < static_cast<int>(craft->decremented.size()) && !craft->decremented[i].empty())
            inv.add_item("src", craft->decremented[i]);
    }
}

// A node without metadata counts as empty, so it can still be dug.
bool lists_empty(Core& core, Pos pos, std::initializer_list<const char*> lists) {
    NodeMeta* meta = core.host().get_meta(pos);
    if (!meta) return true;
    for (const char* l : lists)
        if (!meta->inventory().is_empty(l)) return false;
    return true;
}

// The anvil and the light block are registered on their own because they need other draw types;
// the rest share one loop.
void register_plain_blocks(Core& core) {
    // As a falling node the anvil drops when the node under it goes.
    core.register_node("castle:anvil",
                       to_item_def({.description = "Anvil",
                                    .tiles = {"castle_steel.png"},
                                    .groups = {{"cracky", 2}, {"falling_node", 1}},
                                    .drawtype = DrawType::nodebox,
                                    .paramtype = ParamType::light,
                                    .paramtype2 = ParamType2::facedir,
                                    .node_box = fixed({{-0.5, -0.5, -0.5, 0.5, -0.25, 0.5},
                                                       {-0.1875, -0.5, -0.375, 0.1875, 0.3125, 0.375},
                                                       {-0.375, -0.5, -0.4375, 0.375, -0.125, 0.4375},
                                                       {-0.5, 0.3125, -0.5, 0.5, 0.5, 0.5},
                                                       {-0.375, 0.1875, -0.4375, 0.375, 0.425, 0.4375}})}));
    struct Plain {
        std::string name;
        NodeDesc desc;
    };
    std::vector<Plain> rows;
    rows.push_back({"castle:dungeon_stone", {.description = "Dungeon Stone", .tiles = {"castle_dungeon_stone.png"},
                                             .groups = {{"cracky", 2}}}});
    // Shared by loose and bound straw. The straw stair and slab get their own groups in
    // register_town_items(), with choppy 3 instead of 4.
    const Groups straw = {{"choppy", 4}, {"flammable", 1}, {"oddly_breakable_by_hand", 3}};
    rows.push_back({"castle:straw", {.description = "Straw", .tiles = {"castle_straw.png"}, .groups = straw}});
    rows.push_back({"castle:bound_straw",
                    {.description = "Bound Straw", .tiles = {"castle_straw_bale.png"}, .groups = straw}});
    rows.push_back({"castle:pavement", {.description = "Paving Stone", .tiles = {"castle_pavement_brick.png"},
                                        .groups = {{"cracky", 2}}}});
    // Draw type and light handling are set here for all the rows, so a value given in a row would
    // be overwritten. The description is moved out, which leaves the rows spent after the loop.
    for (Plain& r : rows) {
        r.desc.drawtype = DrawType::normal;
        r.desc.paramtype = ParamType::light;
        core.register_node(r.name, to_item_def(std::move(r.desc)));
    }
    core.register_node("castle:light", to_item_def({.description = "Light Block",
                                                    .tiles = {"castle_street_light.png"},
                                                    .groups = {{"cracky", 2}},
                                                    .drawtype = DrawType::glasslike,
                                                    .paramtype = ParamType::light,
                                                    .sunlight_propagates = true,
                                                    .light_source = 14}));
}

void register_workbench(Core& core) {
    // Digging waits for "rec" as well as the other two lists, since the pattern is made of real
    // items that would be lost with the node.
    core.register_node(
        "castle:workbench",
        to_item_def({.description = "Workbench",
                     .tiles = {"castle_workbench_top.png", "default_wood.png", "castle_workbench_1.png",
                               "castle_workbench_1.png", "castle_workbench_2.png", "castle_workbench_2.png"},
                     .groups = {{"choppy", 2}, {"oddly_breakable_by_hand", 2}, {"flammable", 2}},
                     .drawtype = DrawType::normal,
                     .paramtype = ParamType::light,
                     .paramtype2 = ParamType2::facedir,
                     .can_dig = [&core](Pos pos, const ObjectRef&) { return lists_empty(core, pos, {"src", "rec", "dst"}); },
                     .on_construct = [&core](Pos pos) {
                         NodeMeta* meta = core.host().get_meta(pos);
                         if (!meta) return;
                         // The form is stored in the node's metadata when it is built, so a later
                         // change to workbench_form() doesn't reach workbenches already placed.
                         meta->set_string("formspec", workbench_form());
                         meta->set_string("infotext", "Workbench");
                         meta->inventory().set_size("src", 2 * 4);
                         meta->inventory().set_size("rec", 3 * 3);
                         // Gives the list the same width of 3 that get_recipe() passes to the
                         // craft lookup.
                         meta->inventory().set_width("rec", 3);
                         meta->inventory().set_size("dst", 1 * 4);
                     },
                     .on_metadata_inventory_move = log_move(core, "workbench"),
                     .on_metadata_inventory_put = log_put(core, "workbench"),
                     .on_metadata_inventory_take = log_take(core, "workbench")}));
    // One craft per visit and one visit every 5 seconds come to at most 12 crafts a minute for a
    // workbench, however much it holds.
    AbmDef abm;
    abm.nodenames = {"castle:workbench"};
    abm.interval = 5;
    abm.chance = 1;
    abm.action = [&core](Pos pos, const Node&, int, int) { autocraft(core, pos); };
    core.register_abm(abm);
}

void register_crate(Core& core) {
    // Works like the workbench without the crafting: one list, a stored form, log callbacks, and
    // no digging until "main" is empty.
    core.register_node("castle:crate",
                       to_item_def({.description = "Crate",
                                    .tiles = {"castle_crate_top.png", "castle_crate_top.png", "castle_crate.png",
                                              "castle_crate.png", "castle_crate.png", "castle_crate.png"},
                                    .groups = {{"choppy", 3}},
                                    .drawtype = DrawType::normal,
                                    .paramtype = ParamType::light,
                                    .can_dig = [&core](Pos pos, const ObjectRef&) { return lists_empty(core, pos, {"main"}); },
                                    .on_construct = [&core](Pos pos) {
                                        NodeMeta* meta = core.host().get_meta(pos);
                                        if (!meta) return;
                                        meta->set_string("formspec", crate_form());
                                        meta->set_string("infotext", "Crate");
                                        meta->inventory().set_size("main", 8 * 3);
                                    },
                                    .on_metadata_inventory_move = log_move(core, "crate"),
                                    .on_metadata_inventory_put = log_put(core, "crate"),
                                    .on_metadata_inventory_take = log_take(core, "crate")}));
}

}  // namespace

// Nodes come first and recipes after them. The bound straw recipe also needs "castle:ropes", which
// register_rope() provides.
void register_town_items(Core& core) {
    register_plain_blocks(core);
    register_workbench(core);
    register_crate(core);
    // The stairs package is optional: without its api the straw stair and slab are left out and
    // the rest is registered as usual.
    if (StairsApi* stairs = core.api<StairsApi>())
        stairs->register_stair_and_slab({
            .subname = "straw",
            .recipe_item = "castle:straw",
            .groups = {{"choppy", 3}, {"flammable", 1}, {"oddly_breakable_by_hand", 3}},
            .images = {"castle_straw.png"},
            .stair_description = "Castle Straw Stair",
            .slab_description = "Castle Straw Slab",
            .sounds = default_api(core).node_sound_leaves_defaults({}),
        });
    const std::string st = "default:steel_ingot", wd = "default:wood", tr = "default:tree";
    shaped(core, "castle:anvil", {{st, st, st}, {"", st, ""}, {st, st, st}});
    shaped(core, "castle:workbench", {{st, st, st}, {wd, wd, st}, {tr, tr, st}});
    // A shaped recipe fits only its own layout, so side by side and one above the other are
    // registered separately. The brick comes first in both.
    shaped(core, "castle:dungeon_stone", {{"default:stonebrick", "default:obsidian"}});
    shaped(core, "castle:dungeon_stone", {{"default:stonebrick"}, {"default:obsidian"}});
    shaped(core, "castle:crate", {{wd, wd, wd}, {wd, st, wd}});
    shaped(core, "castle:straw", {{"default:grass_1", "default:grass_1"}, {"default:grass_1", "default:grass_1"}});
    shaped(core, "castle:bound_straw", {{"castle:straw", "castle:ropes"}});
    shaped(core, "castle:pavement 4", {{"default:stone", "default:cobble"}, {"default:cobble", "default:stone"}});
    const std::string sk = "default:stick", gl = "default:glass";
    shaped(core, "castle:light", {{sk, gl, sk}, {gl, "default:torch", gl}, {sk, gl, sk}});
    // Several old names may share one target: both "cottages:straw" and "darkage:straw" become
    // "castle:straw".
    const std::pair<const char*, const char*> aliases[] = {
        {"darkage:box", "castle:crate"},          {"cottages:straw", "castle:straw"},
        {"cottages:straw_bale", "castle:bound_straw"}, {"darkage:straw", "castle:straw"},
        {"darkage:straw_bale", "castle:bound_straw"},  {"darkage:lamp", "castle:street_light"},
    };
    for (const auto& [from, to] : aliases) core.register_alias(from, to);
}

}  // namespace tolvane::castle

// Trees: four kinds, each with a trunk, planks, leaves and a sapling; and the apple.
#include "builtin/game/core.h"
#include "builtin/game/item.h"
#include "games/tolvane_game/mods/default/internal.h"

namespace tolvane {

namespace {

struct TreeKind {
    std::string trunk, trunk_description, trunk_texture;      // texture base: "{base}_top.png", "{base}.png"
    std::string planks, planks_description;
    std::string leaves, leaves_description, leaves_special;   // special tile, "" for none
    std::string sapling, sapling_description;
};

const std::vector<TreeKind>& tree_kinds() {
    static const std::vector<TreeKind> kinds = {
        {"tree", "Tree", "default_tree", "wood", "Wooden Planks", "leaves", "Leaves", "default_leaves_simple.png",
         "sapling", "Sapling"},
        {"jungletree", "Jungle Tree", "default_jungletree", "junglewood", "Junglewood Planks", "jungleleaves",
         "Jungle Leaves", "default_jungleleaves_simple.png", "junglesapling", "Jungle Sapling"},
        {"pine_tree", "Pine Tree", "default_pine_tree", "pine_wood", "Pine Wood Planks", "pine_needles",
         "Pine Needles", "", "pine_sapling", "Pine Sapling"},
        {"acacia_tree", "Acacia Tree", "default_acacia_tree", "acacia_wood", "Acacia Wood Planks", "acacia_leaves",
         "Acacia Leaves", "", "acacia_sapling", "Acacia Tree Sapling"},
    };
    return kinds;
}

void register_trunk(Core& core, DefaultApi& api, const TreeKind& k) {
    ItemDef def;
    def.description = k.trunk_description;
    def.groups = {{"tree", 1}, {"choppy", 2}, {"oddly_breakable_by_hand", 1}, {"flammable", 2}};
    def.tiles = {k.trunk_texture + "_top.png", k.trunk_texture + "_top.png", k.trunk_texture + ".png"};
    def.paramtype2 = "facedir";
    def.is_ground_content = false;
    def.on_place = default_pkg::rotate_and_place(core);
    def.sounds = api.node_sound_wood_defaults({});
    core.register_node(default_pkg::full_name(k.trunk), std::move(def));
}

void register_planks(Core& core, DefaultApi& api, const TreeKind& k) {
    ItemDef def;
    def.description = k.planks_description;
    def.groups = {{"choppy", 2}, {"oddly_breakable_by_hand", 2}, {"flammable", 3}, {"wood", 1}};
    def.tiles = {"default_" + k.planks + ".png"};
    def.is_ground_content = false;
    def.sounds = api.node_sound_wood_defaults({});
    core.register_node(default_pkg::full_name(k.planks), std::move(def));
}

// At most one item: the sapling in 1 of 20 digs, otherwise the leaf itself.
Drop leaves_drop(const TreeKind& k) {
    DropTable table;
    table.max_items = 1;
    table.items.push_back(DropEntry{{default_pkg::full_name(k.sapling)}, 20, std::nullopt});
    table.items.push_back(DropEntry{{default_pkg::full_name(k.leaves)}, std::nullopt, std::nullopt});
    return Drop::of(std::move(table));
}

void register_leaves(Core& core, DefaultApi& api, const TreeKind& k) {
    ItemDef def;
    def.description = k.leaves_description;
    def.groups = {{"snappy", 3}, {"leafdecay", 3}, {"flammable", 2}, {"leaves", 1}};
    def.drawtype = "allfaces_optional";
    def.extra["waving"] = 1;
    def.visual_scale = 1.3;
    def.tiles = {"default_" + k.leaves + ".png"};
    if (!k.leaves_special.empty()) def.special_tiles = {k.leaves_special};
    def.paramtype = "light";
    def.is_ground_content = false;
    def.drop = leaves_drop(k);
    // Through the table, so a replaced after_place_leaves reaches every leaf.
    def.after_place_node = [&core](Pos pos, const ObjectRef& placer, ItemStack& stack, const PointedThing& pt) {
        return default_api(core).after_place_leaves(pos, placer, stack, pt);
    };
    def.sounds = api.node_sound_leaves_defaults({});
    core.register_node(default_pkg::full_name(k.leaves), std::move(def));
}

void register_sapling(Core& core, DefaultApi& api, const TreeKind& k) {
    const std::string tile = "default_" + k.sapling + ".png";
    ItemDef def;
    def.description = k.sapling_description;
    def.groups = {{"snappy", 2}, {"dig_immediate", 3}, {"flammable", 2}, {"attached_node", 1}, {"sapling", 1}};
    def.drawtype = "plantlike";
    def.visual_scale = 1.0;
    def.tiles = {tile};
    def.inventory_image = tile;
    def.wield_image = tile;
    def.paramtype = "light";
    def.sunlight_propagates = true;
    def.walkable = false;
    def.selection_box = default_pkg::fixed_box({-0.3, -0.5, -0.3, 0.3, 0.35, 0.3});
    def.sounds = api.node_sound_leaves_defaults({});
    core.register_node(default_pkg::full_name(k.sapling), std::move(def));
}

void register_apple(Core& core, DefaultApi& api) {
    ItemDef def;
    def.description = "Apple";
    def.groups = {{"fleshy", 3}, {"dig_immediate", 3}, {"flammable", 2}, {"leafdecay", 3}, {"leafdecay_drop", 1}};
    def.drawtype = "plantlike";
    def.visual_scale = 1.0;
    def.tiles = {"default_apple.png"};
    def.inventory_image = "default_apple.png";
    def.paramtype = "light";
    def.sunlight_propagates = true;
    def.walkable = false;
    def.is_ground_content = false;
    def.selection_box = default_pkg::fixed_box({-0.2, -0.5, -0.2, 0.2, 0, 0.2});
    def.on_use = item_eat(core, 2);
    // An apple a player hangs up is marked like hand-placed leaves, so leaf
    // decay leaves it alone; apples set by anything else keep param2 0.
    def.after_place_node = [&core](Pos pos, const ObjectRef& placer, ItemStack&, const PointedThing&) {
        if (placer && placer->is_player()) core.host().set_node(pos, Node{"default:apple", 0, 1});
        return false;
    };
    def.sounds = api.node_sound_leaves_defaults({});
    core.register_node("default:apple", std::move(def));
}

}  // namespace

void register_tree_nodes(Core& core) {
    DefaultApi& api = default_api(core);
    for (const TreeKind& k : tree_kinds()) register_trunk(core, api, k);
    for (const TreeKind& k : tree_kinds()) register_planks(core, api, k);
    for (const TreeKind& k : tree_kinds()) register_leaves(core, api, k);
    for (const TreeKind& k : tree_kinds()) register_sapling(core, api, k);
    register_apple(core, api);
}

}  // namespace tolvane

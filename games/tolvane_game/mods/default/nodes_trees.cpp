// Trees: four kinds, each with a trunk, planks, leaves and a sapling; and the apple.
#include "builtin/game/core.h"
#include "builtin/game/item.h"
#include "games/tolvane_game/mods/default/internal.h"

namespace tolvane {

namespace {

// Turns one table of tree kinds into node definitions and registers them, together with the apple.
// register_tree_nodes is the entry: it walks the table once per family of nodes, hands each row to
// a builder that returns a NodeDesc, and passes the result through to_item_def to the core. The
// package table must exist before that, because the builders call its sound slots. The placement
// callbacks keep a reference to the Core, so it has to outlive the nodes registered here.
struct TreeKind {
    std::string trunk, trunk_description, trunk_texture;      // texture base: "{base}_top.png", "{base}.png"
    std::string planks, planks_description;
    std::string leaves, leaves_description, leaves_special;   // special tile, "" for none
    std::string sapling, sapling_description;
};

const std::vector<TreeKind>& tree_kinds() {
    // Built on the first call and shared afterwards, so the returned reference stays valid. Rows
    // are positional and every field is a string: a swapped value still compiles and shows up only
    // as a wrong name or image. Node names are bare here; full_name is applied where they are
    // registered or dropped.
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

// The tiles run top, bottom, sides, and the last one serves all the remaining faces:
// "default_tree" gives default_tree_top.png twice, then default_tree.png. The facedir param2 holds
// the turn that rotate_and_place chooses, so the two belong together.
NodeDesc trunk(Core& core, const DefaultApi& api, const TreeKind& k) {
    return {.description = k.trunk_description,
            .tiles = {k.trunk_texture + "_top.png", k.trunk_texture + "_top.png", k.trunk_texture + ".png"},
            .groups = {{"tree", 1}, {"choppy", 2}, {"oddly_breakable_by_hand", 1}, {"flammable", 2}},
            .paramtype2 = ParamType2::facedir,
            .is_ground_content = false,
            .sounds = api.node_sound_wood_defaults({}),
            .on_place = default_pkg::rotate_and_place(core)};
}

// The image follows from the node name, so "pine_wood" needs default_pine_wood.png; renaming a
// row's planks also changes the file it asks for. Group "wood" lets a recipe accept any of the
// kinds.
NodeDesc planks(const DefaultApi& api, const TreeKind& k) {
    return {.description = k.planks_description,
            .tiles = {"default_" + k.planks + ".png"},
            .groups = {{"choppy", 2}, {"oddly_breakable_by_hand", 2}, {"flammable", 3}, {"wood", 1}},
            .is_ground_content = false,
            .sounds = api.node_sound_wood_defaults({})};
}

// At most one item: the sapling in 1 of 20 digs, otherwise the leaf itself.
Drop leaves_drop(const TreeKind& k) {
    DropTable table;
    // Entries are tried in order until one item has dropped, so the sapling must come first. The
    // leaf has no rarity and succeeds whenever it is reached; placed ahead of the sapling, it
    // would use up the single item every time.
    table.max_items = 1;
    table.items.push_back(DropEntry{{default_pkg::full_name(k.sapling)}, 20, std::nullopt});
    table.items.push_back(DropEntry{{default_pkg::full_name(k.leaves)}, std::nullopt, std::nullopt});
    return Drop::of(std::move(table));
}

NodeDesc leaves(Core& core, const DefaultApi& api, const TreeKind& k) {
    std::vector<Tile> special;
    // An empty name must give an empty list, not a list holding one nameless tile; pine and acacia
    // take this path.
    if (!k.leaves_special.empty()) special = {k.leaves_special};
    return {.description = k.leaves_description,
            .tiles = {"default_" + k.leaves + ".png"},
            .special_tiles = std::move(special),
            .groups = {{"snappy", 3}, {"leafdecay", 3}, {"flammable", 2}, {"leaves", 1}},
            .drawtype = DrawType::allfaces_optional,
            .visual_scale = 1.3,
            .paramtype = ParamType::light,
            .is_ground_content = false,
            .drop = leaves_drop(k),
            .sounds = api.node_sound_leaves_defaults({}),
            // Through the table, so a replaced after_place_leaves reaches every leaf.
            .after_place_node =
                [&core](Pos pos, const ObjectRef& placer, ItemStack& stack, const PointedThing& pt) {
                    return default_api(core).after_place_leaves(pos, placer, stack, pt);
                },
            .extra = {{"waving", 1}}};
}

NodeDesc sapling(const DefaultApi& api, const TreeKind& k) {
    const std::string tile = "default_" + k.sapling + ".png";
    return {.description = k.sapling_description,
            .tiles = {tile},
            .groups = {{"snappy", 2}, {"dig_immediate", 3}, {"flammable", 2}, {"attached_node", 1}, {"sapling", 1}},
            .drawtype = DrawType::plantlike,
            .visual_scale = 1.0,
            .inventory_image = tile,
            .wield_image = tile,
            .paramtype = ParamType::light,
            .sunlight_propagates = true,
            .walkable = false,
            .selection_box = default_pkg::fixed_box({-0.3, -0.5, -0.3, 0.3, 0.35, 0.3}),
            .sounds = api.node_sound_leaves_defaults({})};
}

NodeDesc apple(Core& core, const DefaultApi& api) {
    return {.description = "Apple",
            .tiles = {"default_apple.png"},
            .groups = {{"fleshy", 3}, {"dig_immediate", 3}, {"flammable", 2}, {"leafdecay", 3}, {"leafdecay_drop", 1}},
            .drawtype = DrawType::plantlike,
            .visual_scale = 1.0,
            .inventory_image = "default_apple.png",
            .paramtype = ParamType::light,
            .is_ground_content = false,
            .sunlight_propagates = true,
            .walkable = false,
            .selection_box = default_pkg::fixed_box({-0.2, -0.5, -0.2, 0.2, 0, 0.2}),
            .sounds = api.node_sound_leaves_defaults({}),
            .on_use = item_eat(core, 2),
            // An apple a player hangs up is marked like hand-placed leaves, so leaf
            // decay leaves it alone; apples set by anything else keep param2 0.
            .after_place_node =
                [&core](Pos pos, const ObjectRef& placer, ItemStack&, const PointedThing&) {
                    // The placer can be null, so it is tested before use. The node is already in
                    // place here; setting it again only changes param2 to 1. Returning false lets
                    // the placed apple be taken from the stack as usual.
                    if (placer && placer->is_player()) core.host().set_node(pos, Node{"default:apple", 0, 1});
                    return false;
                }};
}

}  // namespace

void register_tree_nodes(Core& core) {
    // Throws a RegistrationError if the table has not been provided yet. Sounds are read from its
    // slots now, so replacing a sound slot later does not change these nodes, whereas
    // after_place_leaves is looked up at each placement.
    const DefaultApi& api = default_api(core);
    // Every trunk first, then every kind's planks, leaves and saplings.
    for (const TreeKind& k : tree_kinds())
        core.register_node(default_pkg::full_name(k.trunk), to_item_def(trunk(core, api, k)));
    for (const TreeKind& k : tree_kinds())
        core.register_node(default_pkg::full_name(k.planks), to_item_def(planks(api, k)));
    for (const TreeKind& k : tree_kinds())
        core.register_node(default_pkg::full_name(k.leaves), to_item_def(leaves(core, api, k)));
    for (const TreeKind& k : tree_kinds())
        core.register_node(default_pkg::full_name(k.sapling), to_item_def(sapling(api, k)));
    core.register_node("default:apple", to_item_def(apple(core, api)));
}

}  // namespace tolvane

// Plants: cactus, papyrus, dry shrub, jungle grass and the grass stages.
#include "builtin/game/core.h"
#include "games/tolvane_game/mods/default/internal.h"

namespace tolvane {

namespace {

// From the floor up to 5/16 below the node's middle: the box of low plants.
const Box low_box{-0.5, -0.5, -0.5, 0.5, -5.0 / 16, 0.5};

// Builds the callback shared by cactus and papyrus. It holds core by reference, so core must
// outlive the registered nodes.
AfterDigNode dig_up_through_table(Core& core) {
    return [&core](Pos pos, const Node& node, const Value&, const ObjectRef& digger) {
        // The table is looked up at each dig rather than at registration, so the call uses the
        // dig_up it holds at that moment. The node's old metadata is ignored.
        default_api(core).dig_up(pos, node, digger);
    };
}

// The held stack stays stage 1 while the world gets a random stage 1 to 5.
OnPlace random_stage_place(Core& core, const std::string& base) {
    // The base name is captured by value, since the parameter refers to a local string of
    // add_grass_stages() that is gone by the time a player places grass.
    return [&core, base](ItemStack& stack, const ObjectRef& placer, const PointedThing& pointed)
               -> std::optional<ItemStack> {
        const int stage = core.host().random_int(1, 5);
        // Placing works on a separate stack of one, so the player's stack keeps its own name.
        // Stage 4 of "default:grass_" gives default:grass_4.
        ItemStack one(base + std::to_string(stage), 1);
        int taken = 0;
        // With no item_place set, nothing is placed and the count stays as it was.
        if (core.item_place) {
            const Core::PlaceResult r = core.item_place(one, placer, pointed, std::nullopt);
            // An empty stack coming back means that the one item was used up; otherwise placing
            // failed and nothing is charged.
            taken = r.stack.count == 0 ? 1 : 0;
        }
        // From 10 held, a successful placement returns 9 of stage 1 and a failed one returns 10.
        return ItemStack(base + "1", stack.count - taken);
    };
}

// A low waving plant that other nodes build over. Its image is also the
// inventory image unless the row names another.
struct LowPlant {
    std::string name, description;
    Groups groups;
    std::string tile;
    double visual_scale = 1.0;
    std::string held_image = "";   // inventory and wield image; "" for the tile
    std::optional<Drop> drop = std::nullopt;
    OnPlace on_place = nullptr;
};

NodeDesc low_plant(const DefaultApi& api, const LowPlant& p) {
    // Both branches are strings inside p, so the reference makes no copy and stays valid as long
    // as p does.
    const std::string& held = p.held_image.empty() ? p.tile : p.held_image;
    return {.description = p.description,
            .tiles = {p.tile},
            .groups = p.groups,
            .drawtype = DrawType::plantlike,
            .visual_scale = p.visual_scale,
            .inventory_image = held,
            .wield_image = held,
            .paramtype = ParamType::light,
            .sunlight_propagates = true,
            .walkable = false,
            .buildable_to = true,
            .selection_box = default_pkg::fixed_box(low_box),
            .drop = p.drop,
            .sounds = api.node_sound_leaves_defaults({}),
            .on_place = p.on_place,
            .extra = {{"waving", 1}}};
}

// Five stages of a grass: stage 1 is the item players hold, the others drop it.
void add_grass_stages(Core& core, std::vector<LowPlant>& rows, const std::string& own, const std::string& description) {
    // The trailing underscore is part of the base, so that a stage number can be appended
    // directly.
    const std::string base = "default:" + own + "_";
    for (int n = 1; n <= 5; ++n) {
        LowPlant p{own + "_" + std::to_string(n), description,
                   {{"snappy", 3}, {"flammable", 3}, {"flora", 1}, {"attached_node", 1}},
                   "default_" + own + "_" + std::to_string(n) + ".png"};
        // Stage 1 shows the stage 3 picture in the hand and inventory, and it alone gets the
        // random placing.
        if (n == 1) {
            p.held_image = "default_" + own + "_3.png";
            p.on_place = random_stage_place(core, base);
        } else {
            // Keeping the later stages out of the creative inventory and having them drop stage 1
            // means that all stages of a grass gather in one stack.
            p.groups["not_in_creative_inventory"] = 1;
            p.drop = Drop::string(base + "1");
        }
        rows.push_back(std::move(p));
    }
}

}  // namespace

// Cactus and papyrus are written out in full because they need a dig callback and are not built
// over. The rest pass through low_plant().
void register_plant_nodes(Core& core) {
    const DefaultApi& api = default_api(core);

    default_pkg::register_nodes(core, {
        {"cactus", {.description = "Cactus",
                    .tiles = {"default_cactus_top.png", "default_cactus_top.png", "default_cactus_side.png"},
                    .groups = {{"snappy", 1}, {"choppy", 3}, {"flammable", 2}},
                    .paramtype2 = ParamType2::facedir,
                    .sounds = api.node_sound_wood_defaults({}),
                    .on_place = default_pkg::rotate_and_place(core),
                    .after_dig_node = dig_up_through_table(core)}},
        {"papyrus", {.description = "Papyrus",
                     .tiles = {"default_papyrus.png"},
                     .groups = {{"snappy", 3}, {"flammable", 2}},
                     .drawtype = DrawType::plantlike,
                     .inventory_image = "default_papyrus.png",
                     .wield_image = "default_papyrus.png",
                     .paramtype = ParamType::light,
                     .sunlight_propagates = true,
                     .walkable = false,
                     .selection_box = default_pkg::fixed_box({-0.3, -0.5, -0.3, 0.3, 0.5, 0.3}),
                     .sounds = api.node_sound_leaves_defaults({}),
                     .after_dig_node = dig_up_through_table(core)}},
    });

    // Values go by position: 1.3 is the visual scale of jungle grass, and the shrub keeps 1.0.
    std::vector<LowPlant> low = {
        {"dry_shrub", "Dry Shrub", {{"snappy", 3}, {"flammable", 3}, {"attached_node", 1}}, "default_dry_shrub.png"},
        {"junglegrass", "Jungle Grass", {{"snappy", 3}, {"flammable", 2}, {"flora", 1}, {"attached_node", 1}},
         "default_junglegrass.png", 1.3},
    };
    // Each call appends five rows, so both must run before the loop, which then registers twelve
    // plants.
    add_grass_stages(core, low, "grass", "Grass");
    add_grass_stages(core, low, "dry_grass", "Dry Grass");
    for (const LowPlant& p : low) core.register_node(default_pkg::full_name(p.name), to_item_def(low_plant(api, p)));
}

}  // namespace tolvane

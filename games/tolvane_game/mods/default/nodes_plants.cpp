// Plants: cactus, papyrus, dry shrub, jungle grass and the grass stages.
#include "builtin/game/core.h"
#include "games/tolvane_game/mods/default/internal.h"

namespace tolvane {

namespace {

// From the floor up to 5/16 below the node's middle: the box of low plants.
const Box low_box{-0.5, -0.5, -0.5, 0.5, -5.0 / 16, 0.5};

// The common shape of the plantlike plants.
ItemDef plantlike(DefaultApi& api, const std::string& description, Groups groups, const std::string& tile) {
    ItemDef def;
    def.description = description;
    def.groups = std::move(groups);
    def.drawtype = "plantlike";
    def.tiles = {tile};
    def.inventory_image = tile;
    def.wield_image = tile;
    def.paramtype = "light";
    def.sunlight_propagates = true;
    def.walkable = false;
    def.sounds = api.node_sound_leaves_defaults({});
    return def;
}

AfterDigNode dig_up_through_table(Core& core) {
    return [&core](Pos pos, const Node& node, const Value&, const ObjectRef& digger) {
        default_api(core).dig_up(pos, node, digger);
    };
}

// A low waving plant that other nodes build over.
void make_low_plant(ItemDef& def, double visual_scale) {
    def.extra["waving"] = 1;
    def.visual_scale = visual_scale;
    def.buildable_to = true;
    def.selection_box = default_pkg::fixed_box(low_box);
}

// The held stack stays stage 1 while the world gets a random stage 1 to 5.
OnPlace random_stage_place(Core& core, const std::string& base) {
    return [&core, base](ItemStack& stack, const ObjectRef& placer, const PointedThing& pointed)
               -> std::optional<ItemStack> {
        const int stage = core.host().random_int(1, 5);
        ItemStack one(base + std::to_string(stage), 1);
        int taken = 0;
        if (core.item_place) {
            const Core::PlaceResult r = core.item_place(one, placer, pointed, std::nullopt);
            taken = r.stack.count == 0 ? 1 : 0;
        }
        return ItemStack(base + "1", stack.count - taken);
    };
}

void register_grass_stages(Core& core, DefaultApi& api, const std::string& own, const std::string& description) {
    const std::string base = "default:" + own + "_";
    const Groups groups = {{"snappy", 3}, {"flammable", 3}, {"flora", 1}, {"attached_node", 1}};
    for (int n = 1; n <= 5; ++n) {
        const std::string tile = "default_" + own + "_" + std::to_string(n) + ".png";
        ItemDef def = plantlike(api, description, groups, tile);
        make_low_plant(def, 1.0);
        if (n == 1) {
            def.inventory_image = "default_" + own + "_3.png";
            def.wield_image = def.inventory_image;
            def.on_place = random_stage_place(core, base);
        } else {
            def.groups["not_in_creative_inventory"] = 1;
            def.drop = Drop::string(base + "1");
        }
        core.register_node(base + std::to_string(n), std::move(def));
    }
}

}  // namespace

void register_plant_nodes(Core& core) {
    DefaultApi& api = default_api(core);

    ItemDef cactus;
    cactus.description = "Cactus";
    cactus.groups = {{"snappy", 1}, {"choppy", 3}, {"flammable", 2}};
    cactus.tiles = {"default_cactus_top.png", "default_cactus_top.png", "default_cactus_side.png"};
    cactus.paramtype2 = "facedir";
    cactus.on_place = default_pkg::rotate_and_place(core);
    cactus.after_dig_node = dig_up_through_table(core);
    cactus.sounds = api.node_sound_wood_defaults({});
    core.register_node("default:cactus", std::move(cactus));

    ItemDef papyrus = plantlike(api, "Papyrus", {{"snappy", 3}, {"flammable", 2}}, "default_papyrus.png");
    papyrus.selection_box = default_pkg::fixed_box({-0.3, -0.5, -0.3, 0.3, 0.5, 0.3});
    papyrus.after_dig_node = dig_up_through_table(core);
    core.register_node("default:papyrus", std::move(papyrus));

    ItemDef shrub = plantlike(api, "Dry Shrub", {{"snappy", 3}, {"flammable", 3}, {"attached_node", 1}},
                              "default_dry_shrub.png");
    make_low_plant(shrub, 1.0);
    core.register_node("default:dry_shrub", std::move(shrub));

    ItemDef junglegrass = plantlike(api, "Jungle Grass",
                                    {{"snappy", 3}, {"flammable", 2}, {"flora", 1}, {"attached_node", 1}},
                                    "default_junglegrass.png");
    make_low_plant(junglegrass, 1.3);
    core.register_node("default:junglegrass", std::move(junglegrass));

    register_grass_stages(core, api, "grass", "Grass");
    register_grass_stages(core, api, "dry_grass", "Dry Grass");
}

}  // namespace tolvane

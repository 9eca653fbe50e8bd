// The throwing package: the ammunition list, the shot, the three bows with
// their recipes, then the arrow modules in their fixed order.
#include <memory>

#include "builtin/game/node_desc.h"
#include "games/tolvane_game/mods/throwing/internal.h"

namespace tolvane {

namespace {

// Makes the bows usable and connects them to the arrow entities. Loading publishes a ThrowingApi
// with the ammunition list and the shooting function, then registers each bow with a use handler
// that calls that function through the API. A shot goes to the shared projectile code, and the
// resulting arrow is then told its shooter and the item in the first inventory slot. The bow wears
// only when the function reports a shot. The helpers at the end supply the model, properties and
// damage that the arrow modules use.
struct Bow {
    std::string name, description, material;
    int wear;   // per shot: a bow lasts about 65535 / wear shots
};

// Integer division rounds the wear down to 1310, 655 and 327. Fifty shots of the wooden bow add
// 65500, just short of 65535.
const std::vector<Bow>& bows() {
    static const std::vector<Bow> list = {
        {"bow_wood", "Wood Bow", "default:wood", 65535 / 50},
        {"bow_stone", "Stone Bow", "default:cobble", 65535 / 100},
        {"bow_steel", "Steel Bow", "default:steel_ingot", 65535 / 200},
    };
    return list;
}

// Needs the API to be provided already, since the lookup result is used without a null test. The
// arrow gets its `node` and `player` only after projectile::shoot has returned, so an arrow cannot
// rely on them while it is being constructed.
bool throwing_shoot_arrow(Core& core, const ObjectRef& player) {
    ThrowingApi* api = core.api<ThrowingApi>();
    const projectile::Shot shot = projectile::shoot(core, player, api->arrows, "throwing_sound");
    // A shot may count without leaving an entity to fill in, so the result of projectile::shoot is
    // passed on as it is.
    if (!shot.entity) return shot.shot;
    // An ammunition entry may name an entity that is not a ThrowingArrow; it still counts as shot
    // but receives no shooter or item.
    if (auto* arrow = dynamic_cast<ThrowingArrow*>(shot.entity->get_entity())) {
        Inventory* inv = player->get_inventory();
        // List index 0 is the slot the arrows call slot 1. The name is copied now, so moving items
        // later does not change what a build arrow places.
        arrow->node = inv ? inv->get_stack("main", 0).name : std::string();
        if (!arrow->player) arrow->player = player;
    }
    return true;
}

void shaped(Core& core, const std::string& output, std::vector<std::vector<std::string>> rows,
            std::vector<std::pair<std::string, std::string>> replacements = {}) {
    CraftDef recipe;
    recipe.output = output;
    recipe.recipe = std::move(rows);
    recipe.replacements = std::move(replacements);
    core.register_craft(recipe);
}

void load_throwing(Core& core) {
    auto api = std::make_shared<ThrowingApi>();
    // The order matters, because the bows try the ammunition in this order. Each entity name must
    // match the kind registered by its arrow module.
    api->arrows = {{"throwing:arrow", "throwing:arrow_entity"},
                   {"throwing:arrow_fire", "throwing:arrow_fire_entity"},
                   {"throwing:arrow_teleport", "throwing:arrow_teleport_entity"},
                   {"throwing:arrow_dig", "throwing:arrow_dig_entity"},
                   {"throwing:arrow_build", "throwing:arrow_build_entity"}};
    api->throwing_shoot_arrow = [&core](const ObjectRef& player) { return throwing_shoot_arrow(core, player); };
    core.provide_api<ThrowingApi>(api);

    const std::string fs = "farming:string";
    for (const Bow& b : bows()) {
        ItemDef bow;
        bow.description = b.description;
        bow.inventory_image = "throwing_" + b.name + ".png";
        bow.stack_max = 1;
        // Copied out of the table so that the handler below holds its own value for this bow.
        const int wear = b.wear;
        bow.on_use = [&core, wear](ItemStack& stack, const ObjectRef& user,
                                   const PointedThing&) -> std::optional<ItemStack> {
            // The function is looked up at each use, so replacing it in the API affects bows
            // already registered. A failed shot ends the test before the creative mode setting is
            // read, and costs no wear.
            if (core.api<ThrowingApi>()->throwing_shoot_arrow(user) && !core.host().setting_get_bool("creative_mode"))
                stack.add_wear(wear, core.host().item_defs());
            return stack;
        };
        core.register_tool("throwing:" + b.name, std::move(bow));
        shaped(core, "throwing:" + b.name, {{fs, b.material, ""}, {fs, "", b.material}, {fs, b.material, ""}});
    }

    // Also registers "throwing:arrow_box", the model node that the teleport, dig and build arrows
    // are drawn with.
    throwing::register_arrow(core);
    throwing::register_fire_arrow(core);
    throwing::register_teleport_arrow(core);
    throwing::register_dig_arrow(core);
    throwing::register_build_arrow(core);

    const std::string sk = "default:stick";
    shaped(core, "throwing:arrow 16", {{sk, sk, "default:steel_ingot"}});
    shaped(core, "throwing:arrow_fire 4", {{sk, sk, "bucket:bucket_lava"}},
           {{"bucket:bucket_lava", "bucket:bucket_empty"}});

    if (core.host().setting_get("log_mods")) core.log(LogLevel::action, "throwing loaded");
}

}  // namespace

PackageInfo throwing_package() {
    return {.name = "throwing", .depends = {"default", "fire"}, .load = load_throwing};
}

}  // namespace tolvane

namespace tolvane::throwing {

// The images follow the node tile order top, bottom, +X, -X, +Z, -Z, so the "_back" image faces +X
// and "_front" faces -X.
void register_arrow_box(Core& core, const std::string& name, const std::string& k) {
    std::vector<Box> model = projectile::arrow_model_boxes();
    NodeBox box;
    box.type = "fixed";
    box.fixed = std::move(model);
    core.register_node(name, to_item_def({.tiles = {k + ".png", k + ".png", k + "_back.png", k + "_front.png",
                                                    k + "_2.png", k + ".png"},
                                          .groups = {{"not_in_creative_inventory", 1}},
                                          .drawtype = DrawType::nodebox,
                                          .node_box = box}));
}

ObjectProperties arrow_properties(const std::string& box) {
    ObjectProperties p;
    p.physical = false;
    p.collisionbox = {0, 0, 0, 0, 0, 0};
    p.visual = "wielditem";
    // With the "wielditem" visual the texture entry is an item name, not an image file, so `box`
    // must name a registered model node.
    p.textures = {box};
    p.visual_size = {0.1, 0.1, 1};
    return p;
}

ToolCapabilities arrow_capabilities(int fleshy) {
    ToolCapabilities c;
    c.full_punch_interval = 1.0;
    c.damage_groups["fleshy"] = fleshy;
    return c;
}

}  // namespace tolvane::throwing

// The crossbow, its bolts and the bolt in flight. A shot takes the bolt
// lying in the slot right of the crossbow; the bolt flies on the engine's
// motion by the projectile rules it shares with the throwing package's
// arrows (games/tolvane_game/lib/projectile.h), and drops back as an item
// where it was a step before it met anything but air.
#include <memory>

#include "games/tolvane_game/lib/projectile.h"
#include "games/tolvane_game/mods/castle/internal.h"

namespace tolvane::castle {

namespace {

const std::vector<projectile::Ammunition>& ammunition() {
    static const std::vector<projectile::Ammunition> list = {{"castle:arrow", "castle:arrow_entity"}};
    return list;
}

const ToolCapabilities& bolt_capabilities() {
    static const ToolCapabilities caps = [] {
        ToolCapabilities c;
        c.full_punch_interval = 1.0;
        const double d = 3;
        const GroupCap cap{{{1, 1 / (d - 2)}, {2, 1 / (d - 1)}, {3, 1 / d}}, 20, 0};
        c.groupcaps["fleshy"] = cap;
        c.groupcaps["snappy"] = cap;
        return c;
    }();
    return caps;
}

// Flies by the shared projectile rules; any node but air stops it.
class Bolt final : public projectile::Projectile {
public:
    explicit Bolt(Core& core) : Projectile(core, bolt_capabilities(), {"castle:arrow_entity", "__builtin:item"}) {}

private:
    void on_node(Pos, std::optional<ContentId> node) override {
        if (lastpos && !is(node, air_)) {
            core_.host().add_item(*lastpos, ItemStack("castle:arrow"));
            object->remove();
        }
    }
};

// Shoots the bolt right of the wielded crossbow; false when there is none.
bool castle_shoot_arrow(Core& core, const ObjectRef& player) {
    return projectile::shoot(core, player, ammunition(), "castle_sound").shot;
}

}  // namespace

void register_crossbow(Core& core) {
    ItemDef arrow;
    arrow.description = "Arrow";
    arrow.inventory_image = "castle_arrow.png";
    core.register_craftitem("castle:arrow", std::move(arrow));

    ItemDef bow;
    bow.description = "Crossbow";
    bow.inventory_image = "castle_crossbow.png";
    bow.stack_max = 1;
    bow.on_use = [&core](ItemStack& stack, const ObjectRef& user, const PointedThing&) -> std::optional<ItemStack> {
        if (castle_shoot_arrow(core, user) && !core.host().setting_get_bool("creative_mode"))
            stack.add_wear(65535 / 200, core.host().item_defs());
        return stack;
    };
    core.register_tool("castle:crossbow", std::move(bow));

    const std::vector<Box> model = projectile::arrow_model_boxes();
    core.register_node("castle:arrow_box",
                       to_item_def({.tiles = {"castle_arrow.png", "castle_arrow.png", "castle_arrow_back.png",
                                              "castle_arrow_front.png", "castle_arrow_2.png", "castle_arrow.png"},
                                    .groups = {{"not_in_creative_inventory", 1}},
                                    .drawtype = DrawType::nodebox,
                                    .node_box = fixed(model)}));

    EntityDef bolt;
    bolt.initial_properties.physical = false;
    bolt.initial_properties.collisionbox = {0, 0, 0, 0, 0, 0};
    bolt.initial_properties.visual = "wielditem";
    bolt.initial_properties.textures = {"castle:arrow_box"};
    bolt.initial_properties.visual_size = {0.1, 0.1, 1};
    bolt.create = [&core] { return std::make_unique<Bolt>(core); };
    core.register_entity("castle:arrow_entity", std::move(bolt));

    const std::string st = "default:steel_ingot", sk = "default:stick", fs = "farming:string";
    shaped(core, "castle:crossbow", {{st, sk, st}, {fs, fs, fs}, {"", sk, ""}});
    shaped(core, "castle:arrow 16", {{sk, sk, st}});
}

}  // namespace tolvane::castle

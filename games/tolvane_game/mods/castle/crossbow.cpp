// The crossbow, its bolts and the bolt in flight. A shot takes the bolt
// lying in the slot right of the crossbow; the bolt flies on the engine's
// motion (velocity and acceleration), strikes every creature and player
// within 2 nodes once it is 0.2 s old, and drops back as an item where it
// was a step before it met anything but air.
#include <cmath>
#include <memory>

#include "games/tolvane_game/mods/castle/internal.h"

namespace tolvane::castle {

namespace {

struct Ammunition {
    std::string item, entity;
};

const std::vector<Ammunition>& ammunition() {
    static const std::vector<Ammunition> list = {{"castle:arrow", "castle:arrow_entity"}};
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

class Bolt final : public Entity {
public:
    explicit Bolt(Core& core) : core_(core) {}

    void on_step(double dtime) override {
        timer += dtime;
        const Pos p = object->get_pos();
        Host& host = core_.host();
        const Node node = host.get_node(p);
        if (timer > 0.2) {
            for (const ObjectRef& obj : host.get_objects_inside_radius(p, 2)) {
                if (!obj || !obj->is_valid()) continue;   // gone earlier in this step
                bool target = obj->is_player();
                if (!target) {
                    Entity* e = obj->get_entity();
                    target = e && e->name != "castle:arrow_entity" && e->name != "__builtin:item";
                }
                if (!target) continue;
                obj->punch(object, 1.0, bolt_capabilities(), std::nullopt);
                object->remove();
            }
            if (!object->is_valid()) return;   // it struck something: no item falls
        }
        if (lastpos && node.name != "air") {
            host.add_item(*lastpos, ItemStack("castle:arrow"));
            object->remove();
        }
        lastpos = p;
    }

    double timer = 0;
    std::optional<Pos> lastpos;

private:
    Core& core_;
};

// Shoots the bolt right of the wielded crossbow; false when there is none.
bool castle_shoot_arrow(Core& core, const ObjectRef& player) {
    Inventory* inv = player ? player->get_inventory() : nullptr;
    if (!inv) return false;
    const ItemStack slot = inv->get_stack("main", player->get_wield_index() + 1);
    for (const Ammunition& a : ammunition()) {
        if (slot.name != a.item) continue;
        Host& host = core.host();
        if (!host.setting_get_bool("creative_mode")) inv->remove_item("main", ItemStack(a.item, 1));
        const Pos at = player->get_pos();
        const ObjectRef bolt = host.add_entity(Pos{at.x, at.y + 1.5, at.z}, a.entity);
        if (bolt) {
            const Pos d = player->get_look_dir();
            bolt->set_velocity(d * 19.0);
            bolt->set_acceleration(Pos{-3 * d.x, -10, -3 * d.z});
            bolt->set_yaw(player->get_look_yaw() + M_PI);
        }
        SoundParams where;
        where.pos = at;
        host.sound_play({"castle_sound", 1.0}, where);
        return true;
    }
    return false;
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

    const double u = 1.0 / 17;
    std::vector<Box> model = {
        {-6.5, -1.5, -1.5, 6.5, 1.5, 1.5}, {-4.5, -2.5, -2.5, -3.5, 2.5, 2.5}, {-8.5, -0.5, -0.5, -6.5, 0.5, 0.5},
        {6.5, 1.5, 1.5, 7.5, 2.5, 2.5},    {6.5, -2.5, 1.5, 7.5, -1.5, 2.5},  {6.5, 1.5, -2.5, 7.5, 2.5, -1.5},
        {6.5, -2.5, -2.5, 7.5, -1.5, -1.5}, {7.5, 2.5, 2.5, 8.5, 3.5, 3.5},   {7.5, -3.5, 2.5, 8.5, -2.5, 3.5},
        {7.5, 2.5, -3.5, 8.5, 3.5, -2.5},  {7.5, -3.5, -3.5, 8.5, -2.5, -2.5},
    };
    for (Box& b : model)
        for (double& v : b) v *= u;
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

// The arrows in flight. All of them share the projectile rules (the hit test
// from 0.2 s on); what a node does to each is its own:
// - the plain arrow stops at any node but air and drops back as an item
//   where it was a step before;
// - the fire arrow carries one trail light along its path, cell to cell, and
//   at any node but air or its light leaves a flame where it was a step
//   before;
// - the teleport arrow brings its shooter to where it was a step before
//   striking a node, the dig arrow digs the node it strikes, the build
//   arrow places the shooter's slot-1 item where it was a step before.
// An arrow that flies out of the loaded map is gone: it leaves no light, no
// flame and no item in a place nobody simulates.
#include <memory>

#include "builtin/game/node_desc.h"
#include "games/tolvane_game/mods/throwing/internal.h"

namespace tolvane::throwing {

namespace {

const ToolCapabilities& plain_caps() {
    static const ToolCapabilities caps = arrow_capabilities(3);
    return caps;
}

const ToolCapabilities& fire_caps() {
    static const ToolCapabilities caps = arrow_capabilities(5);
    return caps;
}

class PlainArrow final : public ThrowingArrow {
public:
    explicit PlainArrow(Core& core) : ThrowingArrow(core, plain_caps(), {"throwing:arrow_entity", "__builtin:item"}) {}

private:
    void on_node(Pos, std::optional<ContentId> node) override {
        if (!node) {
            object->remove();
            return;
        }
        if (lastpos && !is(node, air_)) {
            core_.host().add_item(*lastpos, ItemStack("throwing:arrow"));
            object->remove();
        }
    }
};

class FireArrow final : public ThrowingArrow {
public:
    explicit FireArrow(Core& core)
        : ThrowingArrow(core, fire_caps(), {"throwing:arrow_fire_entity", "__builtin:item"}),
          light_(id_of("throwing:light")) {}

private:
    void on_node(Pos p, std::optional<ContentId> node) override {
        Host& host = core_.host();
        if (!node) {
            if (lastpos && is(host.get_node_content(*lastpos), light_)) host.remove_node(*lastpos);
            object->remove();
            return;
        }
        if (!lastpos) return;
        if (!is(node, air_) && !is(node, light_)) {
            host.set_node(*lastpos, Node{"fire:basic_flame"});
            object->remove();
            return;
        }
        if (NodePos(p) != NodePos(*lastpos)) {
            if (is(host.get_node_content(*lastpos), light_)) host.remove_node(*lastpos);
            if (is(node, air_)) host.set_node(p, Node{"throwing:light"});
        }
    }

    const std::optional<ContentId> light_;
};

// Stops at any node but air; `arrive` then acts with the cell before the
// node (`lastpos`) and the node's cell.
class ToolArrow final : public ThrowingArrow {
public:
    using Arrive = std::function<void(ToolArrow& arrow, Pos before, Pos at)>;
    ToolArrow(Core& core, const std::string& kind, Arrive arrive)
        : ThrowingArrow(core, plain_caps(), {kind, "__builtin:item"}), arrive_(std::move(arrive)) {}
    Core& core() { return core_; }

private:
    void on_node(Pos p, std::optional<ContentId> node) override {
        if (!node) {
            object->remove();
            return;
        }
        if (lastpos && !is(node, air_)) {
            arrive_(*this, *lastpos, p);
            object->remove();
        }
    }

    Arrive arrive_;
};

void register_kind(Core& core, const std::string& kind, const std::string& box,
                   std::function<std::unique_ptr<Entity>()> create) {
    EntityDef def;
    def.initial_properties = arrow_properties(box);
    def.create = std::move(create);
    core.register_entity(kind, std::move(def));
}

void register_item(Core& core, const std::string& name, const std::string& description) {
    ItemDef item;
    item.description = description;
    item.inventory_image = "throwing_" + name.substr(name.find(':') + 1) + ".png";
    core.register_craftitem(name, std::move(item));
}

void register_tool_arrow(Core& core, const std::string& what, const std::string& description,
                         ToolArrow::Arrive arrive) {
    const std::string item = "throwing:arrow_" + what, kind = item + "_entity";
    register_item(core, item, description);
    register_kind(core, kind, "throwing:arrow_box",
                  [&core, kind, arrive] { return std::make_unique<ToolArrow>(core, kind, arrive); });
}

}  // namespace

void register_arrow(Core& core) {
    register_item(core, "throwing:arrow", "Arrow");
    register_arrow_box(core, "throwing:arrow_box", "throwing_arrow");
    register_kind(core, "throwing:arrow_entity", "throwing:arrow_box",
                  [&core] { return std::make_unique<PlainArrow>(core); });
}

void register_fire_arrow(Core& core) {
    register_item(core, "throwing:arrow_fire", "Fire Arrow");
    register_arrow_box(core, "throwing:arrow_fire_box", "throwing_arrow_fire");
    register_kind(core, "throwing:arrow_fire_entity", "throwing:arrow_fire_box",
                  [&core] { return std::make_unique<FireArrow>(core); });

    Box none{0, 0, 0, 0, 0, 0};
    NodeBox selection;
    selection.type = "fixed";
    selection.fixed = {none};
    core.register_node("throwing:light", to_item_def({.tiles = {"throwing_empty.png"},
                                                      .groups = {{"not_in_creative_inventory", 1}},
                                                      .drawtype = DrawType::airlike,
                                                      .paramtype = ParamType::light,
                                                      .sunlight_propagates = true,
                                                      .light_source = 10,
                                                      .selection_box = selection}));
    // A light left behind (its arrow struck an object) lasts a few seconds at most.
    AbmDef cleanup;
    cleanup.nodenames = {"throwing:light"};
    cleanup.interval = 10;
    cleanup.chance = 1;
    cleanup.action = [&core](Pos pos, const Node&, int, int) { core.host().remove_node(pos); };
    core.register_abm(std::move(cleanup));
}

// The teleport arrow brings its shooter to the cell in front of what it struck.
void register_teleport_arrow(Core& core) {
    register_tool_arrow(core, "teleport", "Teleport Arrow", [](ToolArrow& a, Pos before, Pos) {
        if (a.player && a.player->is_valid()) a.player->set_pos(before);
    });
}

// The dig arrow removes the node it struck where its shooter could dig it
// (diggable, can_dig, not protected for the shooter); the node yields
// nothing, and the arrow drops back as an item.
void register_dig_arrow(Core& core) {
    register_tool_arrow(core, "dig", "Dig Arrow", [](ToolArrow& a, Pos before, Pos at) {
        Core& c = a.core();
        const Node node = c.host().get_node(at);
        const ItemDef* def = c.registered_items.find(node.name);
        const std::string who = a.player ? a.player->get_player_name() : std::string();
        const bool may = def && def->diggable && !c.is_protected(at, who) &&
                         (!def->can_dig || def->can_dig(at, a.player));
        if (may) c.host().remove_node(at);
        c.host().add_item(before, ItemStack("throwing:arrow_dig"));
    });
}

// The build arrow places its shooter's slot-1 node in front of what it
// struck, taking it from the shooter's "main" outside creative mode.
void register_build_arrow(Core& core) {
    register_tool_arrow(core, "build", "Build Arrow", [](ToolArrow& a, Pos before, Pos) {
        Core& c = a.core();
        Host& host = c.host();
        const ItemDef* def = c.registered_items.find(a.node);
        Inventory* inv = a.player && a.player->is_valid() ? a.player->get_inventory() : nullptr;
        const std::string who = a.player ? a.player->get_player_name() : std::string();
        if (!def || def->type != ItemType::node || !inv || c.is_protected(before, who)) return;
        const std::optional<const ItemDef*> there = host.get_node_def_or_nil(before);
        if (!there || !*there || !(*there)->buildable_to) return;
        if (!host.setting_get_bool("creative_mode")) {
            if (inv->remove_item("main", ItemStack(a.node, 1)).empty()) return;
        }
        host.set_node(before, Node{a.node});
    });
}

}  // namespace tolvane::throwing

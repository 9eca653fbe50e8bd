// Falling and attached nodes.

#include "builtin/game/falling.h"

#include <memory>

#include "builtin/game/core.h"
#include "builtin/game/item.h"

namespace tolvane {

namespace {

// Tests cells for support after a node is placed or dug, and turns an unsupported falling node
// into an object that carries it down. The object looks at the cell below it on each step. On
// landing it clears its cell, writes the node back and updates the neighbourhood again, so one
// change can spread through a pile. Attached nodes don't travel: they break into their yield on
// the spot. The objects and the node updates share one removal hint, kept in the module that
// core.falling points to.
double scatter(Host& host) { return host.random_unit() * 0.5 - 0.25; }

// Without a module the hint is 0; otherwise it is whatever the latest falling object's step
// stored.
int fast_flag(Core& core) { return core.falling ? core.falling->remove_fast : 0; }

// The engine's removal takes no fast-removal hint; the flag is kept for
// callers and for an engine that learns to use it.
bool remove_node_fast(Core& core, Pos p, int remove_fast) {
    (void)remove_fast;
    return core.host().remove_node(p);
}

}  // namespace

// ------------------------------------------------------------ the object

void FallingNodeEntity::set_node(const FallingNode& n) {
    // The node is kept even when there is no object yet to show it.
    node = n;
    if (!object) return;
    ObjectProperties props = object->get_properties();
    props.is_visible = true;
    props.textures = {n.node.name};
    object->set_properties(props);
}

void FallingNodeEntity::on_activate(const std::string& staticdata, double dtime_s) {
    (void)dtime_s;
    object->set_armor_groups({{"immortal", 1}});
    // The saved form is the name alone; param2 and level are not kept.
    FallingNode n;
    // get_staticdata writes this same name, so a reloaded object has no level, and on_step then
    // falls back to the definition's.
    n.node.name = staticdata;
    if (staticdata.empty()) {
        node = n;   // set_node follows when the object is being spawned
    } else {
        set_node(n);
    }
}

void FallingNodeEntity::on_step(double dtime) {
    Core& core = core_;
    Host& host = core.host();
    ObjectRef self = object;
    if (!self || !self->is_valid()) return;
    if (node.node.name.empty()) {
        // Nothing to carry (an object saved before it got its node).
        self->remove();
        return;
    }
    int remove_fast = dtime > 0.2 ? 2 : 0;
    // Stored before anything lands, so that updates started by this step read the same hint
    // through fast_flag.
    if (core.falling) core.falling->remove_fast = remove_fast;
    self->set_acceleration({0, -10, 0});

    const Pos pos = self->get_pos();
    // The collision box ends 0.5 below the centre, so this probe looks 0.2 beneath it. At y = 5.0
    // the probe is 4.3 and picks cell 4; at 5.3 it is 4.6 and still picks the object's own cell 5.
    const Pos bottom{pos.x, pos.y - 0.7, pos.z};
    const Pos bcp = bottom.rounded();
    const Node bcn = host.get_node(bcp);
    const ItemDef* bcd = core.registered_nodes.find(bcn.name);
    const bool floats = core.get_item_group(node.node.name, "float") != 0;

    // An unregistered node below counts as ground. A liquid stops only nodes in the "float" group.
    const bool landed = !bcd || bcd->walkable || (floats && bcd->liquidtype != LiquidType::none);
    if (!landed) {
        const Pos v = self->get_velocity();
        // An object at rest without ground below can be caught on something beside its column;
        // centring it in its cell lets it go on down.
        if (v.x == 0 && v.y == 0 && v.z == 0) self->move_to(pos.rounded(), false);
        return;
    }

    FallingNode carried = node;
    std::optional<int> leftover;
    // Landing on the same leveled node tops that node up. If 40 is carried and 15 comes back, a
    // node of level 15 is placed above; if 0 comes back, nothing is placed and no update runs.
    if (bcd && bcd->leveled > 0 && bcn.name == carried.node.name) {
        const int amount = carried.level && *carried.level > 0 ? *carried.level : bcd->leveled;
        const int left = host.add_node_level(bcp, amount);
        if (left == 0) {
            self->remove();
            return;
        }
        // Only what did not fit comes down as a node of its own.
        leftover = left;
    } else if (bcd && bcd->buildable_to && (!floats || bcd->liquidtype == LiquidType::none)) {
        // Snow and the like give way; keep falling into the freed cell.
        remove_node_fast(core, bcp, remove_fast);
        // The object survives, and its next step looks at the freed cell afresh.
        return;
    }

    // Exactly one above the probe, so this is the cell directly over bcp: from y = 5.0, 4.3 + 1 =
    // 5.3 gives cell 5 over cell 4.
    Pos np = Pos{bottom.x, bottom.y + 1, bottom.z}.rounded();
    // Must come before set_node, which would otherwise overwrite the old node before its yield is
    // dropped.
    node_drop(core, np, remove_fast);
    host.set_node(np, carried.node);
    if (leftover) host.set_node_level(np, *leftover);
    // Gone before the update, which tests the landed node without delay and may start a new object
    // from it at once.
    self->remove();
    nodeupdate(core, np);
}

// ------------------------------------------------------------ the module

void FallingModule::start() {
    Core* c = &core_;
    EntityDef def;
    def.initial_properties.physical = true;
    def.initial_properties.collide_with_objects = false;
    def.initial_properties.collisionbox = {-0.5, -0.5, -0.5, 0.5, 0.5, 0.5};
    def.initial_properties.visual = "wielditem";
    def.initial_properties.textures = {};
    def.initial_properties.visual_size = {0.667, 0.667, 0.667};
    def.create = [c]() -> std::unique_ptr<Entity> { return std::make_unique<FallingNodeEntity>(*c); };
    // The leading colon belongs to the registration only; spawn_falling_node asks for the kind
    // without it.
    core_.register_entity(std::string(":") + FallingNodeEntity::kind, std::move(def));

    core_.register_on_placenode([c](Pos p, const Node& node, const ObjectRef&, const Node&, ItemStack&,
                                    const PointedThing&) { on_placenode(*c, p, node); });
    core_.register_on_dignode([c](Pos p, const Node& node, const ObjectRef&) { on_dignode(*c, p, node); });
}

void on_placenode(Core& core, Pos p, const Node& node) {
    (void)node;
    nodeupdate(core, p);
}

void on_dignode(Core& core, Pos p, const Node& node) {
    (void)node;
    nodeupdate(core, p);
}

// ------------------------------------------------------- shared operations

ObjectRef spawn_falling_node(Core& core, Pos p, const FallingNode& node) {
    ObjectRef obj = core.host().add_entity(p, FallingNodeEntity::kind);
    if (!obj) return nullptr;
    // The object exists before it has its node, so set_node fills it in here; until then its name
    // is empty, and a step would remove it.
    if (auto* ent = dynamic_cast<FallingNodeEntity*>(obj->get_entity())) ent->set_node(node);
    return obj;
}

bool check_attached_node(Core& core, Pos p, const Node& n) {
    Pos d{0, -1, 0};
    const ItemDef* def = core.registered_nodes.find(n.name);
    if (def && def->paramtype2_value() == ParamType2::wallmounted) {
        // Turns param2 into the offset of the support: value 2 at (10, 5, 3) looks at (11, 5, 3).
        // Any other value gives a zero offset, so the node is tested against itself.
        switch (n.param2) {
        case 0: d = {0, 1, 0}; break;
        case 1: d = {0, -1, 0}; break;
        case 2: d = {1, 0, 0}; break;
        case 3: d = {-1, 0, 0}; break;
        case 4: d = {0, 0, 1}; break;
        case 5: d = {0, 0, -1}; break;
        default: d = {0, 0, 0}; break;
        }
    }
    const Node support = core.host().get_node(p + d);
    const ItemDef* sdef = core.registered_nodes.find(support.name);
    return !sdef || sdef->walkable;
}

void drop_attached_node(Core& core, Pos p) {
    Host& host = core.host();
    // Read before the removal, as the yield depends on the name; a failed removal returns without
    // dropping anything.
    const std::string name = host.get_node(p).name;
    if (!remove_node_fast(core, p, fast_flag(core))) return;
    for (const std::string& text : get_node_drops(core, name, "")) {
        const ItemStack item = ItemStack::parse(text, &host.item_defs());
        if (item.empty()) continue;
        host.add_item({p.x + scatter(host), p.y + scatter(host), p.z + scatter(host)}, item);
    }
}

void node_drop(Core& core, Pos np, int remove_fast) {
    Host& host = core.host();
    const Node n2 = host.get_node(np);
    if (n2.name == "air") return;
    const ItemDef* def = core.registered_nodes.find(n2.name);
    if (def && def->liquidtype != LiquidType::none) return;   // liquids are simply replaced
    remove_node_fast(core, np, remove_fast);
    // An unregistered node is removed without a yield, but the hooks below still run for it.
    if (def && !def->buildable_to) {
        for (const std::string& text : get_node_drops(core, n2.name, "")) {
            const ItemStack item = ItemStack::parse(text, &host.item_defs());
            if (!item.empty()) host.add_item(np, item);
        }
    }
    // on_dignode is among these hooks, so the neighbours are updated once while the cell is
    // cleared and again after the landing.
    core.registered_on_dignodes.run(RunMode::first, np, n2, ObjectRef());
}

void nodeupdate_single(Core& core, Pos p, bool delay) {
    Host& host = core.host();
    Node n = host.get_node(p);
    if (core.get_item_group(n.name, "falling_node") != 0) {
        const Pos below{p.x, p.y - 1, p.z};
        const Node b = host.get_node(below);
        const ItemDef* bdef = core.registered_nodes.find(b.name);
        const bool floats = core.get_item_group(n.name, "float") != 0;
        // The cell below must be registered and must give way. The same node below blocks the fall
        // unless it is leveled and not yet full, say 20 of 64.
        const bool falls = bdef && (!floats || bdef->liquidtype == LiquidType::none) &&
                           (b.name != n.name ||
                            (bdef->leveled > 0 && host.get_node_level(below) < host.get_node_max_level(below))) &&
                           (!bdef->walkable || bdef->buildable_to);
        if (falls && delay) {
            // Only the fall waits; the support test below never does.
            Core* c = &core;
            // Captures the position, not the node: the cell is read again when the timer fires, so
            // a node changed meanwhile is judged as it is then.
            core.after(0.1, [c, p] { nodeupdate_single(*c, p, false); });
        } else if (falls) {
            // The level has to be read while the node is still in place.
            FallingNode fn{n, host.get_node_level(p)};
            // A node that cannot be removed must not be duplicated (nor updated forever).
            if (!remove_node_fast(core, p, fast_flag(core))) return;
            spawn_falling_node(core, p, fn);
            // The centre is now vacated, while a falling node above gets its own 0.1 s wait, so a
            // column comes down from the bottom one by one.
            nodeupdate(core, p);
        }
    }
    if (core.get_item_group(n.name, "attached_node") != 0 && !check_attached_node(core, p, n)) {
        drop_attached_node(core, p);
        // Updating an unchanged node would test it again at once and recurse without end.
        if (host.get_node(p).name != n.name) nodeupdate(core, p);
    }
}

void nodeupdate(Core& core, Pos& p, bool delay) {
    p = p.rounded();
    for (int x = -1; x <= 1; ++x) {
        for (int y = -1; y <= 1; ++y) {
            for (int z = -1; z <= 1; ++z) {
                const bool centre = x == 0 && y == 0 && z == 0;
                // Falls of neighbours go through the timer, which keeps a large collapse from
                // nesting one fall inside another.
                nodeupdate_single(core, {p.x + x, p.y + y, p.z + z}, centre ? delay : true);
            }
        }
    }
}

void nodeupdate(Core& core, const Pos& p, bool delay) {
    Pos copy = p;
    // The copy is not const, so this picks the rounding overload and not itself.
    nodeupdate(core, copy, delay);
}

}  // namespace tolvane

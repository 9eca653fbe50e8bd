// Placing nodes and objects, and dropping items: the defaults behind the
// core's item_place, item_place_node, item_place_object and item_drop.

#include <string>

#include "builtin/game/core.h"
#include "builtin/game/falling.h"
#include "builtin/game/item.h"

namespace tolvane {

namespace {

// Turns a use of a held stack into a change in the world and hands back what is left of it.
// default_item_place tries the pointed node's right-click first, then sends node items on to node
// placing, through the core's item_place_node when one is set. default_item_place_node makes all
// its checks before it touches the map, then runs the callbacks, which decide whether an item is
// used up. Placing objects and dropping both go through the host's add_item.
std::string placer_name(const ObjectRef& obj) { return obj ? obj->get_player_name() : std::string(); }

bool is_node_item(Core& core, const std::string& name) {
    const ItemDef* def = core.registered_items.find(name);
    return def && def->type == ItemType::node;
}

}  // namespace

Core::PlaceResult default_item_place_node(Core& core, ItemStack& stack, const ObjectRef& placer,
                                          const PointedThing& pointed, std::optional<int> param2) {
    const ItemDef* def = core.registered_items.find(stack.name);
    // In the result, false beside the stack means nothing was placed, and true means the node went
    // in. A protected position gives no value at all.
    if (!def || def->type != ItemType::node || pointed.type != PointedThing::Type::node) return {stack, false};
    Host& host = core.host();
    const std::string player = placer_name(placer);
    const Pos under = pointed.under;
    const Pos above = pointed.above;

    const std::optional<Node> under_node = host.get_node_or_nil(under);
    const std::optional<Node> above_node = host.get_node_or_nil(above);
    // Both positions must be loaded, even though only one of them will be changed.
    if (!under_node || !above_node) {
        core.log(LogLevel::info, player + " tried to place node in unloaded position " + pos_to_string(above));
        return {stack, false};
    }
    const ItemDef& under_def = core.node_def(under_node->name);
    const ItemDef& above_def = core.node_def(above_node->name);
    // One replaceable node of the two is enough to go on.
    if (!under_def.buildable_to && !above_def.buildable_to) {
        core.log(LogLevel::info, player + " tried to place node in invalid position " + pos_to_string(above) +
                                     ", replacing " + above_node->name);
        return {stack, false};
    }

    Pos target = above;
    // A replaceable node that was pointed at gives way itself, so the new node takes its place
    // instead of sitting on top of it.
    if (under_def.buildable_to) {
        core.log(LogLevel::info, "node under is buildable to");
        target = under;
    }
    if (core.is_protected && core.is_protected(target, player)) {
        core.log(LogLevel::action,
                 player + " tried to place " + def->name + " at protected position " + pos_to_string(target));
        core.record_protection_violation(target, player);
        return {stack, std::nullopt};
    }

    core.log(LogLevel::action, player + " places node " + def->name + " at " + pos_to_string(target));
    // Read before the map changes, because the liquid check and the place handlers need the node
    // that was there.
    const Node oldnode = host.get_node(target);
    Node newnode;
    newnode.name = def->name;
    newnode.param1 = 0;
    newnode.param2 = static_cast<std::uint8_t>(param2.value_or(0));

    // A param2 from the caller, even 0, turns automatic orientation off. The cast keeps only the
    // low eight bits, so 256 would become 0.
    if (!param2) {
        const ParamType2 pt2 = def->paramtype2_value();
        if (pt2 == ParamType2::wallmounted) {
            // Points from the new node towards its support: under (0,0,0) and above (0,1,0) give
            // (0,-1,0), the floor.
            newnode.param2 = static_cast<std::uint8_t>(dir_to_wallmounted(under - above));
        } else if (pt2 == ParamType2::facedir && placer && placer->is_valid()) {
            // Faces along the line from the placer to the spot. Without a valid placer param2
            // stays 0.
            newnode.param2 = static_cast<std::uint8_t>(dir_to_facedir(above - placer->get_pos()));
            core.log(LogLevel::action, "facedir: " + std::to_string(newnode.param2));
        }
    }

    // Has to follow the choice of param2, since the check is given the finished node, and to
    // precede set_node, so that a refusal leaves the map unchanged.
    if (def->group("attached_node") != 0 && !check_attached_node(core, target, newnode)) {
        core.log(LogLevel::action, "attached node " + def->name + " can not be placed at " + pos_to_string(target));
        return {stack, false};
    }

    // Adding more of a leveled liquid raises the level of what is there.
    const ItemDef* old_def = core.registered_nodes.find(oldnode.name);
    // Matches when the new node is the same liquid or either of its two forms, flowing or source.
    // The level then rises by the old definition's leveled value, and set_node is not called.
    if (old_def && old_def->leveled > 0 && old_def->liquidtype != LiquidType::none &&
        (newnode.name == oldnode.name || newnode.name == old_def->liquid_alternative_flowing ||
         newnode.name == old_def->liquid_alternative_source)) {
        host.add_node_level(target, old_def->leveled);
    } else {
        host.set_node(target, newnode);
    }

    bool take_item = true;
    if (def->after_place_node) {
        const PointedThing pointed_copy = pointed;
        // A true result keeps the item in the hand, but the registered handlers below still run.
        if (def->after_place_node(target, placer, stack, pointed_copy)) take_item = false;
    }
    const PointedThing pointed_copy = pointed;
    const Value kept = core.registered_on_placenodes.run(RunMode::or_, target, newnode, placer, oldnode, stack,
                                                         pointed_copy);
    // Either kind of callback can save the item, and neither can cancel the other's decision to do
    // so. The node stays placed in both cases.
    if (kept.truthy()) take_item = false;

    if (take_item) stack.take_item(1);
    return {stack, true};
}

Core::PlaceResult default_item_place(Core& core, ItemStack& stack, const ObjectRef& placer,
                                     const PointedThing& pointed, std::optional<int> param2) {
    // Sneaking skips the right-click, which lets a player build against a node that reacts to
    // clicks. Without a placer it is skipped as well.
    if (pointed.type == PointedThing::Type::node && placer && !placer->get_player_control().sneak) {
        const Pos under = pointed.under;
        const Node node = core.host().get_node(under);
        const ItemDef* ndef = core.registered_nodes.find(node.name);
        if (ndef && ndef->on_rightclick) {
            const PointedThing pointed_copy = pointed;
            std::optional<ItemStack> result = ndef->on_rightclick(under, node, placer, stack, pointed_copy);
            // False because no node was placed here, whatever the callback did. If it returned no
            // stack, the current one is handed back.
            return {result ? *result : stack, false};
        }
    }
    if (is_node_item(core, stack.name)) {
        // The core's own function goes first, so a replacement set there also covers placing
        // through this path.
        if (core.item_place_node) return core.item_place_node(stack, placer, pointed, param2);
        return default_item_place_node(core, stack, placer, pointed, param2);
    }
    return {stack, std::nullopt};
}

ItemStack default_item_place_object(Core& core, ItemStack& stack, const ObjectRef& placer,
                                    const PointedThing& pointed) {
    (void)placer;
    const std::optional<Pos> pos = get_pointed_thing_position(pointed, true);
    // Without a position, or with an empty stack, nothing is taken; otherwise exactly one item
    // leaves the stack.
    if (pos && !stack.empty()) core.host().add_item(*pos, stack.take_item(1));
    return stack;
}

ItemStack default_item_drop(Core& core, ItemStack& stack, const ObjectRef& dropper, Pos pos) {
    Host& host = core.host();
    if (dropper && dropper->is_player()) {
        const Pos p{pos.x, pos.y + 1.2, pos.z};
        // Sneaking drops a single item, otherwise the whole stack goes.
        const int count = dropper->get_player_control().sneak ? 1 : stack.count;
        const ItemStack item = stack.take_item(count);
        if (item.empty()) return stack;
        ObjectRef obj = host.add_item(p, item);
        if (obj) {
            const Pos v = dropper->get_look_dir();
            // Throws along the view with an extra lift: looking level along x gives (2, 2, 0),
            // looking straight down gives no speed at all. Set after add_item, so it replaces the
            // hop that ItemEntity::on_activate starts with.
            obj->set_velocity({v.x * 2, v.y * 2 + 2, v.z * 2});
        }
        return stack;
    }
    if (!stack.empty()) host.add_item(pos, stack);
    return stack;
}

}  // namespace tolvane

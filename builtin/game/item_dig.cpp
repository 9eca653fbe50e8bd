// Digging, punching, the drop rule and eating: the defaults behind the core's
// node_dig, node_punch and handle_node_drops, and item_eat.

#include <string>

#include "builtin/game/core.h"
#include "builtin/game/item.h"

namespace tolvane {

namespace {

// Takes a node out of the world and settles what the digger, the tool and the callbacks get for
// it; punches and eating are handled here too. default_node_dig drives most of it: it checks that
// the dig is allowed, asks get_node_drops for the yield, uses or wears the tool, passes the yield
// to the core's handle_node_drops, and only then removes the node and runs the after-dig
// callbacks. item_eat stands apart and returns a function that does the eating later.
std::string name_of(const ObjectRef& obj) { return obj ? obj->get_player_name() : std::string(); }

// Shifts a leftover by up to a quarter of a node along one axis, for a random_unit between 0 and
// 1: 0.9 gives 0.9 * 0.5 - 0.25 = 0.2.
double scatter(Host& host) { return host.random_unit() * 0.5 - 0.25; }

}  // namespace

// One matching entry is enough, and an empty list matches nothing. "~pick" accepts a tool name
// with "pick" anywhere in it, a bare "~" accepts every name, and an empty entry matches only an
// empty tool name.
bool drop_tools_match(const std::vector<std::string>& tools, const std::string& toolname) {
    for (const std::string& tool : tools) {
        if (!tool.empty() && tool[0] == '~') {
            // "~pattern": the tool name contains the rest (a plain substring).
            if (toolname.find(tool.substr(1)) != std::string::npos) return true;
        } else if (tool == toolname) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> get_node_drops(Core& core, const std::string& nodename, const std::string& toolname) {
    const ItemDef* def = core.registered_items.find(nodename);
    // An unknown node, or one with no drop set, yields itself. That differs from a drop holding
    // neither item nor table, which yields nothing.
    if (!def || !def->drop) return {nodename};
    const Drop& drop = *def->drop;
    if (drop.item) return {*drop.item};
    if (!drop.table) return {};
    const DropTable& table = *drop.table;
    std::vector<std::string> yield;
    int got = 0;
    for (const DropEntry& entry : table.items) {
        bool good_rarity = true;
        // A rarity of 5 passes about one time in five; no rarity, or one below 1, always passes.
        // The draw comes before the tool check, so an entry barred by its tool still uses up a
        // random number.
        if (entry.rarity && *entry.rarity >= 1) good_rarity = core.host().random_int(1, *entry.rarity) == 1;
        const bool good_tool = !entry.tools || drop_tools_match(*entry.tools, toolname);
        if (good_rarity && good_tool) {
            ++got;
            yield.insert(yield.end(), entry.items.begin(), entry.items.end());
            // The limit counts passing entries, not items: with max_items 1, a first passing entry
            // that lists two items gives both, and later entries are not tried.
            if (table.max_items && got == *table.max_items) break;
        }
    }
    return yield;
}

void default_node_punch(Core& core, Pos pos, const Node& node, const ObjectRef& puncher,
                        const PointedThing* pointed) {
    const std::optional<PointedThing> pointed_copy =
        pointed ? std::optional<PointedThing>(*pointed) : std::nullopt;
    // Handlers get copies of the node and the pointed thing, and a null pointer stays null. The
    // result of the run is not used.
    const Node node_copy = node;
    core.registered_on_punchnodes.run(RunMode::first, pos, node_copy, puncher,
                                      pointed_copy ? &*pointed_copy : nullptr);
}

void default_handle_node_drops(Core& core, Pos pos, const std::vector<std::string>& drops,
                               const ObjectRef& digger) {
    Inventory* inv = digger ? digger->get_inventory() : nullptr;
    if (!inv) return;
    Host& host = core.host();
    for (const std::string& text : drops) {
        const ItemStack item = ItemStack::parse(text, &host.item_defs());
        if (item.empty()) continue;
        // Only the part that finds no room in the main list goes on into the world.
        const ItemStack left = inv->add_item("main", item);
        if (left.empty()) continue;
        const Pos p{pos.x + scatter(host), pos.y + scatter(host), pos.z + scatter(host)};
        host.add_item(p, left);
    }
}

void default_node_dig(Core& core, Pos pos, const Node& node, const ObjectRef& digger) {
    Host& host = core.host();
    const std::string player = name_of(digger);
    // Hold the definition: a callback below may override the item.
    const ItemDef* found = core.registered_nodes.find(node.name);
    const ItemDef& def = found ? *found : *core.nodedef_default;

    // can_dig is asked only when diggable is set. A refusal here returns before the protection
    // check, so it records no violation.
    if (!def.diggable || (def.can_dig && !def.can_dig(pos, digger))) {
        core.log(LogLevel::info,
                 player + " tried to dig " + node.name + " which is not diggable " + pos_to_string(pos));
        return;
    }
    if (core.is_protected && core.is_protected(pos, player)) {
        core.log(LogLevel::action,
                 player + " tried to dig " + node.name + " at protected position " + pos_to_string(pos));
        core.record_protection_violation(pos, player);
        return;
    }
    core.log(LogLevel::action, player + " digs " + node.name + " at " + pos_to_string(pos));

    ItemStack wielded = digger ? digger->get_wielded_item() : ItemStack();
    // Worked out with the tool as it was held, because after_use or wear below may change the
    // stack.
    const std::vector<std::string> drops = get_node_drops(core, node.name, wielded.name);

    const DigParams dp = host.get_dig_params(def.groups, host.get_tool_capabilities(wielded));
    if (digger) {
        const ItemDef* wdef = core.registered_items.find(wielded.name);
        if (wdef && wdef->after_use) {
            const Node node_copy = node;
            // A tool with after_use answers for its own wear, so add_wear is skipped. When it
            // returns nothing, the stack is written back as it stands.
            if (std::optional<ItemStack> used = wdef->after_use(wielded, digger, node_copy, dp)) wielded = *used;
        } else if (!host.setting_get_bool("creative_mode")) {
            wielded.add_wear(dp.wear, host.item_defs());
        }
        digger->set_wielded_item(wielded);
    }

    // The yield reaches the digger before the node goes.
    if (core.handle_node_drops) core.handle_node_drops(pos, drops, digger);

    Value oldmeta;
    const AfterDigNode after_dig = def.after_dig_node;
    if (after_dig) {
        // Read while the node is still there, as its metadata goes with it. A node without
        // metadata gives the callback an empty table rather than nil.
        NodeMeta* meta = host.get_meta(pos);
        oldmeta = meta ? meta->to_table() : Value(make_table());
    }
    host.remove_node(pos);
    if (after_dig) after_dig(pos, node, oldmeta, digger);

    // These handlers, like after_dig_node, run with the node already gone, so the old node has to
    // be handed to them.
    const Node node_copy = node;
    core.registered_on_dignodes.run(RunMode::first, pos, node_copy, digger);
}

OnUse item_eat(Core& core, int hp_change, std::optional<std::string> replace_with_item) {
    Core* c = &core;
    // The function keeps a bare pointer to the core, which must outlive it.
    return [c, hp_change, replace_with_item](ItemStack& stack, const ObjectRef& user,
                                             const PointedThing& pointed) -> std::optional<ItemStack> {
        const Value hooked =
            c->registered_on_item_eats.run(RunMode::or_sc, hp_change, replace_with_item, stack, user, pointed);
        // A truthy answer from a hook replaces the whole default: nothing is taken here, health
        // stays as it is, and the hook's value becomes the stack.
        if (hooked.truthy()) return Core::value_stack(hooked);
        stack.take_item(1);
        if (user) user->set_hp(user->get_hp() + hp_change);
        if (replace_with_item) {
            // What does not fit the eaten stack is lost.
            stack.add_item(ItemStack::parse(*replace_with_item, &c->host().item_defs()), c->host().item_defs());
        }
        return stack;
    };
}

}  // namespace tolvane

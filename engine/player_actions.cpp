// Client actions on items and nodes, shared by the network and the tests.
#include "engine/engine.h"
#include "engine/services/rollback.h"
#include "engine/timed_item_call.h"

namespace engine {

namespace {

const tolvane::ItemDef* wielded_def(const ItemRegistry& items, const tolvane::ItemStack& stack) {
    if (const tolvane::ItemDef* def = items.find_item(stack.empty() ? std::string() : stack.name)) return def;
    return items.find_item("");   // the hand
}

}  // namespace

void Engine::player_place(const std::string& name, const tolvane::PointedThing& pointed) {
    tolvane::ObjectRef player = get_player_by_name(name);
    if (!player) return;
    // Node changes while a player acts are that player's in the rollback log.
    auto actor = rollback().act_as("player:" + name);
    guarded("placing by " + name, [&] {
        tolvane::ItemStack stack = player->get_wielded_item();
        const tolvane::ItemDef* def = wielded_def(items_, stack);
        std::optional<tolvane::ItemStack> result;
        if (pointed.type == tolvane::PointedThing::Type::nothing) {
            if (def && def->on_secondary_use)
                result = timed_item_call(core_->call_timer, *def, tolvane::ItemCallbackSites::on_secondary_use,
                                         [&] { return def->on_secondary_use(stack, player, pointed); });
        } else if (def && def->on_place) {
            result = timed_item_call(core_->call_timer, *def, tolvane::ItemCallbackSites::on_place,
                                     [&] { return def->on_place(stack, player, pointed); });
        } else if (core_->item_place) {
            result = core_->item_place(stack, player, pointed, std::nullopt).stack;
        }
        if (result) player->set_wielded_item(*result);
    });
}

void Engine::player_use(const std::string& name, const tolvane::PointedThing& pointed) {
    tolvane::ObjectRef player = get_player_by_name(name);
    if (!player) return;
    auto actor = rollback().act_as("player:" + name);
    guarded("using an item by " + name, [&] {
        tolvane::ItemStack stack = player->get_wielded_item();
        const tolvane::ItemDef* def = wielded_def(items_, stack);
        if (def && def->on_use) {
            count_stat(name, "use");
            if (auto result = timed_item_call(core_->call_timer, *def, tolvane::ItemCallbackSites::on_use,
                                              [&] { return def->on_use(stack, player, pointed); }))
                player->set_wielded_item(*result);
            return;
        }
        if (pointed.type == tolvane::PointedThing::Type::node) {
            const tolvane::Node node = get_node(pointed.under);
            const tolvane::ItemDef* nodedef = items_.find_item(node.name);
            if (nodedef && nodedef->on_punch) {
                timed_item_call(core_->call_timer, *nodedef, tolvane::ItemCallbackSites::on_punch,
                                [&] { nodedef->on_punch(pointed.under, node, player, pointed); });
            } else if (core_->node_punch) {
                core_->node_punch(pointed.under, node, player, &pointed);
            }
        } else if (pointed.type == tolvane::PointedThing::Type::object && pointed.ref) {
            count_stat(name, "punch");
            pointed.ref->punch(player, 1.0, get_tool_capabilities(stack), std::nullopt);
        }
    });
}

void Engine::player_dig(const std::string& name, tolvane::Pos pos) {
    tolvane::ObjectRef player = get_player_by_name(name);
    if (!player) return;
    auto actor = rollback().act_as("player:" + name);
    guarded("digging by " + name, [&] {
        const tolvane::Pos where = pos.rounded();
        auto node = get_node_or_nil(where);
        if (!node) return;
        const tolvane::ItemDef* def = items_.find_item(node->name);
        if (def && def->on_dig) {
            timed_item_call(core_->call_timer, *def, tolvane::ItemCallbackSites::on_dig,
                            [&] { def->on_dig(where, *node, player); });
        } else if (core_->node_dig) {
            core_->node_dig(where, *node, player);
        }
    });
}

void Engine::player_drop(const std::string& name, int count) {
    tolvane::ObjectRef player = get_player_by_name(name);
    if (!player) return;
    auto actor = rollback().act_as("player:" + name);
    guarded("dropping by " + name, [&] {
        tolvane::ItemStack stack = player->get_wielded_item();
        if (stack.empty() || count <= 0) return;
        tolvane::ItemStack dropped = stack.take_item(count);
        const int asked = dropped.count;   // the drop operations take from `dropped` itself
        const tolvane::ItemDef* def = items_.find_item(dropped.name);
        tolvane::ItemStack kept_back = dropped;
        if (def && def->on_drop) {
            auto r = timed_item_call(core_->call_timer, *def, tolvane::ItemCallbackSites::on_drop,
                                     [&] { return def->on_drop(dropped, player, player->get_pos()); });
            kept_back = r ? *r : dropped;
        } else if (core_->item_drop) {
            kept_back = core_->item_drop(dropped, player, player->get_pos());
        }
        if (kept_back.empty() || kept_back.count < asked) count_stat(name, "drop");
        if (!kept_back.empty()) stack.add_item(kept_back, item_defs());
        player->set_wielded_item(stack);
    });
}

}  // namespace engine

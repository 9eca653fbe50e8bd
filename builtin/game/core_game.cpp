/*
 * Turns engine events into calls on one Core: lifecycle and player events run the matching hook
 * list, while item and node events look up a definition, prefer its callback and fall back to a
 * replaceable core operation if one is set. Answers from hooks that can veto or handle an event go
 * back to the engine as booleans or a refusal text. Start-up and package failures come back as
 * Result errors, but most event methods let an exception pass to their caller. The hooks that
 * count player statistics are added in finish_loading, so that step belongs after the last
 * load_package.
 */
#include "builtin/game/core_game.h"

#include <exception>

#include "builtin/game/auth.h"
#include "builtin/game/core.h"
#include "builtin/game/item_entity.h"
#include "platform/timed_item_call.h"

namespace tolvane {

namespace {

// The RegistrationError handler stands first so that such an error keeps its own wording, without
// the added "failed". Something thrown that is not a std::exception passes through to the caller.
template <class F>
Result<void> fault_of(const std::string& what, F&& f) {
    try {
        f();
    } catch (const RegistrationError& e) {
        return Error(what + ": " + e.what());
    } catch (const std::exception& e) {
        return Error(what + " failed: " + e.what());
    }
    return {};
}

// A null reference counts as no player, so the statistics hooks can hand in a missing digger or
// placer without testing it first.
bool is_player(const ObjectRef& o) { return o && o->is_player(); }

class CoreGame final : public Game {
public:
    CoreGame(Host& host, RawItemRegistry& raw) : host_(host), core_(host, raw) {}
    Core& core() { return core_; }

    Result<void> start() override {
        return fault_of("core start-up", [&] { core_.startup(); });
    }
    Result<void> load_package(const PackageInfo& package) override {
        // A package without a load function counts as loaded.
        if (!package.load) return {};
        try {
            package.load(core_);
        } catch (const RegistrationError& e) {
            return Error("package \"" + package.name + "\": " + e.what());
        } catch (const std::exception& e) {
            return Error("package \"" + package.name + "\" failed to load: " + e.what());
        }
        return {};
    }
    Result<void> finish_loading() override {
        // The body returns on its first pass, so one offending item is reported even if there are
        // several; an empty list falls through to the next step.
        for (const auto& name : core_.unfrozen_items())
            return Error("item \"" + name + "\" was changed after registration outside override_item");
        // Reached only when the item check passes. Each call adds the counting hooks anew, so
        // finishing twice would count every action twice.
        count_player_statistics();
        return {};
    }
    void step(double dtime) override { core_.registered_globalsteps.run(RunMode::first, dtime); }
    void shutdown() override {
        core_.registered_on_shutdown.run(RunMode::first);
        // What the shutdown hooks changed too: the account file is left whole
        // and current, without a journal.
        if (core_.auth) core_.auth->fold_journal();
    }

    Refusal player_prejoin(const std::string& name, const std::string& address) override {
        const Value refusal = core_.registered_on_prejoinplayers.run(RunMode::or_sc, name, address);
        // A falsy answer admits the player. A truthy string becomes the reason given, and another
        // truthy value, such as true, refuses with the stock text.
        if (!refusal.truthy()) return std::nullopt;
        return refusal.is_string() ? refusal.as_string() : "Refused by the server.";
    }
    // An empty result covers three cases the caller can't tell apart: no auth module, a handler
    // without get_auth, and an unknown name. The handler is asked for on each call, so a change of
    // handler takes effect at the next lookup.
    std::optional<Account> get_account(const std::string& name) override {
        if (!core_.auth) return std::nullopt;
        const AuthHandler& h = core_.auth->get_auth_handler();
        if (!h.get_auth) return std::nullopt;
        auto entry = h.get_auth(name);
        if (!entry) return std::nullopt;
        return Account{entry->password, entry->privileges};
    }
    // True means that a handler was there and was called; nothing it might report is looked at.
    bool create_account(const std::string& name, const std::string& password_hash) override {
        if (!core_.auth) return false;
        const AuthHandler& h = core_.auth->get_auth_handler();
        if (!h.create_auth) return false;
        h.create_auth(name, password_hash);
        return true;
    }
    // The two hook lists are guarded separately: an exception out of the new-player hooks is
    // logged, and the join hooks still run.
    void player_join(const ObjectRef& player, bool new_account) override {
        if (new_account) guarded("a new-player hook", [&] { core_.registered_on_newplayers.run(RunMode::first, player); });
        guarded("a join hook", [&] { core_.registered_on_joinplayers.run(RunMode::first, player); });
    }
    void player_leave(const ObjectRef& player, bool timed_out) override {
        core_.registered_on_leaveplayers.run(RunMode::first, player, timed_out);
    }
    void player_die(const ObjectRef& player) override { core_.registered_on_dieplayers.run(RunMode::first, player); }
    bool player_respawn(const ObjectRef& player) override {
        return core_.registered_on_respawnplayers.run(RunMode::or_, player).truthy();
    }
    bool player_punched(const ObjectRef& player, const PlayerPunch& p) override {
        return core_.registered_on_punchplayers
            .run(RunMode::or_sc, player, p.hitter, p.time_from_last_punch, p.caps, p.dir, p.damage)
            .truthy();
    }
    bool chat_message(const std::string& name, const std::string& message) override {
        return core_.registered_on_chat_messages.run(RunMode::or_sc, name, message).truthy();
    }

    void place(const ObjectRef& player, const PointedThing& pointed) override {
        ItemStack stack = player->get_wielded_item();
        const ItemDef* def = wielded_def(stack);
        std::optional<ItemStack> result;
        // Pointing at nothing ends here even without on_secondary_use; item_place is tried only
        // for a real target.
        if (pointed.type == PointedThing::Type::nothing) {
            if (def && def->on_secondary_use)
                result = timed_item_call(core_.call_timer, *def, ItemCallbackSites::on_secondary_use,
                                         [&] { return def->on_secondary_use(stack, player, pointed); });
        } else if (def && def->on_place) {
            result = timed_item_call(core_.call_timer, *def, ItemCallbackSites::on_place,
                                     [&] { return def->on_place(stack, player, pointed); });
        } else if (core_.item_place) {
            result = core_.item_place(stack, player, pointed, std::nullopt).stack;
        }
        // No result leaves the hand as it is. An empty stack is still a result and gets written,
        // which is how a used-up item leaves the hand.
        if (result) player->set_wielded_item(*result);
    }
    void use(const ObjectRef& player, const PointedThing& pointed) override {
        ItemStack stack = player->get_wielded_item();
        const ItemDef* def = wielded_def(stack);
        const std::string name = player->get_player_name();
        if (def && def->on_use) {
            // Counted before the callback runs, so the use is recorded even if on_use returns no
            // stack.
            host_.stat_add(name, "use");
            if (auto result = timed_item_call(core_.call_timer, *def, ItemCallbackSites::on_use,
                                              [&] { return def->on_use(stack, player, pointed); }))
                player->set_wielded_item(*result);
            // An item with on_use takes over the whole action: neither the node punch nor the
            // object punch below happens.
            return;
        }
        if (pointed.type == PointedThing::Type::node) {
            const Node node = host_.get_node(pointed.under);
            const ItemDef* nodedef = host_.item_defs().find_item(node.name);
            // The node's own on_punch replaces core_.node_punch rather than adding to it, so a
            // definition that wants the default behaviour has to call it itself.
            if (nodedef && nodedef->on_punch) {
                timed_item_call(core_.call_timer, *nodedef, ItemCallbackSites::on_punch,
                                [&] { nodedef->on_punch(pointed.under, node, player, pointed); });
            } else if (core_.node_punch) {
                core_.node_punch(pointed.under, node, player, &pointed);
            }
        } else if (pointed.type == PointedThing::Type::object && pointed.ref) {
            // Object punches are counted here, node punches by the hook from
            // count_player_statistics; both add to the same "punch" statistic.
            host_.stat_add(name, "punch");
            pointed.ref->punch(player, 1.0, host_.get_tool_capabilities(stack), std::nullopt);
        }
    }
    void dig(const ObjectRef& player, Pos pos) override {
        // The lookup and the handler get the same rounded position, so the handler digs the node
        // that was found. If the host has no node to give there, nothing happens.
        const Pos where = pos.rounded();
        auto node = host_.get_node_or_nil(where);
        if (!node) return;
        const ItemDef* def = host_.item_defs().find_item(node->name);
        if (def && def->on_dig) {
            timed_item_call(core_.call_timer, *def, ItemCallbackSites::on_dig,
                            [&] { def->on_dig(where, *node, player); });
        } else if (core_.node_dig) {
            core_.node_dig(where, *node, player);
        }
    }
    void drop(const ObjectRef& player, int count) override {
        ItemStack stack = player->get_wielded_item();
        if (stack.empty() || count <= 0) return;
        // Splits the wielded stack in two. With 10 items and a count of 3, stack keeps 7 and
        // dropped holds 3; if the handler gives 1 back, the drop is counted and the hand ends up
        // with 8.
        ItemStack dropped = stack.take_item(count);
        const int asked = dropped.count;   // the drop operations take from `dropped` itself
        const ItemDef* def = host_.item_defs().find_item(dropped.name);
        // Starts as the full amount, so with neither on_drop nor item_drop everything returns to
        // the hand and no drop is counted.
        ItemStack kept_back = dropped;
        if (def && def->on_drop) {
            auto r = timed_item_call(core_.call_timer, *def, ItemCallbackSites::on_drop,
                                     [&] { return def->on_drop(dropped, player, player->get_pos()); });
            // Without a returned stack, whatever the callback left in dropped counts as kept back.
            kept_back = r ? *r : dropped;
        } else if (core_.item_drop) {
            kept_back = core_.item_drop(dropped, player, player->get_pos());
        }
        // Counts one drop per call, however many items left the hand, and only if fewer came back
        // than were taken out.
        if (kept_back.empty() || kept_back.count < asked) host_.stat_add(player->get_player_name(), "drop");
        if (!kept_back.empty()) stack.add_item(kept_back, host_.item_defs());
        // Writes the stack read at the start, less what was dropped. A handler therefore reports
        // leftovers through its result or through dropped, as its own change to the wielded item
        // would be overwritten here.
        player->set_wielded_item(stack);
    }
    void receive_fields(const ObjectRef& player, const std::string& formname,
                        const std::map<std::string, std::string>& fields, std::optional<Pos> node) override {
        // Fields from a node's form go only to that node's definition; the player hooks see only
        // forms that belong to no node.
        if (node) {
            const ItemDef& def = core_.node_def(host_.get_node(*node).name);
            if (def.on_receive_fields)
                timed_item_call(core_.call_timer, def, ItemCallbackSites::on_receive_fields,
                                [&] { def.on_receive_fields(*node, "", fields, player); });
        } else {
            core_.registered_on_player_receive_fields.run(RunMode::or_sc, player, formname, fields);
        }
    }
    ItemStack craft(const ItemStack& result, const ObjectRef& player, const std::vector<ItemStack>& old_grid,
                    Inventory* craft_inv) override {
        return core_.on_craft(result, player, old_grid, craft_inv);
    }
    ItemStack craft_predict(const ItemStack& result, const ObjectRef& player, const std::vector<ItemStack>& old_grid,
                            Inventory* craft_inv) override {
        return core_.craft_predict(result, player, old_grid, craft_inv);
    }

    bool wants_generated_chunks() const override { return !core_.registered_on_generateds.empty(); }
    void chunk_generated(Pos minp, Pos maxp, std::uint64_t seed) override {
        core_.registered_on_generateds.run(RunMode::first, minp, maxp, seed);
    }
    // Returns null for an empty stack or when no item entity is set up, so the caller has to
    // check.
    ObjectRef spawn_item(Pos p, const ItemStack& stack) override {
        if (stack.empty() || !core_.item_entity) return nullptr;
        return core_.item_entity->spawn_item(p, stack);
    }

    // The definition stays owned by the core's registry; an unknown kind gives null.
    const EntityDef* entity_kind(const std::string& kind) const override {
        auto it = core_.registered_entities.find(kind);
        return it == core_.registered_entities.end() ? nullptr : it->second.get();
    }
    const std::vector<AbmDef>& active_block_modifiers() const override { return core_.registered_abms; }
    const ItemDef& node_def(const std::string& name) const override { return core_.node_def(name); }
    const ItemDefs& item_definitions() const override { return core_.item_definitions; }
    // Hands out the address of the pointer, not the pointer, so a timer set or swapped later is
    // seen through the same slot. The address is good only as long as this game exists.
    CallTimer* const* call_timer_slot() const override { return &core_.call_timer; }

private:
    // An item name without a definition gets the same fallback as an empty stack. The fallback can
    // be missing too, which is why callers test the result for null.
    const ItemDef* wielded_def(const ItemStack& stack) const {
        if (const ItemDef* def = host_.item_defs().find_item(stack.empty() ? std::string() : stack.name)) return def;
        return host_.item_defs().find_item("");   // the hand
    }
    // A hook that fails does not keep the next one from running.
    template <class F>
    void guarded(const std::string& what, F&& f) {
        try {
            f();
        } catch (const std::exception& e) {
            host_.log(LogLevel::error, "error in " + what + ": " + e.what());
        } catch (...) {
            // A thrown value outside std::exception has no what(), so the log line can name only
            // the kind of hook.
            host_.log(LogLevel::error, "error in " + what);
        }
    }
    // Statistics of what players do, counted after every package's hooks.
    void count_player_statistics() {
        // The lambdas here capture this and are stored inside core_, so the game must stay at one
        // address; make_core_game creates it on the heap and passes only the pointer around.
        core_.registered_on_dignodes.add([this](Pos, const Node&, const ObjectRef& digger) {
            if (is_player(digger)) host_.stat_add(digger->get_player_name(), "dig");
        });
        core_.registered_on_placenodes.add(
            [this](Pos, const Node&, const ObjectRef& placer, const Node&, ItemStack&, const PointedThing&) {
                if (is_player(placer)) host_.stat_add(placer->get_player_name(), "place");
            });
        core_.registered_on_punchnodes.add([this](Pos, const Node&, const ObjectRef& puncher, const PointedThing*) {
            if (is_player(puncher)) host_.stat_add(puncher->get_player_name(), "punch");
        });
        core_.registered_on_crafts.add(
            [this](ItemStack&, const ObjectRef& player, const std::vector<ItemStack>&, Inventory*) {
                if (is_player(player)) host_.stat_add(player->get_player_name(), "craft");
            });
    }

    // Held by reference: the host has to outlive the game.
    Host& host_;
    Core core_;
};

}  // namespace

std::unique_ptr<Game> make_core_game(Host& host, RawItemRegistry& raw) {
    return std::make_unique<CoreGame>(host, raw);
}

// The cast is unchecked, so a Game of another class is undefined behaviour here.
Core& core_of(Game& game) { return static_cast<CoreGame&>(game).core(); }

}  // namespace tolvane

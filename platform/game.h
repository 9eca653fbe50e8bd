#pragma once
// Everything the engine may ask of the game: the events it delivers (start,
// step, players coming and going, their actions, chat, forms, crafting, a
// generated chunk, shutdown) and the few registrations it reads back. The
// game implements this (builtin/game/core_game.h); the engine holds only this
// interface. Every event runs on the game thread; a fault that escapes one is
// logged by the engine and the step goes on.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/item_def.h"
#include "platform/item_stack.h"
#include "platform/package.h"
#include "platform/profiling.h"
#include "platform/result.h"
#include "platform/types.h"

namespace tolvane {

// A refusal: nothing when allowed, else the reason shown.
using Refusal = std::optional<std::string>;

// An account as the game's authentication handler keeps it.
struct Account {
    std::string password_hash;   // as AccountService::get_password_hash made it; "" for no password
    PrivSet privileges;
};

// What a punch of a player carries.
struct PlayerPunch {
    ObjectRef hitter;
    double time_from_last_punch = 0;
    const ToolCapabilities* caps = nullptr;
    Pos dir;
    int damage = 0;
};

class Game {
public:
    virtual ~Game() = default;

    // --- start and stop ---
    virtual Result<void> start() = 0;                                  // the core modules, in their fixed order
    virtual Result<void> load_package(const PackageInfo& package) = 0;  // its load function; a fault names the item
    virtual Result<void> finish_loading() = 0;                         // after the last package: nothing may change now
    virtual void step(double dtime) = 0;                          // the server-step hooks (timers first)
    virtual void shutdown() = 0;                                  // the shutdown hooks

    // --- players ---
    // Before a player object exists: a reason refuses the player.
    virtual Refusal player_prejoin(const std::string& name, const std::string& address) = 0;
    virtual std::optional<Account> get_account(const std::string& name) = 0;   // nothing for an unknown name
    // Makes the account; false when the accounts refused it.
    virtual bool create_account(const std::string& name, const std::string& password_hash) = 0;
    virtual void player_join(const ObjectRef& player, bool new_account) = 0;
    virtual void player_leave(const ObjectRef& player, bool timed_out) = 0;
    virtual void player_die(const ObjectRef& player) = 0;
    virtual bool player_respawn(const ObjectRef& player) = 0;     // true: the game placed the player
    virtual bool player_punched(const ObjectRef& player, const PlayerPunch& punch) = 0;  // true: handled
    virtual bool chat_message(const std::string& name, const std::string& message) = 0;  // true: handled

    // --- what players do ---
    virtual void place(const ObjectRef& player, const PointedThing& pointed) = 0;   // the wielded item
    virtual void use(const ObjectRef& player, const PointedThing& pointed) = 0;     // its use, or a punch
    virtual void dig(const ObjectRef& player, Pos node) = 0;                          // the node's dig
    virtual void drop(const ObjectRef& player, int count) = 0;                        // of the wielded stack
    // A submitted form: a node's form (`node` given) or a shown or inventory form.
    virtual void receive_fields(const ObjectRef& player, const std::string& formname,
                                const std::map<std::string, std::string>& fields, std::optional<Pos> node) = 0;
    // The crafting result as it will be taken, and as it is shown before.
    virtual ItemStack craft(const ItemStack& result, const ObjectRef& player, const std::vector<ItemStack>& old_grid,
                            Inventory* craft_inv) = 0;
    virtual ItemStack craft_predict(const ItemStack& result, const ObjectRef& player,
                                    const std::vector<ItemStack>& old_grid, Inventory* craft_inv) = 0;

    // --- the world ---
    virtual bool wants_generated_chunks() const = 0;              // whether chunk_generated does anything
    virtual void chunk_generated(Pos minp, Pos maxp, std::uint64_t seed) = 0;
    virtual ObjectRef spawn_item(Pos p, const ItemStack& stack) = 0;  // a dropped item; null when none made

    // --- registrations the engine reads ---
    virtual const EntityDef* entity_kind(const std::string& kind) const = 0;      // null when unknown
    virtual const std::vector<AbmDef>& active_block_modifiers() const = 0;
    virtual const ItemDef& node_def(const std::string& name) const = 0;          // the node default when none
    // Every item definition and alias: the one store of them, which the
    // engine's content ids and item stacks read.
    virtual const ItemDefs& item_definitions() const = 0;
    // The profiler's timer slot: while it holds a timer, the engine measures
    // the game callbacks it runs through it.
    virtual CallTimer* const* call_timer_slot() const = 0;
};

}  // namespace tolvane

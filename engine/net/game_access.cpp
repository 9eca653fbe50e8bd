/*
 * Passes the network code's questions on to the game's core, which is asked afresh on each call,
 * so nothing is kept here between calls.
 */
#include "engine/net/game_access.h"

#include "builtin/game/auth.h"
#include "builtin/game/core.h"
#include "engine/engine.h"

namespace engine::net::game_access {

namespace {

// Null while the core has no auth part; the callers test for that first, and then for the one
// callback they need, which may be unset.
const tolvane::AuthHandler* auth_handler(Engine& engine) {
    tolvane::Core& core = engine.core();
    return core.auth ? &core.auth->get_auth_handler() : nullptr;
}

}  // namespace

const tolvane::ItemDef& node_def(Engine& engine, const std::string& name) { return engine.core().node_def(name); }

std::optional<std::string> stored_password_hash(Engine& engine, const std::string& name) {
    const tolvane::AuthHandler* handler = auth_handler(engine);
    // No handler, no get_auth callback and no such account all give the same nullopt, so a caller
    // cannot tell them apart.
    if (!handler || !handler->get_auth) return std::nullopt;
    auto entry = handler->get_auth(name);
    if (!entry) return std::nullopt;
    return entry->password;
}

bool can_create_accounts(Engine& engine) {
    const tolvane::AuthHandler* handler = auth_handler(engine);
    return handler && handler->create_auth;
}

// Without a create_auth callback this does nothing and reports nothing; can_create_accounts()
// tells beforehand.
void create_account(Engine& engine, const std::string& name, const std::string& password_hash) {
    const tolvane::AuthHandler* handler = auth_handler(engine);
    if (handler && handler->create_auth) handler->create_auth(name, password_hash);
}

bool run_respawn_hooks(Engine& engine, const tolvane::ObjectRef& player) {
    return engine.core().registered_on_respawnplayers.run(tolvane::RunMode::or_, player).truthy();
}

std::optional<tolvane::Pos> static_spawnpoint(Engine& engine) {
    return engine.core().setting_get_pos("static_spawnpoint");
}

}  // namespace engine::net::game_access

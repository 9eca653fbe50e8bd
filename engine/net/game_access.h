#pragma once
// Every place where the network code asks the game's core itself rather
// than the engine: node definitions by name, the accounts of the
// authentication handler, the respawn hooks and the spawn point setting.
// They are gathered here, and no other file of engine/net includes a
// builtin/ header, so that the way the engine reaches the game can change
// in this one file.

#include <optional>
#include <string>

#include "platform/item_def.h"
#include "platform/object.h"
#include "platform/types.h"

namespace engine {
class Engine;
}  // namespace engine

namespace engine::net::game_access {

// The definition of the node named `name` (the unknown node's for a name
// with none).
const tolvane::ItemDef& node_def(Engine& engine, const std::string& name);

// The stored password hash of the account `name`; none when there is no
// such account (or no authentication handler to ask).
std::optional<std::string> stored_password_hash(Engine& engine, const std::string& name);
// Whether accounts can be made (the handler has a way to create them).
bool can_create_accounts(Engine& engine);
// Makes the account `name` with a password hash ("" for none).
void create_account(Engine& engine, const std::string& name, const std::string& password_hash);

// Runs the respawn hooks for a player; true when one of them placed it.
bool run_respawn_hooks(Engine& engine, const tolvane::ObjectRef& player);
// The setting "static_spawnpoint", when it is set to a position.
std::optional<tolvane::Pos> static_spawnpoint(Engine& engine);

}  // namespace engine::net::game_access

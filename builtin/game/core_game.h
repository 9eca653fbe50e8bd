#pragma once
// The game's side of the boundary: the core answers the engine's events
// (platform/game.h) by walking its hook lists and calling the definitions'
// callbacks, falling back to the replaceable core operations.
//
//     auto game = tolvane::make_core_game(host, raw_items);   // the server wires it to the engine
//     tolvane::Core& core = tolvane::core_of(*game);          // tests reach the core this way

#include <memory>

#include "platform/game.h"
#include "platform/host.h"

namespace tolvane {

class Core;

std::unique_ptr<Game> make_core_game(Host& host, RawItemRegistry& raw);
// The core behind a game made by make_core_game.
Core& core_of(Game& game);

}  // namespace tolvane

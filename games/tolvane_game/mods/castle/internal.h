#pragma once
// What the castle package's modules share: the stone materials and the
// colours their families are made of, box helpers and the container logs.
// Each module registers one family (its file), in the order package.cpp gives.

#include <string>
#include <vector>

#include "builtin/game/core.h"
#include "builtin/game/node_desc.h"
#include "platform/item_def.h"

namespace tolvane::castle {

// A stone that slits, murder holes and pillars are made of.
struct Material {
    std::string name;          // "stonewall", the {m} of node names
    std::string description;   // "Stonewall", the {Desc} of descriptions
    std::string texture;       // "castle_stonewall.png"
    std::string craft;         // "castle:stonewall", the ingredient
};
const std::vector<Material>& materials();

// A wool colour of the tapestries.
struct Colour {
    std::string name;          // "dark_grey"
    std::string description;   // "Dark Grey"
};
const std::vector<Colour>& colours();

// A fixed node box of the boxes given, each (x1, y1, z1, x2, y2, z2).
NodeBox fixed(std::vector<Box> boxes);
// The same, in sixteenths of a node.
NodeBox fixed16(std::vector<Box> boxes);

// The action log lines of a container called `thing` ("workbench"):
// "{player} moves stuff in/to/takes stuff from {thing} at {pos}".
OnInvMove log_move(Core& core, const std::string& thing);
OnInvPut log_put(Core& core, const std::string& thing);
OnInvPut log_take(Core& core, const std::string& thing);

// A shaped recipe; rows of cells, "" an empty cell.
void shaped(Core& core, const std::string& output, std::vector<std::vector<std::string>> rows);
void shapeless(Core& core, const std::string& output, std::vector<std::string> items,
               std::vector<std::pair<std::string, std::string>> replacements = {});

// The modules, in their load order, then the package's own blocks.
void register_pillars(Core& core);
void register_arrowslits(Core& core);
void register_tapestries(Core& core);
void register_jailbars(Core& core);
void register_town_items(Core& core);
void register_shields(Core& core);
void register_murder_holes(Core& core);
void register_orbs(Core& core);
void register_rope(Core& core);
void register_castle_blocks(Core& core);
// Loaded only where the server turns it on (package.cpp).
void register_crossbow(Core& core);

// The jail bar's reshaping, for tests and for the bar's construction hook.
void update_jailbars(Core& core, Pos pos);

}  // namespace tolvane::castle

#pragma once
// The base package's map generation: the aliases of the generator's node
// roles, the ores, biomes and decorations, and the rare nyan cats deep
// underground. register_mapgen is called once while the package loads; the
// other functions are public so that a package whose world uses the
// "singlenode" kind can register the same content itself.

#include <cstdint>

#include "builtin/game/core.h"

namespace tolvane::default_mapgen {

void register_ores(Core& core);                // the 19 ores, in order
void register_biomes(Core& core);              // clears the biomes, then the 24 biomes
void register_mgv6_decorations(Core& core);    // clears the decorations, then the "v6" set
void register_decorations(Core& core);         // clears the decorations, then the biome set
// One head node and `length` rainbow nodes behind it (facing 0 +z, 1 +x,
// 2 -z, 3 -x; any other facing is 0).
void make_nyancat(Host& host, Pos pos, int facedir, int length);
// The on-generated hook: a few tries per chunk between -31000 and -32.
void generate_nyancats(Host& host, Pos minp, Pos maxp, std::uint64_t seed);

// The aliases, then the registrations the world's generator kind calls for.
void register_mapgen(Core& core);

}  // namespace tolvane::default_mapgen

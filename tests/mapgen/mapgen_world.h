#pragma once
// Helpers for the map generator's tests: a small package of plain nodes
// behind the generator's aliases, and reading whole chunks by node name.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <utility>
#include <string>
#include <vector>

#include "engine/mapgen/mapgen.h"
#include "tests/support/world_fixture.h"

namespace test {

// "gen:stone", "gen:dirt", "gen:grass", "gen:sand", "gen:water", "gen:river_water",
// "gen:trunk", "gen:leaves" ..., with the mapgen_* aliases pointing at them.
// `extra` runs after the nodes are registered (biomes, decorations).
tolvane::PackageInfo mapgen_test_package(std::function<void(tolvane::Core&)> extra = {});

// A record of fields, and a list of names, as the registrations take them.
tolvane::Value table(std::initializer_list<std::pair<const char*, tolvane::Value>> fields);
tolvane::Value names(std::initializer_list<const char*> list);

// A schematic (text form) of a tree: a trunk of three nodes of "gen:trunk"
// (forced) under a 5 x 2 x 5 crown of "gen:leaves", nothing left to chance.
extern const char* const kTestTree;

// The names of every node of a chunk, generating it when needed, x fastest,
// then y, then z.
std::vector<std::string> chunk_names(WorldFixture& w, engine::ChunkPos c);
// A hash of the names of every node of a chunk.
std::uint64_t chunk_hash(WorldFixture& w, engine::ChunkPos c);

}  // namespace test

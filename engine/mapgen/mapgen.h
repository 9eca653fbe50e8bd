#pragma once
// Map generators fill a fresh block. Two simple kinds exist until the full
// terrain generator arrives:
//   "flat"  - ground of the node behind the alias "mapgen_stone" (falling back
//             to "default:stone") at y <= -1, air from y = 0 up;
//   "empty" - air everywhere (the tests' default).

#include <cstdint>
#include <memory>
#include <string>

#include "engine/item_registry.h"
#include "engine/map/map_block.h"

namespace engine {

class Mapgen {
public:
    virtual ~Mapgen() = default;
    virtual const char* kind() const = 0;
    // Fills the nodes of `block` (which starts as all air).
    virtual void generate(MapBlock& block) = 0;
    // Whether generation hooks (on_generated) run for its blocks.
    virtual bool runs_hooks() const { return true; }
};

// The generator of that kind; nothing for an unknown kind.
std::unique_ptr<Mapgen> make_mapgen(const std::string& kind, ItemRegistry& ids, std::uint64_t seed);

}  // namespace engine

#pragma once
// The map generator's registrations (biomes, ores, decorations) and its
// parameters. The engine keeps each definition under an identifier of its
// own; which generators place them is docs/world-format.md's concern.

#include <optional>
#include <string>

#include "platform/value.h"

namespace tolvane {

class MapgenService {
public:
    // Each keeps the definition (a table) and answers the engine's identifier
    // for it; nothing when refused (not a table), with the reason logged.
    virtual std::optional<std::string> register_biome(const Value& def) = 0;
    virtual std::optional<std::string> register_ore(const Value& def) = 0;
    virtual std::optional<std::string> register_decoration(const Value& def) = 0;
    virtual void clear_registered_biomes() = 0;        // forgets every biome registered so far
    virtual void clear_registered_ores() = 0;          // forgets every ore
    virtual void clear_registered_decorations() = 0;   // forgets every decoration
    // {mgname = kind, seed, water_level, chunksize, flags} of this world.
    virtual Value get_mapgen_params() const = 0;

protected:
    ~MapgenService() = default;
};

}  // namespace tolvane

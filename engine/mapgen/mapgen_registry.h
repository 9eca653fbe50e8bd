#pragma once
// The map generator's registrations: biomes, ores and decorations as the game
// registered them, each under an identifier of this registry's, in
// registration order. Generators that place them read them from here; the
// "flat" and "empty" kinds place none (docs/world-format.md).

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/value.h"

namespace engine {

class MapgenRegistry {
public:
    enum class Kind { biome, ore, decoration };

    // Keeps a definition and answers its identifier; nothing when the
    // definition is not a table.
    std::optional<std::string> add(Kind kind, const tolvane::Value& def);
    void clear(Kind kind);
    // The definitions of a kind, oldest first, with their identifiers.
    const std::vector<std::pair<std::string, tolvane::Value>>& definitions(Kind kind) const;

private:
    std::vector<std::pair<std::string, tolvane::Value>>& list(Kind kind);
    std::vector<std::pair<std::string, tolvane::Value>> biomes_, ores_, decorations_;
    std::uint64_t next_id_ = 0;   // identifiers stay unique across clears
};

const char* to_string(MapgenRegistry::Kind kind);

}  // namespace engine

#pragma once
// The map generator's registrations: biomes, ores and decorations as the game
// registered them, each under an identifier of this registry's, in
// registration order. Generators that place them read them from here; the
// "flat", "empty" and "singlenode" kinds place none, "v6" places no biomes
// (docs/world-format.md).

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/mapgen/schematic.h"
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
    // Changes with every registration and clear, so generators know when to
    // read the definitions again.
    std::uint64_t revision() const { return revision_; }

    // Schematics read by decorations, by the file name their records give.
    void add_schematic(const std::string& file, std::shared_ptr<const Schematic> schematic) {
        schematics_[file] = std::move(schematic);
        ++revision_;
    }
    std::shared_ptr<const Schematic> schematic(const std::string& file) const {
        auto it = schematics_.find(file);
        return it == schematics_.end() ? nullptr : it->second;
    }

private:
    std::vector<std::pair<std::string, tolvane::Value>>& list(Kind kind);
    std::vector<std::pair<std::string, tolvane::Value>> biomes_, ores_, decorations_;
    std::uint64_t next_id_ = 0;   // identifiers stay unique across clears
    std::uint64_t revision_ = 0;
    std::map<std::string, std::shared_ptr<const Schematic>> schematics_;
};

const char* to_string(MapgenRegistry::Kind kind);

}  // namespace engine

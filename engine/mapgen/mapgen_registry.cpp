/*
 * Stores each kind of definition in its own list, in order of arrival. An accepted add and a clear
 * both raise the revision, which readers can compare with the one they last saw.
 */
#include "engine/mapgen/mapgen_registry.h"

namespace engine {

const char* to_string(MapgenRegistry::Kind kind) {
    switch (kind) {
        case MapgenRegistry::Kind::biome: return "biome";
        case MapgenRegistry::Kind::ore: return "ore";
        case MapgenRegistry::Kind::decoration: return "decoration";
    }
    return "definition";
}

std::vector<std::pair<std::string, tolvane::Value>>& MapgenRegistry::list(Kind kind) {
    switch (kind) {
        case Kind::biome: return biomes_;
        case Kind::ore: return ores_;
        case Kind::decoration: break;
    }
    return decorations_;
}

const std::vector<std::pair<std::string, tolvane::Value>>& MapgenRegistry::definitions(Kind kind) const {
    // list() only picks a member, so casting const away changes nothing here, and callers get the
    // list back as const.
    return const_cast<MapgenRegistry*>(this)->list(kind);
}

std::optional<std::string> MapgenRegistry::add(Kind kind, const tolvane::Value& def) {
    // A refused definition uses up no identifier and leaves the revision as it was.
    if (!def.is_table()) return std::nullopt;
    std::string id = std::to_string(++next_id_);
    list(kind).emplace_back(id, def);
    ++revision_;
    return id;
}

void MapgenRegistry::clear(Kind kind) {
    list(kind).clear();
    ++revision_;
}

}  // namespace engine

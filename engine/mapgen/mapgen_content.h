#pragma once
// What the generators place, resolved once from the game's registrations:
// the node roles behind the "mapgen_*" aliases and the biomes, ores and
// decorations of the MapgenRegistry with every name turned into a content
// id. The result is read-only, so worker threads may share it.
//
// A record naming a node or biome that does not exist is logged once, with
// the record, and left out; records missing a required key never get this
// far (MapgenRegistry refuses them at registration).

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/item_registry.h"
#include "engine/mapgen/mapgen_registry.h"
#include "engine/mapgen/noise.h"
#include "engine/mapgen/schematic.h"

namespace engine {

// The generators' fixed node roles, each behind its alias.
enum class NodeRole {
    stone, dirt, dirt_with_grass, sand, water_source, river_water_source, lava_source, gravel, desert_stone,
    desert_sand, dirt_with_snow, snowblock, snow, ice, sandstone, tree, leaves, apple, jungletree, jungleleaves,
    junglegrass, pine_tree, pine_needles, cobble, stair_cobble, mossycobble, sandstonebrick, stair_sandstonebrick,
    count
};
// Its alias, e.g. "mapgen_stone".
const char* alias_of(NodeRole role);

struct OreDef {
    enum class Type { scatter, blob } type = Type::scatter;
    content_t ore = CONTENT_AIR;
    std::vector<content_t> wherein;
    int scarcity = 1, num_ores = 1, size = 1;
    int y_min = -31000, y_max = 31000;
    float threshold = 0;
    std::optional<NoiseParams> noise;
};

struct BiomeDef {
    std::string name;
    // CONTENT_IGNORE where the record sets none.
    content_t dust = CONTENT_IGNORE, top = CONTENT_IGNORE, filler = CONTENT_IGNORE, stone = CONTENT_IGNORE;
    content_t water_top = CONTENT_IGNORE, water = CONTENT_IGNORE, river_water = CONTENT_IGNORE;
    int depth_top = 0, depth_filler = 0, depth_water_top = 0;
    int y_min = -31000, y_max = 31000;
    float heat = 50, humidity = 50;
};

struct DecorationDef {
    enum class Type { simple, schematic } type = Type::simple;
    std::vector<content_t> place_on;
    int sidelen = 8;
    float fill_ratio = 0;
    std::optional<NoiseParams> noise;
    std::vector<int> biomes;   // indices into MapgenContent::biomes; empty: every biome
    int y_min = -31000, y_max = 31000;
    // simple
    std::vector<content_t> decoration;   // one is drawn per placement
    int height = 1, height_max = 0;
    std::vector<content_t> spawn_by;
    int num_spawn_by = -1;
    // schematic
    std::shared_ptr<const Schematic> schematic;
    std::vector<content_t> schematic_ids;   // content per schematic key; CONTENT_IGNORE: keep
    bool center_x = false, center_y = false, center_z = false;
    bool random_rotation = false;
    int rotation = 0;   // quarter turns when not random
};

struct MapgenContent {
    std::array<content_t, static_cast<std::size_t>(NodeRole::count)> roles{};
    std::vector<OreDef> ores;
    std::vector<BiomeDef> biomes;
    std::vector<DecorationDef> decorations;
    int water_level = 1;
    // Per content id, what the generator asks of a node: whether dust may
    // settle on it (walkable, not a liquid) and whether it is a liquid.
    std::vector<std::uint8_t> holds_dust, liquid;

    content_t role(NodeRole r) const { return roles[static_cast<std::size_t>(r)]; }
    bool is_liquid(content_t c) const { return c < liquid.size() && liquid[c]; }
    bool takes_dust(content_t c) const { return c < holds_dust.size() && holds_dust[c]; }
};

// Builds the content from the registry. Node names follow aliases; a role
// whose alias is missing falls back to the next sensible one (a stair to
// cobble, river water to water, ...), ultimately to air. `log` receives one
// line per record that is left out.
std::shared_ptr<const MapgenContent> compile_mapgen_content(const MapgenRegistry& registry, ItemRegistry& ids,
                                                            int water_level,
                                                            const std::function<void(const std::string&)>& log);

// The first required key a record lacks, or nothing when it is complete.
std::optional<std::string> missing_mapgen_key(MapgenRegistry::Kind kind, const tolvane::Value& def);

}  // namespace engine

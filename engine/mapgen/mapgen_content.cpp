/*
 * Turns the game's registered biomes, ores and decorations, and the generators' fixed node roles,
 * into one structure of content ids. compile_mapgen_content works in a fixed order: roles, biomes,
 * ores, decorations, then the per-id liquid and dust tables. Decorations refer to biomes by
 * position in the finished list, and the tables need the final number of ids, so neither step can
 * move up. The Compiler helper looks up names and logs the records it refuses. missing_mapgen_key
 * is a separate check on a raw record and needs no registry.
 */
#include "engine/mapgen/mapgen_content.h"

#include <algorithm>
#include <sstream>

#include "platform/serialize.h"

namespace engine {

namespace {

// Indexed by NodeRole, so the order here must be that of the enum. The assertion below compares
// only the lengths; two swapped entries would still compile and give both roles the wrong node.
constexpr const char* kAliases[] = {
    "mapgen_stone", "mapgen_dirt", "mapgen_dirt_with_grass", "mapgen_sand", "mapgen_water_source",
    "mapgen_river_water_source", "mapgen_lava_source", "mapgen_gravel", "mapgen_desert_stone",
    "mapgen_desert_sand", "mapgen_dirt_with_snow", "mapgen_snowblock", "mapgen_snow", "mapgen_ice",
    "mapgen_sandstone", "mapgen_tree", "mapgen_leaves", "mapgen_apple", "mapgen_jungletree",
    "mapgen_jungleleaves", "mapgen_junglegrass", "mapgen_pine_tree", "mapgen_pine_needles", "mapgen_cobble",
    "mapgen_stair_cobble", "mapgen_mossycobble", "mapgen_sandstonebrick", "mapgen_stair_sandstonebrick"};
static_assert(std::size(kAliases) == static_cast<std::size_t>(NodeRole::count));

// Where a role has no node, the generator uses another one.
NodeRole fallback_of(NodeRole r) {
    // Each answer is one step, and the caller repeats it: stair_sandstonebrick goes to
    // sandstonebrick, then sandstone, then stone, then count. The steps must not form a circle, or
    // the loop in compile_mapgen_content would not end when none of the nodes exist.
    switch (r) {
        case NodeRole::stair_cobble: return NodeRole::cobble;
        case NodeRole::stair_sandstonebrick: return NodeRole::sandstonebrick;
        case NodeRole::sandstonebrick: return NodeRole::sandstone;
        case NodeRole::mossycobble: return NodeRole::cobble;
        case NodeRole::river_water_source: return NodeRole::water_source;
        case NodeRole::dirt_with_grass: return NodeRole::dirt;
        case NodeRole::dirt_with_snow: return NodeRole::dirt_with_grass;
        case NodeRole::desert_sand: return NodeRole::sand;
        case NodeRole::desert_stone: return NodeRole::stone;
        case NodeRole::sandstone: return NodeRole::stone;
        case NodeRole::cobble: return NodeRole::stone;
        case NodeRole::gravel: return NodeRole::sand;
        case NodeRole::jungletree: return NodeRole::tree;
        case NodeRole::jungleleaves: return NodeRole::leaves;
        case NodeRole::pine_tree: return NodeRole::tree;
        case NodeRole::pine_needles: return NodeRole::leaves;
        // NodeRole::count means there is nothing left to try. Stone, dirt, sand, water_source and
        // the other roles without a case above end here.
        default: return NodeRole::count;
    }
}

// The record as it appears in a log line. The leading "return " of the serialized form is seven
// characters, hence substr(7), and the text is cut after 400 bytes so that one large record cannot
// fill the log.
std::string record_text(const tolvane::Value& def) {
    std::string text = tolvane::serialize(def);
    if (text.rfind("return ", 0) == 0) text = text.substr(7);
    if (text.size() > 400) text = text.substr(0, 400) + "...";
    return text;
}

// Names given as one string or a list of strings.
std::vector<std::string> name_list(const tolvane::Value& v) {
    // Anything else, such as a missing key, gives an empty list, and list items that are not
    // strings are passed over. Callers must decide for themselves what an empty list means.
    std::vector<std::string> out;
    if (v.is_string()) {
        out.push_back(v.as_string());
    } else if (v.is_table()) {
        for (const auto& item : v.as_table()->list)
            if (item.is_string()) out.push_back(item.as_string());
    }
    return out;
}

// Splits at commas and trims blanks and tabs, so "place_center_x, ,place_center_z " gives two
// flags. A piece made of blanks alone has no first character to find and is dropped.
std::vector<std::string> flag_list(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    std::string f;
    while (std::getline(in, f, ',')) {
        const auto b = f.find_first_not_of(" \t"), e = f.find_last_not_of(" \t");
        if (b != std::string::npos) out.push_back(f.substr(b, e - b + 1));
    }
    return out;
}

// The cast drops the fraction toward zero, so 2.9 becomes 2 and -2.9 becomes -2.
int number(const tolvane::Value& def, const char* key, int fallback) {
    return static_cast<int>(def[key].as_number(fallback));
}

// Holds references to the registry and the log function, so both must outlive it. Its lookups
// report failure through their result; the caller then has to drop the record itself, since skip
// only logs.
class Compiler {
public:
    Compiler(ItemRegistry& ids, const std::function<void(const std::string&)>& log) : ids_(ids), log_(log) {}

    // The node's id, or nothing when no node of that name exists.
    std::optional<content_t> node(const std::string& name) {
        // Aliases are resolved first, so a record may use either name. Air is answered before the
        // item lookup and needs no registered item. An item that exists but is not a node counts
        // as unknown.
        const std::string real = ids_.resolve_alias(name);
        if (real == "air") return CONTENT_AIR;
        const tolvane::ItemDef* def = ids_.find_item(real);
        if (!def || def->type != tolvane::ItemType::node) return std::nullopt;
        return ids_.id_of(def->name);
    }

    // Every name must be a node; otherwise the record is left out.
    bool nodes(const std::vector<std::string>& names, std::vector<content_t>& out, const char* what,
               const tolvane::Value& def, const char* key) {
        // Stops at the first unknown name, so a record gets a single log line. Ids found before it
        // stay in out, which does not matter as callers then drop the record. An empty list
        // succeeds.
        for (const auto& n : names) {
            auto id = node(n);
            if (!id) {
                skip(what, def, "its " + std::string(key) + " names the unknown node \"" + n + "\"");
                return false;
            }
            out.push_back(*id);
        }
        return true;
    }

    bool optional_node(const tolvane::Value& def, const char* key, content_t& out, const char* what) {
        // A missing key is no error: out keeps its value, which for a biome is the CONTENT_IGNORE
        // set in BiomeDef.
        if (def[key].is_nil()) return true;
        auto id = node(def[key].as_string());
        if (!id) {
            skip(what, def, "its " + std::string(key) + " names the unknown node \"" + def[key].as_string() + "\"");
            return false;
        }
        out = *id;
        return true;
    }

    void skip(const char* what, const tolvane::Value& def, const std::string& why) {
        log_(std::string("map generator: the ") + what + " " + record_text(def) + " is left out: " + why);
    }

private:
    ItemRegistry& ids_;
    const std::function<void(const std::string&)>& log_;
};

}  // namespace

// role must be below NodeRole::count, which would index one past the table.
const char* alias_of(NodeRole role) { return kAliases[static_cast<std::size_t>(role)]; }

std::optional<std::string> missing_mapgen_key(MapgenRegistry::Kind kind, const tolvane::Value& def) {
    // Keys are tested in the order listed, and the first that is nil is returned. Only presence is
    // tested; whether names and types are valid is left to compile_mapgen_content.
    auto lacks = [&](const char* key) { return def[key].is_nil(); };
    switch (kind) {
        case MapgenRegistry::Kind::ore: {
            for (const char* key : {"ore", "wherein", "clust_scarcity", "clust_size"})
                if (lacks(key)) return key;
            // A record without ore_type counts as scatter, the same default as in
            // compile_mapgen_content. Only scatter needs clust_num_ores, so a blob record without
            // it is complete.
            const std::string type = def["ore_type"].is_nil() ? "scatter" : def["ore_type"].as_string();
            if (type == "scatter" && lacks("clust_num_ores")) return "clust_num_ores";
            break;
        }
        case MapgenRegistry::Kind::biome:
            for (const char* key : {"name", "heat_point", "humidity_point"})
                if (lacks(key)) return key;
            break;
        case MapgenRegistry::Kind::decoration: {
            for (const char* key : {"deco_type", "place_on"})
                if (lacks(key)) return key;
            // Either key is enough; when both are missing, only fill_ratio is named.
            if (lacks("fill_ratio") && lacks("noise_params")) return "fill_ratio";
            if (def["deco_type"].as_string() == "schematic" && lacks("schematic")) return "schematic";
            // Any deco_type other than "schematic" is held to need decoration, even an unknown
            // one, which compile_mapgen_content refuses later.
            if (def["deco_type"].as_string() != "schematic" && lacks("decoration")) return "decoration";
            break;
        }
    }
    return std::nullopt;
}

std::shared_ptr<const MapgenContent> compile_mapgen_content(const MapgenRegistry& registry, ItemRegistry& ids,
                                                            int water_level,
                                                            const std::function<void(const std::string&)>& log) {
    auto content = std::make_shared<MapgenContent>();
    content->water_level = water_level;
    Compiler c(ids, log);

    // Each role starts with its own alias and walks the fallbacks until one resolves. With only
    // mapgen_stone defined, stair_cobble tries itself, then cobble, then stone, and takes the
    // stone id. The loop must stop at count before alias_of is called with it. The id is stored
    // under r, not under the role where the walk ended.
    for (std::size_t r = 0; r < static_cast<std::size_t>(NodeRole::count); ++r) {
        NodeRole role = static_cast<NodeRole>(r);
        std::optional<content_t> id;
        while (!id && role != NodeRole::count) {
            id = c.node(alias_of(role));
            if (!id) role = fallback_of(role);
        }
        content->roles[r] = id.value_or(CONTENT_AIR);
    }

    // Biomes come before decorations, which store indices into this list. A biome dropped here
    // leaves no gap, but decorations that name it are then dropped as well.
    for (const auto& [key, def] : registry.definitions(MapgenRegistry::Kind::biome)) {
        BiomeDef b;
        b.name = def["name"].as_string();
        // The || chain stops at the first key that fails, so a biome with several unknown nodes is
        // logged once.
        if (!c.optional_node(def, "node_dust", b.dust, "biome") || !c.optional_node(def, "node_top", b.top, "biome") ||
            !c.optional_node(def, "node_filler", b.filler, "biome") ||
            !c.optional_node(def, "node_stone", b.stone, "biome") ||
            !c.optional_node(def, "node_water_top", b.water_top, "biome") ||
            !c.optional_node(def, "node_water", b.water, "biome") ||
            !c.optional_node(def, "node_river_water", b.river_water, "biome"))
            continue;
        b.depth_top = number(def, "depth_top", 0);
        b.depth_filler = number(def, "depth_filler", 0);
        b.depth_water_top = number(def, "depth_water_top", 0);
        b.y_min = number(def, "y_min", -31000);
        b.y_max = number(def, "y_max", 31000);
        b.heat = static_cast<float>(def["heat_point"].as_number(50));
        b.humidity = static_cast<float>(def["humidity_point"].as_number(50));
        content->biomes.push_back(std::move(b));
    }

    for (const auto& [key, def] : registry.definitions(MapgenRegistry::Kind::ore)) {
        OreDef o;
        const std::string type = def["ore_type"].is_nil() ? "scatter" : def["ore_type"].as_string();
        if (type == "scatter") o.type = OreDef::Type::scatter;
        else if (type == "blob") o.type = OreDef::Type::blob;
        else {
            c.skip("ore", def, "the ore_type \"" + type + "\" is not one of \"scatter\" and \"blob\"");
            continue;
        }
        // Every name under ore is checked, but only the first is used. A record whose ore list
        // turns out empty is dropped without a log line.
        std::vector<content_t> ore;
        if (!c.nodes(name_list(def["ore"]), ore, "ore", def, "ore") ||
            !c.nodes(name_list(def["wherein"]), o.wherein, "ore", def, "wherein"))
            continue;
        if (ore.empty()) continue;
        o.ore = ore.front();
        // Scarcity and count are raised to at least 1, so a 0 or a negative number cannot reach
        // the generators; the size is held between 1 and 32.
        o.scarcity = std::max(1, number(def, "clust_scarcity", 1));
        o.num_ores = std::max(1, number(def, "clust_num_ores", 1));
        o.size = std::clamp(number(def, "clust_size", 1), 1, 32);
        o.y_min = number(def, "y_min", -31000);
        o.y_max = number(def, "y_max", 31000);
        // Both spellings are accepted; the older one has two "h".
        o.threshold = static_cast<float>(def["noise_threshhold"].as_number(def["noise_threshold"].as_number(0)));
        if (!def["noise_params"].is_nil()) o.noise = noise_params_from(def["noise_params"]);
        content->ores.push_back(std::move(o));
    }

    for (const auto& [key, def] : registry.definitions(MapgenRegistry::Kind::decoration)) {
        DecorationDef d;
        const std::string type = def["deco_type"].as_string();
        if (type == "simple") d.type = DecorationDef::Type::simple;
        else if (type == "schematic") d.type = DecorationDef::Type::schematic;
        else {
            c.skip("decoration", def, "the deco_type \"" + type + "\" is not one of \"simple\" and \"schematic\"");
            continue;
        }
        if (!c.nodes(name_list(def["place_on"]), d.place_on, "decoration", def, "place_on")) continue;
        d.sidelen = std::clamp(number(def, "sidelen", 8), 1, 80);
        d.fill_ratio = static_cast<float>(def["fill_ratio"].as_number(0));
        if (!def["noise_params"].is_nil()) d.noise = noise_params_from(def["noise_params"]);
        // The break below leaves just the inner loop, so ok carries the failure to the outer one.
        // The schematic branch uses it the same way.
        bool ok = true;
        // Names become positions in content->biomes: the third biome kept is 2. If two biomes
        // share a name, the earlier one is found. With no names the list stays empty, which stands
        // for every biome.
        for (const auto& name : name_list(def["biomes"])) {
            auto it = std::find_if(content->biomes.begin(), content->biomes.end(),
                                   [&](const BiomeDef& b) { return b.name == name; });
            if (it == content->biomes.end()) {
                c.skip("decoration", def, "its biomes name the unknown biome \"" + name + "\"");
                ok = false;
                break;
            }
            d.biomes.push_back(static_cast<int>(it - content->biomes.begin()));
        }
        if (!ok) continue;
        d.y_min = number(def, "y_min", -31000);
        d.y_max = number(def, "y_max", 31000);
        if (d.type == DecorationDef::Type::simple) {
            if (!c.nodes(name_list(def["decoration"]), d.decoration, "decoration", def, "decoration")) continue;
            // Nothing could be drawn from an empty list, so the record is dropped, without a log
            // line.
            if (d.decoration.empty()) continue;
            d.height = std::clamp(number(def, "height", 1), 1, 32);
            d.height_max = std::clamp(number(def, "height_max", 0), 0, 32);
            if (!c.nodes(name_list(def["spawn_by"]), d.spawn_by, "decoration", def, "spawn_by")) continue;
            d.num_spawn_by = number(def, "num_spawn_by", -1);
        } else {
            // The schematic is shared with the registry, not copied. It is looked up by the exact
            // text the record gives, so it must have been added to the registry before this runs.
            d.schematic = registry.schematic(def["schematic"].as_string());
            if (!d.schematic) {
                c.skip("decoration", def, "its schematic was not loaded");
                continue;
            }
            // schematic_ids runs parallel to the schematic's keys, so a key without a node must
            // still add an entry, and CONTENT_IGNORE fills that place. Leaving it out would shift
            // the ids of the keys after it.
            for (const auto& k : d.schematic->keys) {
                if (k.node.empty()) {
                    d.schematic_ids.push_back(CONTENT_IGNORE);
                    continue;
                }
                auto id = c.node(k.node);
                if (!id) {
                    c.skip("decoration", def, "its schematic holds the unknown node \"" + k.node + "\"");
                    ok = false;
                    break;
                }
                d.schematic_ids.push_back(*id);
            }
            if (!ok) continue;
            // Flags other than these three are ignored without a message.
            for (const auto& f : flag_list(def["flags"].as_string())) {
                if (f == "place_center_x") d.center_x = true;
                if (f == "place_center_y") d.center_y = true;
                if (f == "place_center_z") d.center_z = true;
            }
            // Stored as quarter turns, so "270" gives 3. Any other text leaves rotation at 0.
            const std::string rot = def["rotation"].as_string();
            if (rot == "random") d.random_rotation = true;
            else if (rot == "90") d.rotation = 1;
            else if (rot == "180") d.rotation = 2;
            else if (rot == "270") d.rotation = 3;
        }
        content->decorations.push_back(std::move(d));
    }
    // Last: the lookups above may have handed out ids.
    const std::size_t ids_now = ids.id_count();
    // Sized to the ids known now. An id handed out later lies past the end, and is_liquid and
    // takes_dust answer false for it.
    content->holds_dust.assign(ids_now, 0);
    content->liquid.assign(ids_now, 0);
    for (std::size_t id = 0; id < ids_now; ++id) {
        const tolvane::ItemDef* def = ids.node_def(static_cast<content_t>(id));
        // An id without a node definition keeps 0 in both tables.
        if (!def) continue;
        const bool liquid = def->liquidtype != tolvane::LiquidType::none;
        content->liquid[id] = liquid;
        content->holds_dust[id] = def->walkable && !liquid;
    }
    return content;
}

}  // namespace engine

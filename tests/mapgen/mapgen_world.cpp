/*
 * Gives generator tests a world with known contents and a way to compare what was generated. The
 * package's load callback registers its nodes, then the aliases, then whatever the test adds. The
 * table builders shape the arguments for those additions. Chunks are read back as node names, and
 * the hash is built on that same list, so results compare by name and position, not by numeric
 * content id.
 */
#include "tests/mapgen/mapgen_world.h"

namespace test {

tolvane::PackageInfo mapgen_test_package(std::function<void(tolvane::Core&)> extra) {
    tolvane::PackageInfo p;
    p.name = "gen";
    // Captures the callable by copy, because load runs after this function has returned.
    p.load = [extra](tolvane::Core& core) {
        auto node = [&](const std::string& name, bool walkable = true) {
            tolvane::ItemDef d;
            d.walkable = walkable;
            // Of the nodes here only the two waters take this path.
            if (!walkable) d.buildable_to = true;
            core.register_node("gen:" + name, d);
        };
        for (const char* n : {"stone", "dirt", "grass", "sand", "gravel", "desert_sand", "desert_stone", "snow_dirt",
                              "trunk", "leaves", "cobble", "mossy", "top_a", "top_b", "ore", "post"})
            node(n);
        node("water", false);
        node("river_water", false);
        const std::pair<const char*, const char*> aliases[] = {
            {"mapgen_stone", "gen:stone"},       {"mapgen_dirt", "gen:dirt"},
            {"mapgen_dirt_with_grass", "gen:grass"}, {"mapgen_sand", "gen:sand"},
            {"mapgen_gravel", "gen:gravel"},     {"mapgen_water_source", "gen:water"},
            {"mapgen_river_water_source", "gen:river_water"}, {"mapgen_desert_sand", "gen:desert_sand"},
            {"mapgen_desert_stone", "gen:desert_stone"}, {"mapgen_dirt_with_snow", "gen:snow_dirt"},
            {"mapgen_tree", "gen:trunk"},        {"mapgen_leaves", "gen:leaves"},
            {"mapgen_cobble", "gen:cobble"},     {"mapgen_mossycobble", "gen:mossy"},
        };
        for (const auto& [a, n] : aliases) core.register_alias(a, n);
        if (extra) extra(core);
    };
    return p;
}

tolvane::Value table(std::initializer_list<std::pair<const char*, tolvane::Value>> fields) {
    auto t = tolvane::make_table();
    for (const auto& [k, v] : fields) t->set(k, v);
    return t;
}

tolvane::Value names(std::initializer_list<const char*> list) {
    auto t = tolvane::make_table();
    for (const char* n : list) t->list.emplace_back(n);
    return t;
}

// T stands at the centre of layers 0 to 3, so the trunk's top node sits inside the lower leaf
// layer.
const char* const kTestTree = R"(size 5 5 5
key . -
key T gen:trunk 255 force
key L gen:leaves
layer 0
.....
.....
..T..
.....
.....
layer 1
.....
.....
..T..
.....
.....
layer 2
.....
.....
..T..
.....
.....
layer 3
LLLLL
LLLLL
LLTLL
LLLLL
LLLLL
layer 4
LLLLL
LLLLL
LLLLL
LLLLL
LLLLL
)";

std::vector<std::string> chunk_names(WorldFixture& w, engine::ChunkPos c) {
    const engine::NodePos minp = engine::chunk_minp(c);
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(engine::CHUNK_SIZE) * engine::CHUNK_SIZE * engine::CHUNK_SIZE);
    engine::Map& map = w.engine().map();
    for (int z = 0; z < engine::CHUNK_SIZE; ++z)
        for (int y = 0; y < engine::CHUNK_SIZE; ++y)
            for (int x = 0; x < engine::CHUNK_SIZE; ++x) {
                auto n = map.get_node({minp.x + x, minp.y + y, minp.z + z});
                // A position without a node still takes its place, so offset (x, y, z) is always
                // at index (z * CHUNK_SIZE + y) * CHUNK_SIZE + x.
                out.push_back(n ? w.engine().items().name_of(n->content) : "ignore");
            }
    return out;
}

std::uint64_t chunk_hash(WorldFixture& w, engine::ChunkPos c) {
    // FNV-1a over 64 bits; the unsigned char below keeps bytes above 127 from being sign-extended.
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const auto& name : chunk_names(w, c)) {
        for (unsigned char ch : name) h = (h ^ ch) * 0x100000001b3ull;
        // Ends each name with a byte that the ASCII names here cannot contain, so "ab", "c" and
        // "a", "bc" give different input.
        h = (h ^ 0xff) * 0x100000001b3ull;
    }
    return h;
}

}  // namespace test

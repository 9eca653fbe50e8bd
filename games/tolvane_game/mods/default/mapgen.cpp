/*
 * Sets up world generation from constant tables and places nyan cats in freshly generated chunks.
 * register_mapgen is the entry point: it registers the aliases first, ends there for "singlenode",
 * and otherwise adds the ores and then either the v6 decorations or the biomes followed by the
 * decorations that name them. Small builders turn rows and arguments into the key and value tables
 * that core takes, and a refused registration becomes a RegistrationError instead of passing
 * silently. The last step hooks generate_nyancats to chunk generation, where it draws from a
 * generator seeded by the chunk, so equal seeds and bounds give equal cats.
 */
#include "games/tolvane_game/mods/default/mapgen.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/errors.h"
#include "platform/pseudo_random.h"

namespace tolvane::default_mapgen {

namespace {

// Fills the table's array part in the order given; the place_on, biomes and wherein values of the
// blob ores and decorations are made this way.
Value list(std::vector<std::string> names) {
    auto t = make_table();
    for (auto& n : names) t->list.emplace_back(std::move(n));
    return t;
}

// One spread serves all three axes, as a nested table with x, y and z. The result is roughly
// offset plus scale times the raw noise, so offset is the average density of a decoration and
// scale says how far it swings.
Value noise(double offset, double scale, double spread, int seed, int octaves, double persist) {
    auto s = make_table();
    s->set("x", spread);
    s->set("y", spread);
    s->set("z", spread);
    auto t = make_table();
    t->set("offset", offset);
    t->set("scale", scale);
    t->set("spread", Value(s));
    t->set("seed", seed);
    t->set("octaves", octaves);
    t->set("persist", persist);
    return t;
}

std::string d(const std::string& name) { return "default:" + name; }

// Left is the role name the generator asks for, right the node that fills it. The right side is a
// full name, not passed through d, because two of the stair nodes come from the "stairs" package.
const std::pair<const char*, const char*> kAliases[] = {
    {"mapgen_stone", "default:stone"},
    {"mapgen_dirt", "default:dirt"},
    {"mapgen_dirt_with_grass", "default:dirt_with_grass"},
    {"mapgen_sand", "default:sand"},
    {"mapgen_water_source", "default:water_source"},
    {"mapgen_river_water_source", "default:river_water_source"},
    {"mapgen_lava_source", "default:lava_source"},
    {"mapgen_gravel", "default:gravel"},
    {"mapgen_desert_stone", "default:desert_stone"},
    {"mapgen_desert_sand", "default:desert_sand"},
    {"mapgen_dirt_with_snow", "default:dirt_with_snow"},
    {"mapgen_snowblock", "default:snowblock"},
    {"mapgen_snow", "default:snow"},
    {"mapgen_ice", "default:ice"},
    {"mapgen_sandstone", "default:sandstone"},
    {"mapgen_tree", "default:tree"},
    {"mapgen_leaves", "default:leaves"},
    {"mapgen_apple", "default:apple"},
    {"mapgen_jungletree", "default:jungletree"},
    {"mapgen_jungleleaves", "default:jungleleaves"},
    {"mapgen_junglegrass", "default:junglegrass"},
    {"mapgen_pine_tree", "default:pine_tree"},
    {"mapgen_pine_needles", "default:pine_needles"},
    {"mapgen_cobble", "default:cobble"},
    {"mapgen_stair_cobble", "stairs:stair_cobble"},
    {"mapgen_mossycobble", "default:mossycobble"},
    {"mapgen_sandstonebrick", "default:sandstonebrick"},
    {"mapgen_stair_sandstonebrick", "stairs:stair_sandstonebrick"},
};

// Registrations answer with an optional id, and an empty one means refusal. Throwing here keeps a
// bad row from leaving a world that lacks an ore or biome without notice.
void must(const std::optional<std::string>& id, const std::string& what) {
    if (!id) throw RegistrationError("default: the map generator refused " + what + " (the log says why)");
}

// Both names are written without "default:"; register_ores adds the prefix. The height limits and
// the noise seed are what differ between rows besides the names, as the remaining settings are
// shared in the loop.
struct BlobOre {
    const char* ore;
    const char* wherein;
    int y_min, y_max, seed;
};
const BlobOre kBlobOres[] = {
    {"clay", "sand", -15, 0, -316},
    {"sand", "stone", -31, 4, 2316},
    {"dirt", "stone", -31, 31000, 17676},
    {"gravel", "stone", -31000, 31000, 766},
};

// scarcity_edge is the edge of a cube, not the scarcity itself: register_ores cubes it. An edge of
// 8 gives 512, so on average one cluster starts per 512 nodes, and a larger edge makes the ore
// rarer.
struct ScatterOre {
    const char* ore;
    int scarcity_edge, num_ores, size, y_min, y_max;
};
// An ore may have several rows, and their height ranges may overlap, in which case the clusters
// add up. Coal below 0 gets both the small clusters, 8 ores in a 3 x 3 x 3 space, and the rarer
// large ones, 27 ores in 6 x 6 x 6.
const ScatterOre kScatterOres[] = {
    {"stone_with_coal", 8, 8, 3, -31000, 64},      {"stone_with_coal", 24, 27, 6, -31000, 0},
    {"stone_with_iron", 12, 3, 2, -15, 2},         {"stone_with_iron", 9, 5, 3, -63, -16},
    {"stone_with_iron", 7, 5, 3, -31000, -64},     {"stone_with_iron", 24, 27, 6, -31000, -64},
    {"stone_with_mese", 18, 3, 2, -255, -64},      {"stone_with_mese", 14, 5, 3, -31000, -256},
    {"mese", 36, 3, 2, -31000, -1024},             {"stone_with_gold", 15, 3, 2, -255, -64},
    {"stone_with_gold", 13, 5, 3, -31000, -256},   {"stone_with_diamond", 17, 4, 3, -255, -128},
    {"stone_with_diamond", 15, 4, 3, -31000, -256}, {"stone_with_copper", 12, 4, 3, -63, -16},
    {"stone_with_copper", 9, 5, 3, -31000, -64},
};

// A dash in the table is an empty name: the key is left out.
struct BiomeRow {
    // Stays without the "default:" prefix, unlike the node names in the row, since decorations
    // refer to biomes by this bare name.
    const char* name;
    const char* dust;
    const char* top;
    const char* filler;
    int depth_filler;
    const char* stone;
    int y_min, y_max, heat, humidity;
};
// Rows that share heat and humidity split one climate by height, and their ranges must meet
// without gap or overlap. For 85 and 80, rainforest covers 1 and up, its swamp -3 to 0 and its
// ocean -112 to -4. Changing one limit means changing its neighbour's too. The lowest rows end at
// -112, right above the underground biome.
const BiomeRow kBiomes[] = {
    {"glacier", "snowblock", "snowblock", "snowblock", 3, "ice", -8, 31000, 0, 50},
    {"glacier_ocean", "snowblock", "sand", "sand", 3, "", -112, -9, 0, 50},
    {"tundra", "", "dirt_with_snow", "dirt", 1, "", 2, 31000, 15, 35},
    {"tundra_ocean", "", "sand", "sand", 3, "", -112, 1, 15, 35},
    {"taiga", "snow", "dirt_with_snow", "dirt", 3, "", 2, 31000, 15, 65},
    {"taiga_ocean", "", "sand", "sand", 3, "", -112, 1, 15, 65},
    {"stone_grassland", "", "dirt_with_grass", "dirt", 1, "", 5, 31000, 40, 35},
    {"stone_grassland_ocean", "", "sand", "sand", 3, "", -112, 4, 40, 35},
    {"coniferous_forest", "", "dirt_with_grass", "dirt", 3, "", 5, 31000, 40, 65},
    {"coniferous_forest_ocean", "", "sand", "sand", 3, "", -112, 4, 40, 65},
    {"sandstone_grassland", "", "dirt_with_grass", "dirt", 1, "sandstone", 5, 31000, 60, 35},
    {"sandstone_grassland_ocean", "", "sand", "sand", 3, "sandstone", -112, 4, 60, 35},
    {"deciduous_forest", "", "dirt_with_grass", "dirt", 3, "", 1, 31000, 60, 65},
    {"deciduous_forest_swamp", "", "dirt", "dirt", 3, "", -3, 0, 60, 65},
    {"deciduous_forest_ocean", "", "sand", "sand", 3, "", -112, -4, 60, 65},
    {"desert", "", "desert_sand", "desert_sand", 1, "desert_stone", 5, 31000, 85, 20},
    {"desert_ocean", "", "sand", "sand", 3, "desert_stone", -112, 4, 85, 20},
    {"savanna", "", "dirt_with_dry_grass", "dirt", 1, "", 1, 31000, 85, 50},
    {"savanna_swamp", "", "dirt", "dirt", 3, "", -3, 0, 85, 50},
    {"savanna_ocean", "", "sand", "sand", 3, "", -112, -4, 85, 50},
    {"rainforest", "", "dirt_with_grass", "dirt", 3, "", 1, 31000, 85, 80},
    {"rainforest_swamp", "", "dirt", "dirt", 3, "", -3, 0, 85, 80},
    {"rainforest_ocean", "", "sand", "sand", 3, "", -112, -4, 85, 80},
};

// Builds the table but does not register it, so a caller can still add keys such as height or
// spawn_by. Density always comes from noise here; a fixed fill ratio needs a table built by hand,
// as for the jungle grass.
Value simple_decoration(const std::string& decoration, std::vector<std::string> place_on, int sidelen,
                        Value density_noise, std::vector<std::string> biomes, int y_min, int y_max) {
    auto t = make_table();
    t->set("deco_type", "simple");
    t->set("place_on", list(std::move(place_on)));
    t->set("sidelen", sidelen);
    t->set("noise_params", std::move(density_noise));
    // An empty list leaves the key out, so the decoration is not tied to biomes. The v6 set
    // depends on this, because register_mapgen registers no biomes for that kind.
    if (!biomes.empty()) t->set("biomes", list(std::move(biomes)));
    t->set("y_min", y_min);
    t->set("y_max", y_max);
    t->set("decoration", decoration);
    return t;
}

// All lengths use seed 329 and spread 200, so they read the same noise pattern and differ in
// offset and scale alone. That is what lets the lengths shade into each other instead of being
// scattered independently.
void register_grass_decoration(Core& core, double offset, double scale, int length) {
    must(core.register_decoration(simple_decoration(
             d("grass_" + std::to_string(length)), {d("dirt_with_grass"), d("sand")}, 16,
             noise(offset, scale, 200, 329, 3, 0.6),
             {"stone_grassland", "sandstone_grassland", "deciduous_forest", "coniferous_forest"}, 1, 31000)),
         "a grass decoration");
}

// Shares the noise seed and spread of the green grass, but grows on dry grass in the savanna
// alone.
void register_dry_grass_decoration(Core& core, double offset, double scale, int length) {
    must(core.register_decoration(simple_decoration(d("dry_grass_" + std::to_string(length)),
                                                    {d("dirt_with_dry_grass")}, 16,
                                                    noise(offset, scale, 200, 329, 3, 0.6), {"savanna"}, 1, 31000)),
         "a dry grass decoration");
}

// Without a known path for the package, the fallback is relative to the working directory, so it
// is found only when the program runs from the source root.
std::string schematic_file(Core& core, const std::string& base) {
    const auto dir = core.host().get_modpath("default").value_or("games/tolvane_game/mods/default");
    return (std::filesystem::path(dir) / "schematics" / (base + ".schematic")).string();
}

// Density is either noise or a fixed ratio, never both: fill_ratio is ignored when density_noise
// is given, which is why those callers pass 0. Null flags and a false random_rotation leave their
// keys out.
void register_schematic_decoration(Core& core, const std::string& base, std::vector<std::string> place_on,
                                   int sidelen, std::optional<Value> density_noise, double fill_ratio,
                                   std::vector<std::string> biomes, int y_min, int y_max, const char* flags,
                                   bool random_rotation) {
    const std::string file = schematic_file(core, base);
    auto t = make_table();
    t->set("deco_type", "schematic");
    t->set("place_on", list(std::move(place_on)));
    t->set("sidelen", sidelen);
    if (density_noise) t->set("noise_params", std::move(*density_noise));
    else t->set("fill_ratio", fill_ratio);
    t->set("biomes", list(std::move(biomes)));
    t->set("y_min", y_min);
    t->set("y_max", y_max);
    t->set("schematic", file);
    if (flags) t->set("flags", flags);
    if (random_rotation) t->set("rotation", "random");
    // With an error code, exists reports a file system failure as false instead of throwing its
    // own exception. Checking before registration keeps a missing file apart from one that is
    // refused.
    std::error_code ec;
    if (!std::filesystem::exists(file, ec))
        throw RegistrationError("default: the schematic file " + file + " is missing");
    if (!core.register_decoration(t))
        throw RegistrationError("default: the schematic file " + file + " is damaged (the log says where)");
}

}  // namespace

// Blob ores go first, then scatter ores, each in table order. Nothing is cleared beforehand, so a
// second call would register them all again.
void register_ores(Core& core) {
    for (const auto& o : kBlobOres) {
        auto t = make_table();
        t->set("ore_type", "blob");
        t->set("ore", d(o.ore));
        t->set("wherein", list({d(o.wherein)}));
        // One blob per 4096 nodes on average, the volume of a cube with edge 16.
        t->set("clust_scarcity", 16 * 16 * 16);
        t->set("clust_size", 5);
        t->set("y_min", o.y_min);
        t->set("y_max", o.y_max);
        t->set("noise_threshhold", 0.0);
        // With a single octave there is no further octave for the persistence to weaken, so 0.0
        // has no effect. The seed from the row gives each ore its own pattern.
        t->set("noise_params", noise(0.5, 0.2, 5, o.seed, 1, 0.0));
        must(core.register_ore(t), "the ore " + d(o.ore));
    }
    for (const auto& o : kScatterOres) {
        auto t = make_table();
        t->set("ore_type", "scatter");
        t->set("ore", d(o.ore));
        t->set("wherein", d("stone"));
        // The largest edge in the table is 36, giving 46656, well within int. A much larger edge,
        // above 1290, would overflow.
        t->set("clust_scarcity", o.scarcity_edge * o.scarcity_edge * o.scarcity_edge);
        t->set("clust_num_ores", o.num_ores);
        t->set("clust_size", o.size);
        t->set("y_min", o.y_min);
        t->set("y_max", o.y_max);
        must(core.register_ore(t), "the ore " + d(o.ore));
    }
}

void register_biomes(Core& core) {
    // Drops whatever biomes were registered before, including those of other packages, so
    // additions must come after this call.
    core.clear_registered_biomes();
    for (const auto& b : kBiomes) {
        auto t = make_table();
        t->set("name", b.name);
        // An empty name writes no key at all. Without the test, d would turn it into "default:",
        // which names no node.
        auto node = [&](const char* key, const char* name) {
            if (*name) t->set(key, d(name));
        };
        node("node_dust", b.dust);
        node("node_top", b.top);
        t->set("depth_top", 1);
        node("node_filler", b.filler);
        t->set("depth_filler", b.depth_filler);
        node("node_stone", b.stone);
        // Compared as a std::string because two C strings would compare by address. Glacier alone
        // gets these keys, so they are set here instead of being empty columns in every other row.
        if (std::string(b.name) == "glacier") {
            t->set("node_water_top", d("ice"));
            t->set("depth_water_top", 10);
            t->set("node_river_water", d("ice"));
        }
        t->set("y_min", b.y_min);
        t->set("y_max", b.y_max);
        t->set("heat_point", b.heat);
        t->set("humidity_point", b.humidity);
        must(core.register_biome(t), std::string("the biome ") + b.name);
    }
    // Underground: no nodes of its own, only its place in the climate.
    auto t = make_table();
    t->set("name", "underground");
    t->set("y_min", -31000);
    // Starts directly below the ocean biomes, which reach down to -112. Move both limits together.
    t->set("y_max", -113);
    t->set("heat_point", 50);
    t->set("humidity_point", 50);
    must(core.register_biome(t), "the biome underground");
}

// For a generator without registered biomes: the surface nodes in place_on and the height limits
// alone decide where things grow.
void register_mgv6_decorations(Core& core) {
    core.clear_registered_decorations();
    // The height range 1 to 1 keeps papyrus at the shoreline level, and spawn_by below asks for at
    // least one water source next to it. Stems are 2 to 4 nodes tall.
    auto papyrus = simple_decoration(d("papyrus"), {d("dirt_with_grass")}, 16, noise(-0.3, 0.7, 100, 354, 3, 0.7), {},
                                     1, 1);
    // as_table gives access to the table inside the value, so these keys have to be set before
    // papyrus is registered.
    papyrus.as_table()->set("height", 2);
    papyrus.as_table()->set("height_max", 4);
    papyrus.as_table()->set("spawn_by", d("water_source"));
    papyrus.as_table()->set("num_spawn_by", 1);
    must(core.register_decoration(papyrus), "the papyrus decoration");

    auto cactus = simple_decoration(d("cactus"), {d("desert_sand")}, 16, noise(-0.012, 0.024, 100, 230, 3, 0.6), {}, 1,
                                    30);
    cactus.as_table()->set("height", 3);
    cactus.as_table()->set("height_max", 4);
    must(core.register_decoration(cactus), "the cactus decoration");

    // The five lengths get identical noise settings, so they are equally dense, unlike in
    // register_decorations, where the length follows the noise.
    for (int length = 1; length <= 5; ++length)
        must(core.register_decoration(simple_decoration(d("grass_" + std::to_string(length)), {d("dirt_with_grass")},
                                                        16, noise(0, 0.007, 100, 329, 3, 0.6), {}, 1, 30)),
             "a grass decoration");
    must(core.register_decoration(simple_decoration(d("dry_shrub"), {d("desert_sand"), d("dirt_with_snow")}, 16,
                                                    noise(0, 0.035, 100, 329, 3, 0.6), {}, 1, 30)),
         "the dry shrub decoration");
}

// Entries name biomes from kBiomes, so register_biomes has to run first, as register_mapgen does.
// The clearing also removes decorations that other packages have registered by then.
void register_decorations(Core& core) {
    core.clear_registered_decorations();
    // Centres a schematic on the chosen spot in both horizontal directions; otherwise the spot
    // would be its corner and a trunk would stand off to one side.
    const char* centred = "place_center_x, place_center_z";
    register_schematic_decoration(core, "apple_tree", {d("dirt_with_grass")}, 16, noise(0.04, 0.02, 250, 2, 3, 0.66), 0,
                                  {"deciduous_forest"}, 1, 31000, centred, false);
    // No noise here: the fixed ratio 0.09 over an 80 x 80 area makes about 576 tries, which
    // spreads jungle trees evenly instead of in patches.
    register_schematic_decoration(core, "jungle_tree", {d("dirt_with_grass"), d("dirt")}, 80, std::nullopt, 0.09,
                                  {"rainforest", "rainforest_swamp"}, 0, 31000, centred, true);
    register_schematic_decoration(core, "pine_tree", {d("dirt_with_snow"), d("dirt_with_grass")}, 16,
                                  noise(0.04, 0.02, 250, 2, 3, 0.66), 0, {"taiga", "coniferous_forest"}, 2, 31000,
                                  centred, false);
    register_schematic_decoration(core, "acacia_tree", {d("dirt_with_dry_grass")}, 16, noise(0, 0.002, 250, 2, 3, 0.66),
                                  0, {"savanna"}, 1, 31000, centred, true);
    // Uses the same noise as the single cactus below, so both kinds become frequent in the same
    // parts of the desert.
    register_schematic_decoration(core, "large_cactus", {d("desert_sand")}, 16,
                                  noise(-0.0003, 0.0009, 200, 230, 3, 0.6), 0, {"desert"}, 5, 31000, "place_center_x",
                                  true);
    auto cactus = simple_decoration(d("cactus"), {d("desert_sand")}, 16, noise(-0.0003, 0.0009, 200, 230, 3, 0.6),
                                    {"desert"}, 5, 31000);
    cactus.as_table()->set("height", 2);
    cactus.as_table()->set("height_max", 5);
    must(core.register_decoration(cactus), "the cactus decoration");
    // Limited to height 0, the top of the savanna swamp's range, where dirt is the surface node.
    register_schematic_decoration(core, "papyrus", {d("dirt")}, 16, noise(-0.3, 0.7, 200, 354, 3, 0.7), 0,
                                  {"savanna_swamp"}, 0, 0, nullptr, false);

    // Rows are offset, scale and length. Offset plus scale is 0.06 throughout, so at noise 1 all
    // lengths are equally dense. At noise 0 the offset remains: length 1 still has 0.03 while
    // length 5 has -0.03 and does not grow. Tall grass thus appears where the noise is high. Keep
    // the sum when changing a row.
    const double grass[][3] = {{-0.03, 0.09, 5}, {-0.015, 0.075, 4}, {0, 0.06, 3}, {0.015, 0.045, 2}, {0.03, 0.03, 1}};
    for (const auto& g : grass) register_grass_decoration(core, g[0], g[1], static_cast<int>(g[2]));
    // The same scheme with the sum 0.06, but higher offsets, so even length 5 grows at noise 0.
    // The negative scales make the two shortest lengths thin out as the noise rises: length 1 goes
    // from 0.09 at noise 0 to 0.06 at noise 1.
    const double dry[][3] = {{0.01, 0.05, 5}, {0.03, 0.03, 4}, {0.05, 0.01, 3}, {0.07, -0.01, 2}, {0.09, -0.03, 1}};
    for (const auto& g : dry) register_dry_grass_decoration(core, g[0], g[1], static_cast<int>(g[2]));

    // Built by hand because simple_decoration would add noise_params, while this one wants a fixed
    // ratio.
    auto junglegrass = make_table();
    junglegrass->set("deco_type", "simple");
    junglegrass->set("place_on", list({d("dirt_with_grass")}));
    junglegrass->set("sidelen", 80);
    junglegrass->set("fill_ratio", 0.1);
    junglegrass->set("biomes", list({"rainforest"}));
    junglegrass->set("y_min", 1);
    junglegrass->set("y_max", 31000);
    junglegrass->set("decoration", d("junglegrass"));
    must(core.register_decoration(junglegrass), "the jungle grass decoration");

    must(core.register_decoration(simple_decoration(d("dry_shrub"), {d("desert_sand"), d("dirt_with_snow")}, 16,
                                                    noise(0, 0.02, 200, 329, 3, 0.6), {"desert", "tundra"}, 2, 31000)),
         "the dry shrub decoration");
}

void make_nyancat(Host& host, Pos pos, int facedir, int length) {
    // Must come before the arrays are indexed, since facedir is their subscript.
    if (facedir < 0 || facedir > 3) facedir = 0;
    static const int dx[] = {0, 1, 0, -1}, dz[] = {1, 0, -1, 0};
    const auto p2 = static_cast<std::uint8_t>(facedir);
    host.set_node(pos, Node{"default:nyancat", 0, p2});
    Pos p = pos;
    // The head stays at pos and the tail starts one step on. With facedir 1 and length 3 from x =
    // 10, the rainbow fills x = 11, 12 and 13. A length of 0 or less places the head alone.
    for (int i = 0; i < length; ++i) {
        p.x += dx[facedir];
        p.z += dz[facedir];
        host.set_node(p, Node{"default:nyancat_rainbow", 0, p2});
    }
}

void generate_nyancats(Host& host, Pos minp, Pos maxp, std::uint64_t seed) {
    constexpr int kHeightMin = -31000, kHeightMax = -32;
    const int min_x = static_cast<int>(minp.x), min_z = static_cast<int>(minp.z);
    const int max_x = static_cast<int>(maxp.x), max_z = static_cast<int>(maxp.z);
    // Skips chunks wholly outside the height band; after this test the clipped range below holds
    // at least one layer.
    if (maxp.y < kHeightMin || minp.y > kHeightMax) return;
    // A chunk that straddles a limit counts only its layers inside the band. For y from -32 to 47
    // both limits become -32, so an 80 x 80 chunk has a volume of 6400 and gets one attempt.
    const int y_min = std::max(static_cast<int>(minp.y), kHeightMin);
    const int y_max = std::min(static_cast<int>(maxp.y), kHeightMax);
    const long long volume =
        static_cast<long long>(max_x - min_x + 1) * (y_max - y_min + 1) * (max_z - min_z + 1);
    // Seeding from the chunk's seed instead of a global source makes the outcome repeatable for
    // the same chunk.
    PseudoRandom pr(seed + 9324342);
    // A full chunk of 80 x 80 x 80 has 512000 nodes and gets 125 attempts. About one in a thousand
    // succeeds, so a cat turns up in roughly every eighth such chunk.
    const long long attempts = volume / (16 * 16 * 16);
    for (long long i = 0; i < attempts; ++i) {
        if (pr.next(0, 1000) != 0) continue;
        // The order of these draws is part of the result: swapping, adding or removing one changes
        // the cats of every seed that yields any.
        const int x = pr.next(min_x, max_x);
        const int y = pr.next(y_min, y_max);
        const int z = pr.next(min_z, max_z);
        const int facedir = pr.next(0, 3);
        const int length = pr.next(3, 15);
        make_nyancat(host, Pos{double(x), double(y), double(z)}, facedir, length);
    }
}

void register_mapgen(Core& core) {
    // Done for every generator kind, before the "singlenode" return, so the role names resolve
    // there too.
    for (const auto& [alias, node] : kAliases) core.register_alias(alias, node);
    const std::string kind = core.host().get_mapgen_params()["mgname"].as_string();
    // Also skips the hook below, so such a world gets no nyan cats unless a package calls
    // generate_nyancats itself.
    if (kind == "singlenode") return;
    register_ores(core);
    if (kind == "v6") {
        register_mgv6_decorations(core);
    } else {
        register_biomes(core);
        register_decorations(core);
    }
    // The hook keeps a reference to core and runs long after this function returns, so core must
    // outlive it.
    core.register_on_generated([&core](Pos minp, Pos maxp, std::uint64_t seed) {
        generate_nyancats(core.host(), minp, maxp, seed);
    });
}

}  // namespace tolvane::default_mapgen

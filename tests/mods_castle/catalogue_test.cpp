// The castle's catalogue checked against its tables: names, descriptions,
// draw types, groups and families; aliases; and recipes through the
// crafting registry, grid in and output out.
#include "tests/mods_castle/castle_world.h"

#include "platform/item_def.h"

namespace castle_test {
namespace {

using tolvane::DrawType;
using tolvane::Groups;

// One expected entry of the node catalogue. The groups are compared as a whole, so a group too
// many fails a row just as a missing one does.
struct NodeRow {
    std::string name, description;
    DrawType drawtype;
    Groups groups;
};

// Google Test builds a new fixture object for each TEST_F, so every test here gets its own world
// and nothing one test does can reach the next.
class CatalogueTest : public ::testing::Test {
protected:
    // Looks the name up in the item registry, which also follows aliases: the definition that
    // comes back may carry another name than the one asked for. An unknown name gives a null
    // pointer, so check the result before reading from it.
    const tolvane::ItemDef* find(const std::string& name) { return w.core().registered_items.find(name); }
    // Asks the crafting registry directly, with no player or inventory involved. The grid is one
    // flat list read row by row, and width says where each row ends: with width 2, slots 0 and 1
    // are the upper row and slots 2 and 3 the lower. Only the resulting item is kept from the
    // answer.
    ItemStack craft(std::vector<ItemStack> grid, int width = 3) {
        return w.host().get_craft_result("normal", width, grid).item;
    }
    // No settings and no extra packages: the crossbow stays off and gravel keeps its cooking
    // recipe. Tests that need another setup build a world of their own.
    test::WorldFixture w{castle_options()};
};

// Walks a sample of nodes, at least one of most kinds, and compares four fields of each
// definition; the full families are covered by the next test.
TEST_F(CatalogueTest, NodesHaveTheirDescriptionsDrawTypesAndGroups) {
    // The stairs: rows belong here because the castle has those shapes made from its own
    // materials. Their groups need not equal those of the material: castle:straw has choppy 4 and
    // its slab choppy 3.
    const std::vector<NodeRow> rows = {
        {"castle:stonewall", "Castle Wall", DrawType::normal, {{"cracky", 3}}},
        {"castle:rubble", "Castle Rubble", DrawType::normal, {{"crumbly", 3}, {"falling_node", 1}}},
        {"castle:stonewall_corner", "Castle Corner", DrawType::normal, {{"cracky", 3}}},
        {"castle:roofslate", "Roof Slates", DrawType::raillike, {{"cracky", 3}, {"attached_node", 1}}},
        {"castle:hides", "Hides", DrawType::signlike, {{"dig_immediate", 2}}},
        {"castle:ironbound_chest", "Ironbound Chest", DrawType::nodebox, {{"cracky", 2}}},
        {"stairs:stair_stonewall", "Castle Wall Stair", DrawType::nodebox, {{"cracky", 3}}},
        {"stairs:slab_stonewall", "Castle Wall Slab", DrawType::nodebox, {{"cracky", 3}}},
        {"castle:arrowslit_sandstonebrick_hole", "Sandstone Brick Arrowslit with Hole", DrawType::nodebox, {{"cracky", 3}}},
        {"castle:hole_desertstone", "Desert Stone Murder Hole", DrawType::nodebox, {{"cracky", 3}}},
        {"castle:pillars_cobble_middle", "Cobble Pillar Middle", DrawType::nodebox, {{"cracky", 3}, {"attached_node", 1}}},
        {"castle:ropes", "Rope", DrawType::nodebox, {{"choppy", 3}, {"snappy", 3}, {"oddly_breakable_by_hand", 3}, {"flammable", 1}}},
        {"castle:box_rope", "Rope from Ropebox", DrawType::nodebox, {{"not_in_creative_inventory", 1}}},
        {"castle:ropebox", "Ropebox", DrawType::nodebox, {{"choppy", 3}}},
        {"castle:tapestry_top", "Tapestry Top", DrawType::nodebox, {{"flammable", 3}, {"oddly_breakable_by_hand", 1}}},
        {"castle:very_long_tapestry_dark_green", "Dark Green Tapestry (Very Long)", DrawType::nodebox,
         {{"oddly_breakable_by_hand", 3}, {"flammable", 3}, {"not_in_creative_inventory", 1}}},
        {"castle:shield_3", "Mounted Shield", DrawType::nodebox, {{"cracky", 3}}},
        {"castle:anvil", "Anvil", DrawType::nodebox, {{"cracky", 2}, {"falling_node", 1}}},
        {"castle:workbench", "Workbench", DrawType::normal, {{"choppy", 2}, {"oddly_breakable_by_hand", 2}, {"flammable", 2}}},
        {"castle:dungeon_stone", "Dungeon Stone", DrawType::normal, {{"cracky", 2}}},
        {"castle:crate", "Crate", DrawType::normal, {{"choppy", 3}}},
        {"castle:straw", "Straw", DrawType::normal, {{"choppy", 4}, {"flammable", 1}, {"oddly_breakable_by_hand", 3}}},
        {"castle:bound_straw", "Bound Straw", DrawType::normal, {{"choppy", 4}, {"flammable", 1}, {"oddly_breakable_by_hand", 3}}},
        {"castle:pavement", "Paving Stone", DrawType::normal, {{"cracky", 2}}},
        {"castle:light", "Light Block", DrawType::glasslike, {{"cracky", 2}}},
        {"stairs:slab_straw", "Castle Straw Slab", DrawType::nodebox, {{"choppy", 3}, {"flammable", 1}, {"oddly_breakable_by_hand", 3}}},
        {"castle:jailbars_7", "", DrawType::nodebox, {{"cracky", 2}}},
    };
    for (const NodeRow& r : rows) {
        // Adds the node's name to each failure message inside the loop, since the checks below
        // would otherwise not tell which row failed.
        SCOPED_TRACE(r.name);
        const tolvane::ItemDef* d = find(r.name);
        // Has to be an ASSERT: the next lines read through the pointer. A missing node therefore
        // ends the whole test, and the rows after it are not checked.
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->description, r.description);
        EXPECT_EQ(d->drawtype, r.drawtype);
        EXPECT_EQ(d->groups, r.groups);
    }
    // Single properties that have no column in the table. The light, the box rope and the roof
    // slate are all rows above, so the loop has already shown that these three lookups are not
    // null.
    EXPECT_EQ(find("castle:light")->light_source, 14);
    EXPECT_FALSE(find("castle:box_rope")->diggable);
    EXPECT_FALSE(find("castle:roofslate")->walkable);
    // This is the plain item a player holds, not one of the numbered shapes. Placing it puts a
    // castle:jailbars_N node in the world, with N chosen from the neighbours.
    EXPECT_EQ(find("castle:jailbars")->node_placement_prediction, std::optional<std::string>(""));
}

// Builds the names from their parts and looks each one up, so a material or colour left out of a
// single family shows. EXPECT is used for the names, so one run reports every gap.
TEST_F(CatalogueTest, FamiliesAreCompleteInEveryMaterialColourAndShape) {
    const std::vector<std::string> stones = {"stonewall", "cobble", "stonebrick", "sandstonebrick",
                                             "desertstonebrick", "stone", "sandstone", "desertstone"};
    // Seven names for each of the eight materials, 56 in all: three arrowslits, one murder hole
    // and three pillar parts.
    for (const std::string& m : stones)
        for (const std::string& n : {"castle:arrowslit_" + m, "castle:arrowslit_" + m + "_cross",
                                     "castle:arrowslit_" + m + "_hole", "castle:hole_" + m,
                                     "castle:pillars_" + m + "_bottom", "castle:pillars_" + m + "_middle",
                                     "castle:pillars_" + m + "_top"})
            EXPECT_NE(find(n), nullptr) << n;
    const std::vector<std::string> colours = {"white", "grey", "black", "red", "yellow", "green", "cyan", "blue",
                                              "magenta", "orange", "violet", "dark_grey", "dark_green", "pink", "brown"};
    // Three lengths in fifteen colours, 45 tapestries. The colour comes last in the name, also for
    // those of two words, as in long_tapestry_dark_grey.
    for (const std::string& c : colours)
        for (const std::string& n : {"castle:tapestry_" + c, "castle:long_tapestry_" + c, "castle:very_long_tapestry_" + c})
            EXPECT_NE(find(n), nullptr) << n;
    // The number in a bar's name is a set of four bits, one for each arm: 1 is +X, 2 is +Z, 4 is
    // -X and 8 is -Z. Opposite arms are thus 1 with 4 (together 5) and 2 with 8 (together 10).
    // Zero is left out, as a bar without neighbours takes shape 15.
    for (int mask = 1; mask <= 15; ++mask) {
        const tolvane::ItemDef* d = find("castle:jailbars_" + std::to_string(mask));
        ASSERT_NE(d, nullptr) << mask;
        // Opposite arms merge into one full box; lone arms are half boxes.
        const bool x = (mask & 5) == 5, z = (mask & 10) == 10;
        // Counts the arms that have no opposite, by clearing a pair's bits before counting. For
        // mask 7, x is true and z false: 7 without 5 leaves 2, one half box, so 1 + 0 + 1 = 2
        // boxes. For mask 15 both pairs are cleared, no halves remain, and the two full boxes make
        // 2. For mask 3 neither pair is complete and the two halves make 2.
        const int halves = __builtin_popcount(mask & (x ? ~5 : 15) & (z ? ~10 : 15));
        // The two bools add as 0 or 1. The cast makes both sides unsigned, so the comparison does
        // not mix signs.
        EXPECT_EQ(d->node_box->fixed.size(), static_cast<std::size_t>(x + z + halves)) << mask;
    }
    // Spot checks of single coordinates, counted from zero: the shield's second box and the
    // anvil's fifth. The comparison is exact, so a definition that rounds 0.425 differently fails.
    EXPECT_EQ(find("castle:shield")->node_box->fixed.at(1)[3], 0.425);
    EXPECT_EQ(find("castle:anvil")->node_box->fixed.at(4)[4], 0.425);
}

// Worlds and recipes may still hold the old names, so each must resolve to a node that exists now.
TEST_F(CatalogueTest, OldNamesLeadToTheirNewNodes) {
    // Several old names may share one target: the straw of both cottages and darkage leads to
    // castle:straw. The bare castle:arrowslit leads to the cross form and not to the plain
    // castle:arrowslit_stonewall.
    const std::vector<std::pair<std::string, std::string>> aliases = {
        {"castle:arrowslit", "castle:arrowslit_stonewall_cross"}, {"castle:arrowslit_hole", "castle:arrowslit_stonewall_hole"},
        {"castle:pillars_bottom", "castle:pillars_stonewall_bottom"}, {"castle:pillars_top", "castle:pillars_stonewall_top"},
        {"castle:pillars_middle", "castle:pillars_stonewall_middle"}, {"darkage:box", "castle:crate"},
        {"cottages:straw", "castle:straw"},   {"cottages:straw_bale", "castle:bound_straw"},
        {"darkage:straw", "castle:straw"},    {"darkage:straw_bale", "castle:bound_straw"},
    };
    for (const auto& [from, to] : aliases) {
        const tolvane::ItemDef* d = find(from);
        ASSERT_NE(d, nullptr) << from;
        // The definition's own name has to be the target. A second node registered under the old
        // name would be found as well, but would fail here.
        EXPECT_EQ(d->name, to);
    }
    EXPECT_EQ(find("darkage:lamp"), nullptr);   // its target "castle:street_light" is no node
}

// Each case lays out a grid and expects the exact stack, so both the item and its count are held
// fixed.
TEST_F(CatalogueTest, RecipesGiveWhatTheTablesSay) {
    // A default-made stack is empty and stands for a free slot in the grid.
    const ItemStack none;
    const std::string W = "castle:stonewall", st = "default:steel_ingot", sk = "default:stick";
    // Makes a stack of one, as a recipe slot needs no more than a single item.
    auto S = [](const std::string& n) { return ItemStack(n); };
    struct Case {
        std::vector<ItemStack> grid;
        int width;
        // Written as ItemStack::to_string gives it: the name alone for one item, the name and the
        // number for more, as in "castle:rubble 2".
        std::string output;
    };
    // The width is part of the recipe: white wool and a water bucket give one hide when stacked
    // (width 1) but six when side by side (width 2). Free slots count too: the stair's list reads
    // in rows of three as one, two and three walls, which makes the steps. The three
    // arrowslit_stone cases form a ring, plain to cross to hole and back to plain, so a player can
    // turn any of them into the others.
    const std::vector<Case> cases = {
        {{S("default:cobble"), S("default:desert_stone")}, 1, "castle:stonewall"},
        {{S(W)}, 1, "castle:rubble"},
        {{S("default:gravel"), S("default:desert_stone")}, 1, "castle:rubble 2"},
        {{none, S(W), S(W), S("default:sandstone")}, 2, "castle:stonewall_corner"},
        {{S("wool:white"), S("bucket:bucket_water")}, 1, "castle:hides"},
        {{S("wool:white"), S("bucket:bucket_water")}, 2, "castle:hides 6"},
        {{S(W), none, none, S(W), S(W), none, S(W), S(W), S(W)}, 3, "stairs:stair_stonewall 4"},
        {{S(W), S(W), S(W)}, 3, "stairs:slab_stonewall 6"},
        {{S("default:tree"), S("default:tree"), S("default:tree"), S("default:tree"), S("default:tree"), S("default:tree")}, 2, "castle:oak_door"},
        {{S("default:wood"), S(st), S("default:wood"), S("default:wood"), S(st), S("default:wood")}, 3, "castle:ironbound_chest"},
        {{S(st), S(st), S(st), S(st), S(sk), S(st), none, S(sk), none}, 3, "castle:battleaxe"},
        {{S(st), none, S(st), S(st), S(st), S(st), S(st), none, S(st)}, 3, "castle:jailbars 12"},
        {{S("default:cobble"), none, S("default:cobble"), S("default:cobble"), none, S("default:cobble"), S("default:cobble"), none, S("default:cobble")}, 3, "castle:arrowslit_cobble 6"},
        {{S("castle:arrowslit_stone")}, 1, "castle:arrowslit_stone_cross"},
        {{S("castle:arrowslit_stone_cross")}, 1, "castle:arrowslit_stone_hole"},
        {{S("castle:arrowslit_stone_hole")}, 1, "castle:arrowslit_stone"},
        {{none, S("default:sandstonebrick"), none, S("default:sandstonebrick"), none, S("default:sandstonebrick"), none, S("default:sandstonebrick"), none}, 3, "castle:hole_sandstonebrick 4"},
        {{S("farming:string"), S("farming:string"), S("farming:string")}, 1, "castle:ropes"},
        {{S("default:wood"), S("castle:ropes")}, 1, "castle:ropebox"},
        {{S("wool:pink"), S("castle:long_tapestry_pink")}, 2, "castle:very_long_tapestry_pink"},
        {{S(st), S(st), S(st), S(st), S(st), S(st), S("dye:cyan"), S(st), S("dye:yellow")}, 3, "castle:shield_2"},
        {{none, S("default:glass"), none, S("default:glass"), S("default:obsidian"), S("default:glass"), none, S("default:glass"), none}, 3, "castle:orb_night"},
        {{S("default:stone"), S("default:cobble"), S("default:cobble"), S("default:stone")}, 2, "castle:pavement 4"},
        {{S("castle:straw"), S("castle:ropes")}, 2, "castle:bound_straw"},
    };
    for (const Case& c : cases) {
        // Names the expected output in a failure, as the grids themselves have no label.
        SCOPED_TRACE(c.output);
        EXPECT_EQ(craft(c.grid, c.width).to_string(), c.output);
    }
    // Without tar or asphalt, gravel cooks into one roof slate.
    EXPECT_EQ(w.host().get_craft_result("cooking", 1, {S("default:gravel")}).item.to_string(), "castle:roofslate");
}

TEST(RoofSlateRecipeTest, TarMakesSlatesAndGravelNoLongerCooksIntoThem) {
    test::WorldFixture w{castle_options({}, {installed("building_blocks")})};
    const auto g = ItemStack("default:gravel"), t = ItemStack("building_blocks:Tar");
    // Tar and gravel lie on opposite corners. This line has the tar at the upper left and lower
    // right, the next has it on the other diagonal, and both must give four slates.
    EXPECT_EQ(w.host().get_craft_result("normal", 2, {t, g, g, t}).item.to_string(), "castle:roofslate 4");
    EXPECT_EQ(w.host().get_craft_result("normal", 2, {g, t, t, g}).item.to_string(), "castle:roofslate 4");
    // Compares the name only, so the gravel may cook into something else or into nothing.
    EXPECT_NE(w.host().get_craft_result("cooking", 1, {g}).item.name, "castle:roofslate");
}

// Goes through a real placement by a player, because the joining of two slabs happens while
// placing and cannot be seen in the catalogue.
TEST(StairsTest, ASlabOnTheSameSlabBecomesTheFullBlock) {
    test::WorldFixture w{castle_options()};
    w.set_node({0, 0, 0}, "default:stone");
    ObjectRef alice = w.add_player("alice", {0, 1, -3});
    // Two slabs, one for each placement below, so an empty hand at the end shows that both were
    // used.
    w.wield(alice, "stairs:slab_stonewall 2");
    w.place_on(alice, {0, 0, 0});
    // An ASSERT, since the second placement needs this slab to point at.
    ASSERT_EQ(w.node({0, 1, 0}).name, "stairs:slab_stonewall");
    // Points at the slab itself, not at the stone below it. The slab has to turn into the full
    // block where it lies; the check of y 2 shows that no second slab was set on top.
    w.place_on(alice, {0, 1, 0});
    EXPECT_EQ(w.node({0, 1, 0}).name, "castle:stonewall");
    EXPECT_EQ(w.node({0, 2, 0}).name, "air");
    EXPECT_TRUE(w.wielded(alice).empty());
    // The dungeons' stairs of the base world exist.
    EXPECT_NE(w.core().registered_items.find("stairs:stair_cobble"), nullptr);
    EXPECT_NE(w.core().registered_items.find("stairs:stair_sandstonebrick"), nullptr);
}

}  // namespace
}  // namespace castle_test

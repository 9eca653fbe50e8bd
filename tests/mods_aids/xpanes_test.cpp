// Glass panes and iron bars: the shape a pane takes from its neighbours, and
// which neighbours are reshaped when a pane is placed or dug.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builtin/game/core.h"
#include "builtin/game/node_desc.h"
#include "engine/map/map.h"
#include "games/tolvane_game/mods/xpanes/xpanes.h"
#include "tests/support/world_fixture.h"

namespace {

using tolvane::Pos;
using tolvane::PointedThing;

// Neighbours of other kinds: a door and a jail bar are node boxes, the
// water and the flower are not walkable.
tolvane::PackageInfo neighbours_package() {
    // Depends on default, whose nodes the tests place next to these.
    return {"aidstest", {"default"}, {}, [](tolvane::Core& core) {
                core.register_node("aidstest:door", tolvane::to_item_def({
                                                        .groups = {{"door", 1}},
                                                        .drawtype = tolvane::DrawType::nodebox,
                                                    }));
                // The leading colon is not part of the name: the cases below use the node as
                // castle:jailbars_5. Its ending looks like that of a pane shape, so a check of the
                // suffix alone would wrongly join it.
                core.register_node(":castle:jailbars_5", tolvane::to_item_def({
                                                             .drawtype = tolvane::DrawType::nodebox,
                                                         }));
                core.register_node("aidstest:flower", tolvane::to_item_def({
                                                          .drawtype = tolvane::DrawType::plantlike,
                                                          .walkable = false,
                                                      }));
            }};
}

class PaneTest : public ::testing::Test {
protected:
    PaneTest() : w({.packages = {"xpanes", neighbours_package()}}) {
        w.fill({-4, 0, -4}, {4, 0, 4}, "default:stone");
        alice = w.add_player("alice", {0.5, 1, -3}, {0, 0, 1});
    }
    // Places one of `item` on the floor, so that it stands at (x, 1, z).
    void put(const std::string& item, double x, double z) {
        // Wields a fresh stack on each call, replacing what was held, so one call does not depend
        // on what the last one left. The item is placed against the top of the floor node at y =
        // 0.
        w.wield(alice, item);
        w.place(alice, PointedThing::node(Pos{x, 0, z}, Pos{x, 1, z}));
    }
    std::string at(double x, double z) { return w.node({x, 1, z}).name; }

    test::WorldFixture w;
    tolvane::ObjectRef alice;
};

TEST_F(PaneTest, APaneTakesItsShapeFromTheNeighboursItJoins) {
    struct Case {
        const char* what;
        std::vector<std::pair<Pos, const char*>> around;   // relative to the pane
        const char* shape;
    };
    // The number in a shape's name adds up the joined sides: +X is 1, +Z is 2, -X is 4 and -Z is
    // 8. Stones on both X sides give 1 + 4 = 5, a corner of +X and +Z gives 3. With nothing to
    // join the pane is the full cross, 15, not 0.
    const Case cases[] = {
        {"alone in open air", {}, "xpanes:pane_15"},
        {"between two stones on X", {{{1, 0, 0}, "default:stone"}, {{-1, 0, 0}, "default:stone"}}, "xpanes:pane_5"},
        {"toward a wall on +X", {{{1, 0, 0}, "default:stone"}}, "xpanes:pane_1"},
        {"at a corner of +X and +Z", {{{1, 0, 0}, "default:stone"}, {{0, 0, 1}, "default:stone"}}, "xpanes:pane_3"},
        {"beside glass on -Z", {{{0, 0, -1}, "default:glass"}}, "xpanes:pane_8"},
        {"beside iron bars", {{{-1, 0, 0}, "xpanes:bar_15"}}, "xpanes:pane_4"},
        {"beside a door", {{{1, 0, 0}, "aidstest:door"}}, "xpanes:pane_15"},
        {"beside a jail bar", {{{1, 0, 0}, "castle:jailbars_5"}}, "xpanes:pane_15"},
        {"beside water and a flower",
         {{{1, 0, 0}, "default:water_source"}, {{0, 0, 1}, "aidstest:flower"}},
         "xpanes:pane_15"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The neighbours must stand before the pane is placed, since building beside a pane later
        // does not reshape it. Their offsets are relative to the pane at y = 1.
        for (const auto& [rel, name] : c.around) w.set_node(Pos{rel.x, 1 + rel.y, rel.z}, name);
        put("xpanes:pane", 0, 0);
        EXPECT_EQ(at(0, 0), c.shape);
        w.set_node({0, 1, 0}, "air");
        // Clears the neighbours as well as the pane, or the next case would join what this one
        // left.
        for (const auto& [rel, name] : c.around) w.set_node(Pos{rel.x, 1 + rel.y, rel.z}, "air");
    }
}

TEST_F(PaneTest, APaneJoinsANodeLeftByAPackageThatIsGone) {
    // A world block may hold a name no package registers any more.
    engine::Engine& e = w.engine();
    // Writes to the map directly, with an id made for a name that was never registered.
    ASSERT_TRUE(e.map().set_node(engine::NodePos::from(Pos{0, 1, -1}), engine::MapNode{e.items().id_of("gone:block")}));
    ASSERT_EQ(w.node({0, 1, -1}).name, "gone:block");
    put("xpanes:pane", 0, 0);
    // The unknown node on -Z counts as something to join, so the shape is 8.
    EXPECT_EQ(at(0, 0), "xpanes:pane_8");
}

TEST_F(PaneTest, ShapeNodesShowTheOverlayOnlyWithOneArm) {
    struct Case {
        int n;
        const char* side;
    };
    // Shapes 15 and 5 run right across the node and use the plain texture; 1 and 8 have one arm
    // and get a second texture laid over it with "^".
    const Case cases[] = {{15, "default_glass.png"}, {5, "default_glass.png"}, {1, "default_glass.png^xpanes_pane_half.png"},
                          {8, "default_glass.png^xpanes_pane_half.png"}};
    for (const Case& c : cases) {
        const tolvane::ItemDef& d = w.core().node_def("xpanes:pane_" + std::to_string(c.n));
        ASSERT_EQ(d.tiles.size(), 3u) << c.n;
        EXPECT_EQ(d.tiles[0].name, "xpanes_white.png");
        EXPECT_EQ(d.tiles[1].name, "xpanes_white.png");
        EXPECT_EQ(d.tiles[2].name, c.side) << c.n;
        EXPECT_EQ(d.drawtype, tolvane::DrawType::nodebox);
        EXPECT_EQ(d.group("pane"), 1);
        // Without a description the shape nodes stay out of the creative list, which offers only
        // the plain item.
        EXPECT_TRUE(d.description.empty());
    }
    EXPECT_EQ(w.core().node_def("xpanes:bar_2").tiles[2].name, "xpanes_bar.png^xpanes_bar.png");
    EXPECT_EQ(w.core().node_def("xpanes:bar").description, "Iron bar");
    EXPECT_EQ(w.core().node_def("xpanes:pane").description, "Glass Pane");
}

TEST_F(PaneTest, BoxesAreFullAlongAnAxisAndHalfForASingleArm) {
    using tolvane::Box;
    // This is half the thickness, measured from the middle of the node: a pane of 1/32 on each
    // side is 1/16 thick.
    const double t = 1.0 / 32;
    EXPECT_EQ(tolvane::pane_boxes(5, t), (std::vector<Box>{{-0.5, -0.5, -t, 0.5, 0.5, t}}));
    EXPECT_EQ(tolvane::pane_boxes(15, t),
              (std::vector<Box>{{-0.5, -0.5, -t, 0.5, 0.5, t}, {-t, -0.5, -0.5, t, 0.5, 0.5}}));
    // Shape 7 is 1 + 2 + 4: both X arms merge into one full box, and +Z alone gives a half box
    // from the middle (0) to the edge (0.5).
    EXPECT_EQ(tolvane::pane_boxes(7, 0.06),
              (std::vector<Box>{{-0.5, -0.5, -0.06, 0.5, 0.5, 0.06}, {-0.06, -0.5, 0, 0.06, 0.5, 0.5}}));
    EXPECT_EQ(tolvane::pane_boxes(8, t), (std::vector<Box>{{-t, -0.5, -0.5, t, 0.5, 0}}));
    const tolvane::ItemDef& d = w.core().node_def("xpanes:pane_5");
    ASSERT_TRUE(d.node_box && d.selection_box);
    EXPECT_EQ(d.node_box->fixed, tolvane::pane_boxes(5, t));
    // The selection box has the same outline but is about twice as thick (0.06 against 0.03125),
    // which makes a thin pane easier to point at.
    EXPECT_EQ(d.selection_box->fixed, tolvane::pane_boxes(5, 0.06));
}

TEST_F(PaneTest, FamilyIsReadFromTheNodeName) {
    struct Case {
        const char* name;
        std::optional<std::string> family;
    };
    // Only an ending from 1 to 15 is taken off as a shape number. "_16" and "_0" stay part of the
    // family name, and a name from another package gives no family.
    const Case cases[] = {{"xpanes:pane_5", "pane"}, {"xpanes:pane", "pane"},        {"xpanes:bar_15", "bar"},
                          {"xpanes:bar_16", "bar_16"}, {"xpanes:red_glass_0", "red_glass_0"},
                          {"xpanes:red_glass_2", "red_glass"}, {"default:glass", std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(tolvane::pane_family(c.name), c.family) << c.name;
}

TEST_F(PaneTest, PanesInARowJoinEachOtherAsTheyArePlacedAndDug) {
    put("xpanes:pane", 0, 0);
    EXPECT_EQ(at(0, 0), "xpanes:pane_15");
    put("xpanes:pane", 1, 0);
    // Placing the second pane reshapes the first: it goes from the full cross to a single +X arm
    // (1), and the new one points back with -X (4).
    EXPECT_EQ(at(0, 0), "xpanes:pane_1");
    EXPECT_EQ(at(1, 0), "xpanes:pane_4");
    put("xpanes:pane", 2, 0);
    EXPECT_EQ(at(0, 0), "xpanes:pane_1");
    // The middle pane now has both X neighbours: 1 + 4 = 5.
    EXPECT_EQ(at(1, 0), "xpanes:pane_5");
    EXPECT_EQ(at(2, 0), "xpanes:pane_4");
    // The digger placed everything from a stack of one: it holds nothing now.
    w.wield(alice, "");
    w.dig(alice, {1, 1, 0});
    EXPECT_EQ(at(1, 0), "air");
    // With the middle gone, both ends have lost their only neighbour and return to the full cross.
    EXPECT_EQ(at(0, 0), "xpanes:pane_15");
    EXPECT_EQ(at(2, 0), "xpanes:pane_15");
    // Digging the node pane_5 yields the plain item xpanes:pane, not the shape node.
    EXPECT_TRUE(w.inventory(alice).contains_item("main", tolvane::ItemStack("xpanes:pane")));
}

TEST_F(PaneTest, PanesAndBarsJoinButNeverReshapeTheOtherFamily) {
    put("xpanes:bar", 1, 0);
    EXPECT_EQ(at(1, 0), "xpanes:bar_15");
    put("xpanes:pane", 0, 0);
    EXPECT_EQ(at(0, 0), "xpanes:pane_1");   // the glass joins the bar
    EXPECT_EQ(at(1, 0), "xpanes:bar_15");   // the bar is not reshaped
    put("xpanes:bar", 2, 0);
    // The bar is recomputed only now, when another bar is placed: +X (1) for the new bar and -X
    // (4) for the glass make 5.
    EXPECT_EQ(at(1, 0), "xpanes:bar_5");    // bars reshape bars, and join the glass beside them
    EXPECT_EQ(at(0, 0), "xpanes:pane_1");   // ...but not the glass
    w.wield(alice, "");
    w.dig(alice, {0, 1, 0});
    EXPECT_EQ(at(1, 0), "xpanes:bar_5");    // digging glass leaves the bars as they were
    w.dig(alice, {2, 1, 0});
    // Digging a bar does reshape its own family, and since the glass is gone too, nothing is left
    // to join.
    EXPECT_EQ(at(1, 0), "xpanes:bar_15");
    EXPECT_TRUE(w.inventory(alice).contains_item("main", tolvane::ItemStack("xpanes:bar")));

    // Asked directly, a family leaves nodes of another family alone.
    auto* api = w.core().api<tolvane::XpanesApi>();
    ASSERT_TRUE(api);
    w.set_node({3, 1, 0}, "default:stone");
    // The second argument names the family to update; the node here is a bar, so a call for "pane"
    // must leave it alone.
    api->update_pane({1, 1, 0}, "pane");
    EXPECT_EQ(at(1, 0), "xpanes:bar_15");
    api->update_pane({1, 1, 0}, "bar");
    EXPECT_EQ(at(1, 0), "xpanes:bar_15");   // stone at x=3 is not its neighbour
}

TEST_F(PaneTest, BuildingBesideAPaneDoesNotReshapeIt) {
    put("xpanes:pane", 0, 0);
    put("default:stone", 1, 0);
    EXPECT_EQ(at(1, 0), "default:stone");
    // A recomputed pane would be pane_1, as the first test shows for stone on +X; it stays 15
    // because placing stone does not trigger an update.
    EXPECT_EQ(at(0, 0), "xpanes:pane_15");
    w.dig(alice, {1, 1, 0});
    EXPECT_EQ(at(0, 0), "xpanes:pane_15");
}

TEST_F(PaneTest, SixGlassOrIronMakeSixteen) {
    const std::vector<std::string> glass(6, "default:glass"), iron(6, "default:steel_ingot");
    for (const auto& [input, output] : {std::pair{glass, "xpanes:pane 16"}, std::pair{iron, "xpanes:bar 16"}}) {
        std::vector<tolvane::ItemStack> grid;
        for (const std::string& name : input) grid.emplace_back(name);
        // Pads the six items with empty stacks to a full 3 by 3 grid, so they fill the first two
        // rows and leave the third empty.
        grid.resize(9);
        EXPECT_EQ(w.host().get_craft_result("normal", 3, grid).item.to_string(), output);
    }
}

}  // namespace

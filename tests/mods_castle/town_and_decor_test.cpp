// The workbench crafting by itself, the crate, the orbs and tapestries.
#include "tests/mods_castle/castle_world.h"

namespace castle_test {
namespace {

using tolvane::Inventory;
using tolvane::PointedThing;

// Drives the castle's workbench, crate, orbs and tapestries in a small test world and checks what
// they leave in metadata, inventories, the log and the time of day. The workbench tests share a
// fixture that stands one bench on stone with a player nearby; they write the recipe, source and
// output lists directly, let game time pass, and read the lists back. The bench acts only through
// the passing of time, so a test that sets its lists must step the world before it looks at the
// outcome. The remaining tests build a world of their own and call the items' callbacks or read
// their definitions.
const Pos kBench{0, 1, 0};

class WorkbenchTest : public ::testing::Test {
protected:
    void SetUp() override {
        w.set_node({0, 0, 0}, "default:stone");
        w.set_node(kBench, "castle:workbench");
        w.add_player("watcher", {0, 1, -3});   // keeps the block active
    }
    // Looks the metadata up again on each call, so the tests keep no inventory reference across
    // world steps.
    Inventory& inv() { return w.meta(kBench).inventory(); }
    // Small steps let timers run as in play: seconds(6) is 120 steps of 0.05 s. The cast cuts off,
    // so a rest shorter than one step is dropped.
    void seconds(double s) { w.step(static_cast<int>(s * 20), 0.05); }
    test::WorldFixture w{castle_options()};
};

TEST_F(WorkbenchTest, SetsUpItsListsAndForm) {
    tolvane::NodeMeta& meta = w.meta(kBench);
    EXPECT_EQ(meta.get_string("infotext"), "Workbench");
    EXPECT_EQ(inv().get_size("src"), 8);
    EXPECT_EQ(inv().get_size("rec"), 9);
    EXPECT_EQ(inv().get_size("dst"), 4);
    // Searched piece by piece, which leaves the order of the form's elements free.
    const std::string form = meta.get_string("formspec");
    for (const char* part : {"size[10,10]", "label[0,0;Source Material]", "list[current_name;src;0,1;2,4;]",
                             "Recipe to Use", "list[current_name;rec;2.5,1;3,3;]", "Craft Output",
                             "list[current_name;dst;6,1;1,4;]", "list[current_player;main;0,6;8,4;]"})
        EXPECT_NE(form.find(part), std::string::npos) << part;
}

TEST_F(WorkbenchTest, CraftsOncePerRunWhileMaterialsLast) {
    inv().set_stack("rec", 0, ItemStack("castle:stonewall"));
    // Slot 3, not 0, so the bench has to search the source list for its material. One wall is used
    // per craft, so three walls give three rubble and an empty list.
    inv().set_stack("src", 3, ItemStack("castle:stonewall", 3));
    seconds(16);
    EXPECT_EQ(count_of(inv().get_list("dst"), "castle:rubble"), 3);
    EXPECT_TRUE(inv().is_empty("src"));
    EXPECT_EQ(inv().get_stack("rec", 0), ItemStack("castle:stonewall"));   // the pattern stays
}

TEST_F(WorkbenchTest, PutsTheReplacementBackIntoTheSource) {
    inv().set_stack("rec", 0, ItemStack("wool:white"));
    inv().set_stack("rec", 1, ItemStack("bucket:bucket_water"));
    inv().set_stack("src", 0, ItemStack("wool:white", 1));
    inv().set_stack("src", 1, ItemStack("bucket:bucket_water", 1));
    // The full bucket is used up with the wool, and its empty one must turn up in the source list,
    // not among the six hides in the output.
    seconds(6);
    EXPECT_EQ(count_of(inv().get_list("dst"), "castle:hides"), 6);
    EXPECT_EQ(count_of(inv().get_list("src"), "bucket:bucket_empty"), 1);
    EXPECT_EQ(count_of(inv().get_list("src"), "wool:white"), 0);
}

TEST_F(WorkbenchTest, DoesNothingWithoutACraftOrRoom) {
    struct Case {
        const char* what;
        std::vector<ItemStack> rec, src, dst;
    };
    // Four stacks of 99 take up the four output slots, which leaves no room for another rubble. In
    // the "too few" case the pattern fills three cells but the source holds two walls.
    const ItemStack wall("castle:stonewall"), rubble99("castle:rubble", 99);
    const std::vector<Case> cases = {
        {"no recipe", {ItemStack("default:dirt")}, {ItemStack("default:dirt", 5)}, {}},
        {"too few in src", {wall, wall, wall}, {ItemStack("castle:stonewall", 2)}, {}},
        {"dst full", {wall}, {ItemStack("castle:stonewall", 3)}, {rubble99, rubble99, rubble99, rubble99}},
        {"empty src", {wall}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one bench, so whatever the previous case left is cleared first.
        for (const char* l : {"rec", "src", "dst"}) inv().set_list(l, {});
        for (std::size_t i = 0; i < c.rec.size(); ++i) inv().set_stack("rec", static_cast<int>(i), c.rec[i]);
        for (std::size_t i = 0; i < c.src.size(); ++i) inv().set_stack("src", static_cast<int>(i), c.src[i]);
        for (std::size_t i = 0; i < c.dst.size(); ++i) inv().set_stack("dst", static_cast<int>(i), c.dst[i]);
        // Compares the metadata as a whole, so a change to any stored field fails the case, not
        // just a moved item.
        const auto before = w.meta(kBench).to_table();
        seconds(6);
        EXPECT_EQ(w.meta(kBench).to_table(), before);
    }
}

// Moves into and out of the bench between runs never make or lose items:
// what is left is what went in, less one per pattern cell per craft, and the
// crafts made are what the counts predict.
TEST_F(WorkbenchTest, MovesInAnyOrderNeitherDuplicateNorLoseItems) {
    // A put goes through set_stack and so sets the slot's content; rows should name a slot that is
    // empty at that moment, or the walls replaced there would be missing from the sum.
    struct Move {
        enum { put, take } kind;
        const char* list;
        int index;
        ItemStack stack;   // put: added to the slot; take: emptied from it
    };
    struct Case {
        const char* what;
        std::vector<Move> moves;   // one move before each 5-second run
        // walls_in counts the source walls alone, since the wall in the pattern is never used up.
        // rubble_out is a lower bound, as the exact moment of a craft within a run is left open.
        int walls_in, rubble_out;
    };
    const ItemStack w3("castle:stonewall", 3), w1("castle:stonewall", 1);
    // Traced for "fill, pattern, take back": nothing happens in the first run for want of a
    // pattern, the second makes at least one rubble, and the take then removes the walls that
    // remain. With one craft that is 2 walls taken and 1 rubble, again 3.
    const std::vector<Case> cases = {
        {"fill then pattern", {{Move::put, "src", 0, w3}, {Move::put, "rec", 4, w1}}, 3, 2},
        {"pattern then fill", {{Move::put, "rec", 0, w1}, {Move::put, "src", 7, w3}}, 3, 1},
        {"fill, pattern, take back",
         {{Move::put, "src", 0, w3}, {Move::put, "rec", 0, w1}, {Move::take, "src", 0, {}}}, 3, 1},
        {"pattern, fill, take result",
         {{Move::put, "rec", 0, w1}, {Move::put, "src", 2, w3}, {Move::take, "dst", 0, {}}}, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* l : {"rec", "src", "dst"}) inv().set_list(l, {});
        int taken_walls = 0, taken_rubble = 0;
        for (const Move& m : c.moves) {
            if (m.kind == Move::put) {
                inv().set_stack(m.list, m.index, m.stack);
            } else {
                // Read before the slot is emptied: how much is in it depends on the crafts so far,
                // and what leaves the bench must still enter the sum.
                const ItemStack s = inv().get_stack(m.list, m.index);
                if (s.name == "castle:stonewall") taken_walls += s.count;
                if (s.name == "castle:rubble") taken_rubble += s.count;
                inv().set_stack(m.list, m.index, ItemStack());
            }
            seconds(5);
        }
        seconds(30);   // let it finish
        const int rubble = count_of(inv().get_list("dst"), "castle:rubble") + taken_rubble;
        const int walls_left = count_of(inv().get_list("src"), "castle:stonewall") + taken_walls;
        EXPECT_EQ(walls_left + rubble, c.walls_in);   // one wall per rubble, nothing more, nothing less
        EXPECT_GE(rubble, c.rubble_out);
    }
}

TEST(CrateTest, OpenToAllAndDiggableOnlyEmpty) {
    test::WorldFixture w{castle_options()};
    w.set_node({0, 1, 0}, "castle:crate");
    tolvane::NodeMeta& meta = w.meta({0, 1, 0});
    EXPECT_EQ(meta.get_string("infotext"), "Crate");
    EXPECT_EQ(meta.inventory().get_size("main"), 24);
    EXPECT_EQ(meta.get_string("formspec"),
              "size[8,9]list[current_name;main;0,0;8,4;]list[current_player;main;0,5;8,4;]");
    ObjectRef bob = w.add_player("bob", {0, 1, -3});
    const tolvane::ItemDef& crate = w.core().node_def("castle:crate");
    // Slot 23 is the last of the 24, so can_dig has to look at the whole list.
    meta.inventory().set_stack("main", 23, ItemStack("default:dirt"));
    EXPECT_FALSE(crate.can_dig({0, 1, 0}, bob));
    meta.inventory().set_stack("main", 23, ItemStack());
    EXPECT_TRUE(crate.can_dig({0, 1, 0}, bob));
    // The callback is called by hand and no item moves; what counts is the line it writes to the
    // action log.
    crate.on_metadata_inventory_put({0, 1, 0}, "main", 0, ItemStack("default:dirt"), bob);
    EXPECT_TRUE(w.logged(tolvane::LogLevel::action, "bob moves stuff to crate at (0,1,0)"));
}

TEST(OrbTest, AnyoneTurnsDayToNightAndBackAsOftenAsTheyLike) {
    test::WorldFixture w{castle_options()};
    ObjectRef bob = w.add_player("bob");
    struct Case {
        const char* orb;
        double time;
    };
    // The second round starts from the day the first one ended with, so each orb is also used
    // after the other.
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : {Case{"castle:orb_night", 0.0}, Case{"castle:orb_day", 0.5}}) {
            SCOPED_TRACE(c.orb);
            w.wield(bob, c.orb);
            w.use(bob, PointedThing{});
            // Time is a fraction of the day: 0.0 is midnight, 0.5 noon.
            EXPECT_NEAR(w.host().get_timeofday(), c.time, 1e-3);
            EXPECT_EQ(w.wielded(bob), ItemStack(c.orb));   // not used up
        }
    }
}

TEST(TapestryTest, LengthsReachOneTwoAndThreeNodesUpWithFreeCellsAbove) {
    test::WorldFixture w{castle_options()};
    struct Case {
        const char* name;
        double top;
    };
    for (const Case& c : {Case{"castle:tapestry_red", 1.5}, Case{"castle:long_tapestry_red", 2.5},
                          Case{"castle:very_long_tapestry_red", 3.5}}) {
        SCOPED_TRACE(c.name);
        const tolvane::ItemDef& def = w.core().node_def(c.name);
        ASSERT_TRUE(def.selection_box);
        // Index 4 is the box's upper y. A node's own cell ends at 0.5, so 1.5 reaches one node up
        // and 3.5 three.
        EXPECT_DOUBLE_EQ(def.selection_box->fixed.at(0)[4], c.top);
        ASSERT_TRUE(def.node_box);
        EXPECT_DOUBLE_EQ(def.node_box->fixed.at(0)[4], c.top);
        EXPECT_EQ(def.node_box->fixed.size(), 9u);
    }
    // The cells the cloth reaches into can still be built in.
    w.set_node({0, 1, 0}, "castle:very_long_tapestry_red");
    w.set_node({0, 2, 0}, "default:stone");
    EXPECT_EQ(w.node({0, 1, 0}).name, "castle:very_long_tapestry_red");
    EXPECT_EQ(w.node({0, 2, 0}).name, "default:stone");
}

}  // namespace
}  // namespace castle_test

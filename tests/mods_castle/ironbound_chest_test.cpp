// The ironbound chest: only its owner (by exact name) opens, fills, empties
// or digs it; strangers are refused with their own log line.
#include "tests/mods_castle/castle_world.h"

namespace castle_test {
namespace {

// The chest stands directly on the floor node, so placing on kFloor puts it at kChest.
const Pos kFloor{0, 0, 0}, kChest{0, 1, 0};

class IronboundChestTest : public ::testing::Test {
protected:
    // Lets alice place the chest by hand, since the owner is recorded during placing. If the
    // ASSERT at the end fails, Google Test skips the test body, so no test runs without a chest.
    void SetUp() override {
        w.set_node(kFloor, "default:stone");
        alice = w.add_player("alice", {0, 1, -2});
        bob = w.add_player("bob", {0, 1, -3});
        w.wield(alice, "castle:ironbound_chest");
        w.place_on(alice, kFloor);
        ASSERT_EQ(w.node(kChest).name, "castle:ironbound_chest");
    }
    // Gives access to the chest's callbacks, so a test can call one directly with any player and
    // check its answer alone, without moving items.
    const tolvane::ItemDef& def() { return w.core().node_def("castle:ironbound_chest"); }

    test::WorldFixture w{castle_options()};
    ObjectRef alice, bob;
};

TEST_F(IronboundChestTest, PlacingMakesThePlacerItsOwner) {
    tolvane::NodeMeta& meta = w.meta(kChest);
    EXPECT_EQ(meta.get_string("owner"), "alice");
    EXPECT_EQ(meta.get_string("infotext"), "Ironbound Chest (owned by alice)");
    EXPECT_EQ(meta.get_string("formspec"), "");
    // 32 slots match the 8 by 4 list that the chest's form shows.
    EXPECT_EQ(meta.inventory().get_size("main"), 32);
}

TEST_F(IronboundChestTest, OwnerIsAllowedEverythingAndStrangersNothing) {
    ObjectRef alice_upper = w.add_player("Alice", {0, 1, -4});   // differs only in case: a stranger
    const ItemStack five("default:dirt", 5);
    struct Case {
        ObjectRef who;
        int expected;
    };
    // The callbacks answer with the number of items that may be moved: all 5 for the owner, 0 for
    // a refusal.
    for (const Case& c : {Case{alice, 5}, Case{bob, 0}, Case{alice_upper, 0}}) {
        SCOPED_TRACE(c.who->get_player_name());
        // Each case starts with an empty log, so a line left by an earlier player cannot be taken
        // for this one's.
        w.clear_log();
        EXPECT_EQ(def().allow_metadata_inventory_move(kChest, "main", 0, "main", 1, 5, c.who), c.expected);
        EXPECT_EQ(def().allow_metadata_inventory_put(kChest, "main", 0, five, c.who), c.expected);
        EXPECT_EQ(def().allow_metadata_inventory_take(kChest, "main", 0, five, c.who), c.expected);
        const bool refused_line = w.logged(tolvane::LogLevel::action,
                                           c.who->get_player_name() +
                                               " tried to access a locked chest belonging to alice at (0,1,0)");
        // Checked both ways: a refusal must leave the line, and the owner's access must not.
        EXPECT_EQ(refused_line, c.expected == 0);
    }
}

TEST_F(IronboundChestTest, OnlyTheOwnerSeesTheForm) {
    // Points at the chest from above, with the free node at y 2.
    const tolvane::PointedThing pt = tolvane::PointedThing::node(kChest, {0, 2, 0});
    w.wield(bob, "");
    w.clear_log();
    w.place(bob, pt);   // a right-click on the chest
    // Opening is refused in silence: bob gets neither a form nor a log line that mentions a chest.
    // That differs from the allow callbacks, which do log a refusal.
    EXPECT_TRUE(w.forms(bob).empty());
    for (const auto& [level, line] : w.log_lines()) EXPECT_EQ(line.find("chest"), std::string::npos) << line;

    w.wield(alice, "");
    w.place(alice, pt);
    // An ASSERT, because the next checks read the first form. The form's text must name the
    // chest's own position, 0,1,0, or it would show the slots of another node.
    ASSERT_EQ(w.forms(alice).size(), 1u);
    EXPECT_EQ(w.forms(alice)[0].first, "castle:ironbound_chest");
    EXPECT_EQ(w.forms(alice)[0].second,
              "size[8,9]list[nodemeta:0,1,0;main;0,0;8,4;]list[current_player;main;0,5;8,4;]");
}

// The on_ callbacks report a transfer after it has happened, so calling them here writes the log
// lines without any item changing place. Only the wording tells them apart: "in" for a move, "to"
// for a put and "from" for a take.
TEST_F(IronboundChestTest, TransfersAreLoggedAsALockedChest) {
    def().on_metadata_inventory_move(kChest, "main", 0, "main", 1, 1, alice);
    def().on_metadata_inventory_put(kChest, "main", 0, ItemStack("default:dirt"), alice);
    def().on_metadata_inventory_take(kChest, "main", 0, ItemStack("default:dirt"), alice);
    EXPECT_TRUE(w.logged(tolvane::LogLevel::action, "alice moves stuff in locked chest at (0,1,0)"));
    EXPECT_TRUE(w.logged(tolvane::LogLevel::action, "alice moves stuff to locked chest at (0,1,0)"));
    EXPECT_TRUE(w.logged(tolvane::LogLevel::action, "alice takes stuff from locked chest at (0,1,0)"));
}

// Tests the two conditions one at a time: first the owner with a full chest, then a stranger with
// an empty one, and last the owner with an empty one, the only case that succeeds.
TEST_F(IronboundChestTest, OnlyTheOwnerDigsItAndOnlyWhenEmpty) {
    // A single item in any slot is enough to keep the chest in place; slot 7 shows that not just
    // the first slot is looked at.
    w.meta(kChest).inventory().set_stack("main", 7, ItemStack("default:dirt", 1));
    w.wield(alice, "default:pick_steel");
    w.dig(alice, kChest);
    EXPECT_EQ(w.node(kChest).name, "castle:ironbound_chest");

    // Emptied before bob tries, so that his failure can only come from not being the owner.
    w.meta(kChest).inventory().set_stack("main", 7, ItemStack());
    w.wield(bob, "default:pick_steel");
    w.dig(bob, kChest);
    EXPECT_EQ(w.node(kChest).name, "castle:ironbound_chest");

    w.dig(alice, kChest);
    EXPECT_EQ(w.node(kChest).name, "air");
}

// set_node puts the chest down without a placer, so no owner is recorded. Nobody matches then:
// even alice, who owns the other chest, may neither fill this one nor dig it, though it is empty.
TEST_F(IronboundChestTest, AChestNotPlacedByAPlayerIsNobodys) {
    const Pos other{3, 1, 0};
    w.set_node(other, "castle:ironbound_chest");
    EXPECT_EQ(w.meta(other).get_string("owner"), "");
    EXPECT_EQ(def().allow_metadata_inventory_put(other, "main", 0, ItemStack("default:dirt"), alice), 0);
    EXPECT_FALSE(def().can_dig(other, alice));
}

}  // namespace
}  // namespace castle_test

// The campfire: lighting from its fuel slot, burning four times as long as
// the fuel's burn time, cooking four times slower, going out, and the swap
// between its two forms that keeps everything in its metadata. Each test step
// is one second: one run of its modifier.
#include <algorithm>

#include "games/tolvane_game/mods/default/default.h"
#include "tests/mods_fire/fire_world.h"

namespace fire_test {
namespace {

// The helpers below all read this one position, so a test that puts another node here changes what
// meta(), inv() and name() report.
const Pos kFire{0, 0, 0};

class CampfireTest : public ::testing::Test {
protected:
    void SetUp() override {
        player = w.add_player("alice", {0, 0, 3});
        ASSERT_TRUE(w.set_node(kFire, "campfire:campfire"));
    }
    // Looked up again at each call, so a check made after the fire has changed form reads what the
    // position holds at that moment.
    tolvane::NodeMeta& meta() { return w.meta(kFire); }
    tolvane::Inventory& inv() { return meta().inventory(); }
    // Makes that many separate steps of 1.0 s, not one long step, so run counts simply add up from
    // call to call.
    void run(int seconds = 1) { w.step(seconds, 1.0); }
    std::string name() { return w.node(kFire).name; }
    std::string cold_form() { return w.core().api<tolvane::DefaultApi>()->furnace_inactive_formspec; }

    test::WorldFixture w{options()};
    ObjectRef player;
};

TEST_F(CampfireTest, APlacedCampfireNamesItselfThenAsksForWood) {
    EXPECT_EQ(meta().get_string("infotext"), "Campfire");
    EXPECT_EQ(meta().get_string("formspec"), "");
    EXPECT_EQ(inv().get_size("fuel"), 1);
    EXPECT_EQ(inv().get_size("src"), 1);
    EXPECT_EQ(inv().get_size("dst"), 4);
    run();
    EXPECT_EQ(meta().get_string("infotext"), "Put more wood on the fire!");
    EXPECT_EQ(meta().get_string("formspec"), cold_form());
    EXPECT_EQ(name(), "campfire:campfire");
}

// The torch lasts sixteen burning runs, and the percentage is the share already burnt, rounded
// down: run 2 shows 1/16 (6.25) as 6%, run 9 shows 8/16 as 50%, and run 16 shows 15/16 (93.75) as
// 93%.
TEST_F(CampfireTest, OneTorchBurnsSixteenRunsThenTheFireGoesOut) {
    inv().set_stack("fuel", 0, ItemStack("default:torch"));
    struct Expect {
        int run;
        std::string node, infotext;
    };
    const std::vector<Expect> table = {
        {1, "campfire:campfire", "Campfire"},   // lit: the torch is taken, nothing shown yet
        {2, "campfire:campfire_active", "Furnace active: 6%"},
        {9, "campfire:campfire_active", "Furnace active: 50%"},
        {16, "campfire:campfire_active", "Furnace active: 93%"},
        {17, "campfire:campfire", "Put more wood on the fire!"},
    };
    int done = 0;
    for (const Expect& e : table) {
        // Expect::run counts from the start of the test, so only the difference is stepped, for
        // example 9 - 2 = 7. The rows must stay in ascending order.
        run(e.run - done);
        done = e.run;
        EXPECT_EQ(name(), e.node) << "run " << e.run;
        EXPECT_EQ(meta().get_string("infotext"), e.infotext) << "run " << e.run;
        if (e.run == 9) {
            EXPECT_NE(meta().get_string("formspec").find("[lowpart:50:default_furnace_fire_fg.png"), std::string::npos);
        }
    }
    EXPECT_TRUE(inv().is_empty("fuel"));   // used up whole
    EXPECT_EQ(meta().get_string("formspec"), cold_form());
}

TEST_F(CampfireTest, CookingTakesFourTimesItsTimeAndCarriesOverToTheNextFuel) {
    // Cobble cooks in 3 s: 12 s of campfire. Two torches: 16 runs each.
    inv().set_stack("fuel", 0, stack("default:torch 2"));
    inv().set_stack("src", 0, stack("default:cobble 2"));
    // The first run only lights the fire; the twelve after it cook the first cobble.
    run(1 + 12);
    EXPECT_EQ(count_of(inv().get_list("dst"), "default:stone"), 1);
    EXPECT_EQ(count_of(inv().get_list("src"), "default:cobble"), 1);
    // This covers runs 14 to 25, while the first torch is spent at run 17. The fuel slot is then
    // empty although the second torch is still burning.
    run(12);   // the second cobble cooks across the change of torches
    EXPECT_EQ(count_of(inv().get_list("dst"), "default:stone"), 2);
    EXPECT_EQ(name(), "campfire:campfire_active");
    EXPECT_TRUE(inv().is_empty("fuel"));
    // Run 35 lies beyond the 32 burning runs of both torches, so the fire must be out.
    run(10);
    EXPECT_EQ(name(), "campfire:campfire");
}

TEST_F(CampfireTest, WithNoRoomForTheResultItSaysSoAndCooksAgain) {
    // The four full stacks of another item must cover the whole of "dst"; one free slot would let
    // the stone in.
    for (int i = 0; i < 4; ++i) inv().set_stack("dst", i, stack("default:dirt 99"));
    inv().set_stack("fuel", 0, stack("default:torch 2"));
    inv().set_stack("src", 0, ItemStack("default:cobble"));
    run(1 + 12);
    EXPECT_EQ(count_of(inv().get_list("src"), "default:cobble"), 1);
    // Exactly one message, because the attempt falls due only at run 13. The cooking time then
    // returns to zero, and another attempt would need twelve more runs.
    EXPECT_EQ(std::count(w.printed_lines().begin(), w.printed_lines().end(), "Could not insert 'default:stone'"), 1);
    EXPECT_EQ(meta().get_float("src_time"), 0);
}

TEST_F(CampfireTest, SomethingThatCannotCookStaysWhileTheFireBurns) {
    inv().set_stack("fuel", 0, ItemStack("default:torch"));
    inv().set_stack("src", 0, ItemStack("default:dirt"));
    // Ten runs stay within the torch's sixteen, so a fire found out here could not be blamed on
    // spent fuel.
    run(10);
    EXPECT_EQ(inv().get_stack("src", 0), ItemStack("default:dirt"));
    EXPECT_TRUE(inv().is_empty("dst"));
    EXPECT_EQ(name(), "campfire:campfire_active");
}

TEST_F(CampfireTest, TheLitFormDigsOnlyEmptyAndWithAPickBothGiveTheUnlitOne) {
    w.set_node(kFire, "campfire:campfire_active");
    EXPECT_EQ(meta().get_string("infotext"), "Furnace");
    EXPECT_EQ(meta().get_string("formspec"), cold_form());
    inv().set_stack("src", 0, ItemStack("default:dirt"));
    w.wield(player, "default:pick_steel");
    // These two asserts establish that the node refuses digging because of its contents, before
    // the dig itself is tried with a suitable tool.
    ASSERT_FALSE(inv().is_empty("src"));
    ASSERT_FALSE(w.core().registered_items.find("campfire:campfire_active")->can_dig({0, 0, 0}, player));
    w.dig(player, kFire);
    EXPECT_EQ(name(), "campfire:campfire_active");   // not empty
    inv().set_stack("src", 0, ItemStack());
    w.dig(player, kFire);
    EXPECT_EQ(name(), "air");
    EXPECT_TRUE(w.inventory(player).contains_item("main", ItemStack("campfire:campfire")));

    // The hand cannot dig the lit one (cracky 2), but breaks the unlit one.
    const tolvane::ToolCapabilities hand = w.host().get_tool_capabilities(ItemStack());
    // Asks for the dig parameters from the node's groups and the empty hand alone, so can_dig and
    // the inventory play no part. The parameter hides the fixture's name() inside the lambda.
    auto by_hand = [&](const char* name) {
        return w.host().get_dig_params(w.core().registered_items.find(name)->groups, hand).diggable;
    };
    EXPECT_FALSE(by_hand("campfire:campfire_active"));
    EXPECT_TRUE(by_hand("campfire:campfire"));
    w.set_node(kFire, "campfire:campfire");
    w.wield(player, "");
    w.dig(player, kFire);
    EXPECT_EQ(name(), "air");
    // One from the lit form dug with the pick, one from the unlit form dug by hand.
    EXPECT_EQ(count_of(w.inventory(player).get_list("main"), "campfire:campfire"), 2);
    EXPECT_TRUE(w.host().get_craft_recipe("campfire:campfire").has_value());
}

}  // namespace
}  // namespace fire_test

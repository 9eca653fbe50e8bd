// The gauges: a health bar over each player's head and a progress bar over
// each furnace a player places, following their owner and going with it.

#include "tests/mods_hud/hud_world.h"

using namespace hudtest;

namespace {

// Only objects that are still valid count, so an empty result means that each bar of this kind is
// removed or lies beyond the search distance of 20 around `near`. A test that moves its player far
// from the origin has to pass a position.
std::vector<ObjectRef> gauges_of_kind(test::WorldFixture& w, const std::string& kind, Pos near = {0, 0, 0}) {
    std::vector<ObjectRef> out;
    for (const ObjectRef& o : w.objects_near(near, 20)) {
        auto* sp = dynamic_cast<engine::objects::ServerObject*>(o.get());
        if (sp && sp->kind() == kind && o->is_valid()) out.push_back(o);
    }
    return out;
}

// Gives an empty text for a bar with no textures, so a comparison fails with a readable message
// instead of reading past the end of the list.
std::string texture(const ObjectRef& bar) {
    const auto& t = bar->get_properties().textures;
    return t.empty() ? std::string() : t[0];
}

}  // namespace

TEST(GaugesTest, EveryPlayerGetsAHealthBarOverTheHeadThatFollowsTheirHealth) {
    test::WorldFixture w(options());
    auto alice = w.add_player("alice", {3, 0, 3});
    const auto bars = gauges_of_kind(w, "gauges:hp_bar", {3, 0, 3});
    ASSERT_EQ(bars.size(), 1u);
    const ObjectRef bar = bars[0];
    EXPECT_EQ(bar->get_attach(), alice);
    EXPECT_EQ(bar->get_properties().visual, "sprite");
    EXPECT_EQ(bar->get_properties().visual_size, (Pos{1, 1.0 / 16, 5}));
    EXPECT_FALSE(bar->get_properties().physical);
    // The picture is checked only after a step, here and after each change of health below,
    // because the bar takes up its owner's value when the world runs.
    w.step();
    EXPECT_EQ(texture(bar), "20.png");
    alice->set_hp(7);
    w.step();
    EXPECT_EQ(texture(bar), "7.png");
    alice->set_pos({10, 4, 3});
    w.step();
    // The height is the player's own plus 0.9: 4 + 0.9 = 4.9, while x and z are the player's
    // unchanged.
    EXPECT_EQ(bar->get_pos(), (Pos{10, 4.9, 3})) << "it rides above the player";
}

// A bar has to belong to one player object and not to a name. With the name back in use before the
// next step, a lookup by name would find the new alice and keep the old bar alive, leaving two
// bars over one head.
TEST(GaugesTest, ABarWhosePlayerLeftRemovesItselfEvenIfTheNameCameBack) {
    test::WorldFixture w(options());
    auto alice = w.add_player("alice");
    // `at(0)` throws when no bar was made, which fails the test here instead of reading from an
    // empty list.
    const ObjectRef old_bar = gauges_of_kind(w, "gauges:hp_bar").at(0);
    w.remove_player(alice);
    auto again = w.add_player("alice");   // before the old bar's next step
    w.step();
    EXPECT_FALSE(old_bar->is_valid());
    const auto bars = gauges_of_kind(w, "gauges:hp_bar");
    // Exactly one bar shows both halves of the rule: the old one is gone, and the new one was not
    // removed along with it.
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(bars[0]->get_attach(), again);
    w.remove_player(again);
    w.step(2);
    EXPECT_TRUE(gauges_of_kind(w, "gauges:hp_bar").empty());
}

TEST(GaugesTest, AFurnaceBarFollowsPercAndGoesWhenTheFurnaceIsDug) {
    test::WorldFixture w(options());
    auto alice = w.add_player("alice", {0, 0, 0});
    // The stone is what the player places against; the new node then lands on top of it, at {2, 0,
    // 0}.
    w.set_node({2, -1, 0}, "default:stone");
    w.wield(alice, "default:cobble");
    w.place_on(alice, {2, -1, 0});
    EXPECT_TRUE(gauges_of_kind(w, "gauges:furnace_bar").empty()) << "other nodes get no bar";

    // Clears the cobble so that the furnace can take the very same spot.
    w.set_node({2, 0, 0}, "air");
    w.wield(alice, "default:furnace");
    w.place_on(alice, {2, -1, 0});
    ASSERT_EQ(w.node({2, 0, 0}).name, "default:furnace");
    const auto bars = gauges_of_kind(w, "gauges:furnace_bar");
    ASSERT_EQ(bars.size(), 1u);
    const ObjectRef bar = bars[0];
    // The bar hangs one node above the furnace: y is 0 + 1.
    EXPECT_EQ(bar->get_pos(), (Pos{2, 1, 0}));
    EXPECT_EQ(bar->get_properties().visual_size, (Pos{14.0 / 16, 1.0 / 20, 5}));
    w.step();
    EXPECT_EQ(texture(bar), "0.png") << "an empty perc before the first run shows an empty bar";

    // Burning: half of a coal lump's 40 seconds shows half a bar.
    w.inventory(alice);   // (the furnace's own inventory below)
    tolvane::Inventory& inv = w.meta({2, 0, 0}).inventory();
    inv.set_stack("fuel", 0, tolvane::ItemStack("default:coal_lump", 1));
    // The furnace gets something to smelt as well as fuel before the clock runs.
    inv.set_stack("src", 0, tolvane::ItemStack("default:cobble", 1));
    // 20 of the 40 seconds are half, and half of the 20 steps of a bar is "10". The extra second
    // leaves time for the furnace to write perc and for the bar to read it.
    run_for(w, 21);
    EXPECT_EQ(w.meta({2, 0, 0}).get_string("perc"), "10");
    EXPECT_EQ(texture(bar), "10.png");
    // Now 43 seconds have passed in all, more than the single lump's 40. Nothing is left to burn,
    // so perc falls back to "0".
    run_for(w, 22);
    EXPECT_EQ(w.meta({2, 0, 0}).get_string("perc"), "0");
    EXPECT_EQ(texture(bar), "0.png");

    // Another node in its place keeps the bar; air takes it away at the next step.
    w.set_node({2, 0, 0}, "default:stone");
    w.step();
    EXPECT_TRUE(bar->is_valid());
    w.set_node({2, 0, 0}, "default:furnace");
    w.wield(alice, "default:pick_steel");
    w.dig(alice, {2, 0, 0});
    // Makes sure that the dig happened; a refused dig would otherwise look like a bar that failed
    // to go.
    ASSERT_EQ(w.node({2, 0, 0}).name, "air");
    w.step();
    EXPECT_FALSE(bar->is_valid());
}

TEST(GaugesTest, PercTextsOutsideTheTwentyOnePicturesShowAnEmptyBar) {
    struct Case {
        std::string perc, texture;
    };
    // The cases sit on the edges: 0 and 20 are the first and last pictures, 21 and -1 lie just
    // outside, and "5x" shows that a number followed by other characters is refused as a whole and
    // not read as 5.
    for (const Case& c : std::vector<Case>{{"0", "0.png"}, {"7", "7.png"}, {"20", "20.png"}, {"", "0.png"},
                                           {"21", "0.png"}, {"-1", "0.png"}, {"5x", "0.png"}})
        EXPECT_EQ(tolvane::furnace_gauge_texture(c.perc), c.texture) << '"' << c.perc << '"';
}

TEST(GaugesTest, AfterARestartOldBarsGoAndAJoiningPlayerGetsOneNewBar) {
    const std::filesystem::path world =
        std::filesystem::temp_directory_path() / ("tolvane-gauges-restart-" + std::to_string(::getpid()));
    // Clears what an earlier run with the same process number may have left, so that the first
    // world starts empty.
    std::filesystem::remove_all(world);
    {
        auto o = options();
        o.world_dir = world;
        // This world lives only to the end of the block, so it is closed before the second one
        // opens the same directory.
        test::WorldFixture w(o);
        auto alice = w.add_player("alice", {1, 0, 1});
        w.set_node({2, -1, 0}, "default:stone");
        w.wield(alice, "default:furnace");
        w.place_on(alice, {2, -1, 0});
        w.step(2);
        ASSERT_EQ(gauges_of_kind(w, "gauges:furnace_bar").size(), 1u);
        // Left while the world runs on: the player's bar is saved with its block.
        w.step(2);
    }
    {
        auto o = options();
        o.world_dir = world;
        test::WorldFixture w(o);
        w.node({2, 1, 0});   // loads the block with the saved bars
        // The host brings the saved bars back without their links: they go at their first step.
        w.step(2);
        // Both kinds must be gone before anyone joins; only then does the single bar counted
        // further down have to be the new player's.
        EXPECT_TRUE(gauges_of_kind(w, "gauges:furnace_bar").empty());
        EXPECT_TRUE(gauges_of_kind(w, "gauges:hp_bar").empty());
        auto alice = w.add_player("alice");
        w.step(2);
        const auto bars = gauges_of_kind(w, "gauges:hp_bar");
        ASSERT_EQ(bars.size(), 1u);
        EXPECT_EQ(bars[0]->get_attach(), alice);
        EXPECT_EQ(texture(bars[0]), "20.png");
    }
    std::filesystem::remove_all(world);
}

TEST(GaugesTest, BarsWithoutALinkAsTheHostRecreatesThemRemoveThemselvesAtTheirFirstStep) {
    test::WorldFixture w(options());
    // With a real furnace under the bar, only the missing link can be the reason for its going,
    // not a missing furnace.
    w.set_node({0, 0, 0}, "default:furnace");
    const ObjectRef furnace_bar = w.host().add_entity({0, 1, 0}, "gauges:furnace_bar");
    const ObjectRef hp_bar = w.host().add_entity({0, 2, 0}, "gauges:hp_bar");
    ASSERT_TRUE(furnace_bar && hp_bar);
    w.step();
    EXPECT_FALSE(furnace_bar->is_valid());
    EXPECT_FALSE(hp_bar->is_valid());
}

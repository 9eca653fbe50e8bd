// The status bars: what a joining player's screen gets, where the bars sit,
// and that each bar follows its value (and only changes when it changed).

#include "tests/mods_hud/hud_world.h"

using namespace hudtest;
using tolvane::HudVec2;

TEST(HudBarsTest, BarsReplaceTheBuiltInOnesHalfASecondAfterJoining) {
    test::WorldFixture w(options());
    auto alice = w.add_player("alice");
    // No step has run yet at this point. The 0.6 seconds that follow are 12 steps of 0.05, just
    // past the half second.
    EXPECT_FALSE(element(alice, "hud_heart_fg.png")) << "not before half a second";
    run_for(w, 0.6);

    const tolvane::HudFlags flags = alice->hud_get_flags();
    EXPECT_FALSE(flags.healthbar);
    EXPECT_FALSE(flags.breathbar);
    // Only the health and breath bars are switched off; the rest of the client's display has to
    // stay.
    EXPECT_TRUE(flags.hotbar && flags.crosshair && flags.wielditem);
    EXPECT_EQ(alice->hud_get_hotbar_image(), "hud_hotbar.png");
    EXPECT_EQ(alice->hud_get_hotbar_selected_image(), "hud_hotbar_selected.png");

    // In the order they are made: hunger, health, breath; no armor without "3d_armor".
    struct Bar {
        std::string texture;
        double number;
        HudVec2 position, offset;
    };
    const std::vector<Bar> expected = {
        {"hud_hunger_bg.png", 20, {0.5, 0.9}, {15, 2}},   {"hud_hunger_fg.png", 20, {0.5, 0.9}, {15, 2}},
        {"hud_heart_bg.png", 20, {0.5, 0.9}, {-175, 2}},  {"hud_heart_fg.png", 20, {0.5, 0.9}, {-175, 2}},
        {"hud_air_fg.png", 0, {0.5, 0.9}, {15, -15}},
    };
    auto* sp = dynamic_cast<engine::objects::ServerObject*>(alice.get());
    std::vector<tolvane::HudElement> shown;
    for (const auto& [id, e] : sp->hud().elements) shown.push_back(e);
    // Has to stop the test on a mismatch, because the loop below uses one index for both lists.
    ASSERT_EQ(shown.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].texture);
        EXPECT_EQ(shown[i].type, "statbar");
        EXPECT_EQ(shown[i].text, expected[i].texture);
        // The breath bar starts at 0 while the others start at 20, because full breath is drawn as
        // an empty bar.
        EXPECT_EQ(shown[i].number, expected[i].number);
        EXPECT_EQ(shown[i].position, expected[i].position);
        EXPECT_EQ(shown[i].offset, expected[i].offset);
        EXPECT_EQ(shown[i].alignment, (HudVec2{-1, -1}));
        // The default layout leaves the size unset; it gets a value only from a hud.conf or from
        // the scalable layout.
        EXPECT_FALSE(shown[i].size.has_value());
    }
}

TEST(HudBarsTest, WithoutDamageNoBarsAndNoLoopWorkButTheBuiltInBarsAreHidden) {
    test::WorldFixture w(options({{"enable_damage", "false"}}));
    auto alice = w.add_player("alice");
    // Goes past the start of the loop, so that the missing changes below come from the disabled
    // damage and not from a loop that has yet to begin.
    start_loop(w);
    EXPECT_FALSE(alice->hud_get_flags().healthbar);
    EXPECT_FALSE(alice->hud_get_flags().breathbar);
    auto* sp = dynamic_cast<engine::objects::ServerObject*>(alice.get());
    EXPECT_TRUE(sp->hud().elements.empty());
    // Hunger was not switched off by name here: turning damage off turns it off too.
    EXPECT_FALSE(hud(w).settings().enable_hunger);
    alice->set_hp(7);
    run_for(w, 5);
    EXPECT_EQ(hud(w).hud_changes(), 0u);
    // The object's health is 7 by now, but the package's own record still holds 20, since nothing
    // copies the value over.
    EXPECT_EQ(hud(w).player("alice")->health, 20) << "the loop leaves the values alone";
}

TEST(HudBarsTest, WithHungerOffAndNoConfTheBreathBarTakesTheHungerBarsPlace) {
    test::WorldFixture w(options({{"hud_hunger_enable", "false"}}));
    auto alice = w.add_player("alice");
    run_for(w, 0.6);
    EXPECT_FALSE(element(alice, "hud_hunger_fg.png"));
    EXPECT_FALSE(element(alice, "hud_hunger_bg.png"));
    ASSERT_TRUE(element(alice, "hud_air_fg.png"));
    // {15, 2} is where the hunger bar normally sits. With hunger on, the breath bar is one row
    // higher, at {15, -15}.
    EXPECT_EQ(element(alice, "hud_air_fg.png")->offset, (HudVec2{15, 2}));
    EXPECT_EQ(w.inventory(alice).get_size("hunger"), 1) << "the list is there even so";
    EXPECT_TRUE(w.inventory(alice).get_stack("hunger", 0).empty());
}

TEST(HudBarsTest, HudConfReplacesDefaultsAndReportsTheLinesItCannotRead) {
    GameDirWithConf game(
        "# my bars\n"
        "HUD_SIZE = {x = 24, y = 24}\n"
        "HUD_HEALTH_OFFSET = -200, 5\n"
        "HUD_TICK = fast\n"
        "HUD_AIR_POS = {x = 0.4}\n"
        "HUD_HUNGER_POS = (0.5, 1)\n");
    // Hunger is off so that the breath bar would move into its place if there were no hud.conf;
    // the check on its offset below depends on this.
    auto o = options({{"hud_hunger_enable", "false"}});
    o.game_dir = game.path();
    test::WorldFixture w(o);
    auto alice = w.add_player("alice");
    run_for(w, 0.6);
    auto heart = element(alice, "hud_heart_fg.png");
    ASSERT_TRUE(heart);
    EXPECT_EQ(heart->offset, (HudVec2{-200, 5}));
    // The one size setting applies to the bars in general, so the heart has it although the file
    // names no size for health.
    EXPECT_EQ(heart->size, (HudVec2{24, 24}));
    EXPECT_EQ(hud(w).settings().tick, 0.1) << "a number that is text keeps the default";
    EXPECT_EQ(element(alice, "hud_air_fg.png")->position, (HudVec2{0.5, 0.9})) << "a position without its y too";
    // With a hud.conf the breath bar keeps its own place even with hunger off.
    EXPECT_EQ(element(alice, "hud_air_fg.png")->offset, (HudVec2{15, -15}));
    // The hunger position is read although hunger is off: the file fills in settings whether or
    // not their bar is shown.
    EXPECT_EQ(hud(w).settings().hunger_pos, (HudVec2{0.5, 1}));
    const std::string file = game.conf().string();
    // A report is made of the file's path, the line, the setting and the problem, so the whole
    // text has to match.
    EXPECT_TRUE(w.logged(tolvane::LogLevel::error, file + ":4: HUD_TICK: \"fast\" is not a number"));
    EXPECT_TRUE(w.logged(tolvane::LogLevel::error, file + ":5: HUD_AIR_POS: the y is missing"));
}

TEST(HudBarsTest, BreathBarIsEmptyAtFullBreathAndShowsTwoHalvesPerPoint) {
    test::WorldFixture w(options());
    auto alice = w.add_player("alice");
    // Before the loop runs the bars keep the numbers they were made with, so each test of changing
    // values first goes past its start.
    start_loop(w);
    struct Case {
        int breath;
        double shown;
    };
    // Breath 3 shows 3 * 2 = 6 and 10 shows 20. 11 is full breath and would give 22, but shows 0,
    // so a player who is not short of air sees no bubbles. 0 also shows 0, for the opposite
    // reason.
    for (const Case c : {Case{3, 6}, Case{10, 20}, Case{11, 0}, Case{0, 0}, Case{5, 10}}) {
        alice->set_breath(c.breath);
        w.step(3);   // one run of the loop, too short for the breath to come back
        EXPECT_EQ(number_of(alice, "hud_air_fg.png"), c.shown) << "breath " << c.breath;
    }
}

TEST(HudBarsTest, HealthAndHungerBarsFollowTheirValuesAndHungerShowsAtMostTwenty) {
    test::WorldFixture w(options());
    auto alice = w.add_player("alice");
    start_loop(w);
    alice->set_hp(7);
    w.step(3);
    EXPECT_EQ(number_of(alice, "hud_heart_fg.png"), 7);
    // Writes to the package's record directly. The value may go above 20; only the number sent to
    // the bar is cut, so 25 shows as 20.
    hud(w).player("alice")->hunger = 25;
    w.step(3);
    EXPECT_EQ(number_of(alice, "hud_hunger_fg.png"), 20);
    // Below the limit the bar shows the value itself again.
    hud(w).player("alice")->hunger = 13;
    w.step(3);
    EXPECT_EQ(number_of(alice, "hud_hunger_fg.png"), 13);
}

TEST(HudBarsTest, AnIdlePlayerCostsNoHudChanges) {
    test::WorldFixture w(options());
    auto alice = w.add_player("alice");
    start_loop(w);
    // Read after the loop has started, because making the bars on joining is itself work that
    // changes the HUD.
    const std::uint64_t before = hud(w).hud_changes();
    auto* sp = dynamic_cast<engine::objects::ServerObject*>(alice.get());
    const std::uint64_t revision = sp->hud().revision;
    run_for(w, 3);   // not long enough for any hunger rule to change a value
    EXPECT_EQ(hud(w).hud_changes(), before);
    // A second view of the same rule: the count above is the package's own, while the revision
    // belongs to the player's HUD and would also show a change that the package did not count.
    EXPECT_EQ(sp->hud().revision, revision);
}

namespace {

// A stand-in armor package: a level and a piece count per player.
struct FakeArmor : tolvane::ArmorSource {
    // A player without an entry has level 0 and no pieces, so a test fills in only what it needs
    // and may change it while the world runs.
    std::map<std::string, int> level, pieces;
    int armor_level(const std::string& p) const override { return level.count(p) ? level.at(p) : 0; }
    int pieces_worn(const std::string& p) const override { return pieces.count(p) ? pieces.at(p) : 0; }
};

}  // namespace

TEST(HudBarsTest, ArmorBarsOnlyWithAnArmorPackageAndTheBackgroundHidesAtNoArmor) {
    auto armor = std::make_shared<FakeArmor>();
    // The package hands over the same object that the test holds, through a copy of the shared
    // pointer. Values written by the test later are therefore what the loop reads.
    tolvane::PackageInfo pkg{"3d_armor", {}, {}, [armor](tolvane::Core& core) {
                                 core.provide_api<tolvane::ArmorSource>(armor);
                             }};
    test::WorldFixture w(options({}, {pkg}));
    auto alice = w.add_player("alice");
    start_loop(w);
    ASSERT_TRUE(hud(w).settings().show_armor);
    ASSERT_TRUE(element(alice, "hud_armor_fg.png"));
    // Armor sits over the health bar: the same x of -175, with y at -15 instead of 2. Breath
    // stands over hunger in the same way.
    EXPECT_EQ(element(alice, "hud_armor_fg.png")->offset, (HudVec2{-175, -15}));
    EXPECT_EQ(number_of(alice, "hud_armor_bg.png"), 0);

    armor->level["alice"] = 12;
    armor->pieces["alice"] = 2;
    w.step(3);
    EXPECT_EQ(number_of(alice, "hud_armor_fg.png"), 12);
    // The background is either full or hidden and does not follow the level: level 12 gives a
    // foreground of 12 before a background of 20.
    EXPECT_EQ(number_of(alice, "hud_armor_bg.png"), 20);

    armor->level["alice"] = 0;
    armor->pieces["alice"] = 0;   // the last piece came off
    w.step(3);
    EXPECT_EQ(number_of(alice, "hud_armor_fg.png"), 0);
    EXPECT_EQ(number_of(alice, "hud_armor_bg.png"), 0);
}

TEST(HudBarsTest, ACraftingPackageKeepsItsOwnHotbarImages) {
    // The package does nothing when it starts; its being there under this name is enough to make
    // the hud package leave the hotbar images alone.
    tolvane::PackageInfo crafting{"crafting", {}, {}, [](tolvane::Core&) {}};
    test::WorldFixture w(options({}, {crafting}));
    auto alice = w.add_player("alice");
    run_for(w, 0.6);
    EXPECT_EQ(alice->hud_get_hotbar_image(), "");
    EXPECT_EQ(alice->hud_get_hotbar_selected_image(), "");
    EXPECT_TRUE(element(alice, "hud_heart_fg.png")) << "the bars still come";
}

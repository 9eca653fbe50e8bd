// Hunger: its stored form, eating, exhaustion, decay, healing and starving,
// driven through the engine as players would.

#include "tests/mods_hud/hud_world.h"

using namespace hudtest;
using tolvane::ItemStack;
using tolvane::PointedThing;

namespace {

// A package that registers the named craft items, as a food package would.
tolvane::PackageInfo food_package(const std::string& name, std::vector<std::string> items) {
    // The list is captured by value because the registration function outlives this call, and a
    // reference to the parameter would dangle. The definitions are left empty, so whatever eating
    // does to these items comes from the rules under test.
    return {name, {}, {}, [items](tolvane::Core& core) {
                for (const std::string& item : items) core.register_craftitem(item, tolvane::ItemDef{});
            }};
}

// The only thing it tells is its mod() answer, "redo", which the farming test below uses to get 26
// rather than 24 from bread.
struct RedoFarming : tolvane::FarmingApi {
    std::string mod() const override { return "redo"; }
};

// A player without a hunger value gives -1, which lies outside 0..30, so a comparison with a real
// value fails instead of reading an empty optional.
int hunger_of(test::WorldFixture& w, const std::string& name) { return hud(w).player(name)->hunger.value_or(-1); }

// The stack is wielded afresh on each call, so what the wielded slot holds afterwards is what this
// one use left of it.
void eat(test::WorldFixture& w, const ObjectRef& player, const std::string& stack) {
    w.wield(player, stack);
    w.use(player, PointedThing{});
}

}  // namespace

TEST(HungerTest, ANewPlayerStartsAtTwentyStoredAsTwentyOneAndKeepsItOverARestart) {
    // The process id in the name keeps test processes running side by side out of each other's
    // world.
    const std::filesystem::path world =
        std::filesystem::temp_directory_path() / ("tolvane-hunger-restart-" + std::to_string(::getpid()));
    // A directory left by an interrupted run with the same id would bring back old hunger, and the
    // new player would not start at 20.
    std::filesystem::remove_all(world);
    {
        // The inner scope ends the first engine before the second one opens the same directory, so
        // the second can know the value only from what was stored.
        auto o = options();
        o.world_dir = world;
        test::WorldFixture w(o);
        auto alice = w.add_player("alice");
        EXPECT_EQ(hunger_of(w, "alice"), 20);
        EXPECT_EQ(stored_hunger(w, alice), ItemStack(":", 21));
        run_for(w, 0.6);
        // 27 differs from the starting 20, so finding it after the restart proves it was read
        // back. Assigning the field changes only the value in memory; set_hunger writes it to the
        // inventory.
        hud(w).player("alice")->hunger = 27;
        EXPECT_EQ(hud(w).set_hunger(alice), true);
        w.remove_player(alice);
    }
    {
        auto o = options();
        o.world_dir = world;
        test::WorldFixture w(o);
        auto alice = w.add_player("alice");
        EXPECT_EQ(hunger_of(w, "alice"), 27);
        run_for(w, 0.6);
        // The number drawn stops at 20 although hunger is 27, so the bar cannot be used to read
        // values above 20.
        EXPECT_EQ(number_of(alice, "hud_hunger_fg.png"), 20);
    }
    std::filesystem::remove_all(world);
}

TEST(HungerTest, StoredStacksTheRulesNeverWriteAreReadByTheirCountAndMended) {
    test::WorldFixture w(options());
    auto alice = w.add_player("alice");
    struct Case {
        ItemStack stored;
        int read;
        ItemStack mended;
    };
    // The count is hunger plus one, which keeps a hunger of 0 (count 1) apart from an empty slot
    // (read as the starting 20). A count of 40 would mean 39, is cut to 30 and goes back as 31.
    // The apples show that the item name is ignored: count 5 reads as 4.
    const std::vector<Case> cases = {
        {ItemStack(":", 1), 0, ItemStack(":", 1)},
        {ItemStack(":", 31), 30, ItemStack(":", 31)},
        {ItemStack(":", 40), 30, ItemStack(":", 31)},
        {ItemStack("default:apple", 5), 4, ItemStack(":", 5)},
        {ItemStack(), 20, ItemStack(":", 21)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.to_string());
        w.inventory(alice).set_stack("hunger", 0, c.stored);
        // Reading also writes the mended stack back, so this call has to come before the check of
        // the slot.
        EXPECT_EQ(hud(w).get_hunger(alice), c.read);
        EXPECT_EQ(stored_hunger(w, alice), c.mended);
    }
    // Storing clamps the value into 0..30 first.
    hud(w).player("alice")->hunger = 44;
    hud(w).set_hunger(alice);
    EXPECT_EQ(stored_hunger(w, alice), ItemStack(":", 31));
    hud(w).player("alice")->hunger = -3;
    hud(w).set_hunger(alice);
    EXPECT_EQ(stored_hunger(w, alice), ItemStack(":", 1));
}

TEST(HungerTest, EatingAddsUpToThirtyAndTheFoodIsEatenEvenWhenFull) {
    test::WorldFixture w(options());
    auto alice = w.add_player("alice");
    // Health is kept below full, since at 20 a wrongly healing apple would go unseen.
    alice->set_hp(10);
    struct Case {
        int before, after;
    };
    // An apple adds 2: 20 gives 22, 29 would give 31 and is cut to 30, and 30 stays. In the last
    // case one apple of the three is still used up.
    for (const Case c : {Case{20, 22}, Case{29, 30}, Case{30, 30}}) {
        hud(w).player("alice")->hunger = c.before;
        eat(w, alice, "default:apple 3");
        EXPECT_EQ(hunger_of(w, "alice"), c.after) << "from " << c.before;
        EXPECT_EQ(stored_hunger(w, alice), ItemStack(":", c.after + 1));
        EXPECT_EQ(w.wielded(alice), ItemStack("default:apple", 2));
    }
    EXPECT_EQ(alice->get_hp(), 10) << "an apple feeds; it does not heal";
}

TEST(HungerTest, FoodsHealPoisonAndLeaveTheirVesselOnlyWhenTheirPackageIsThere) {
    // No bucket package is given, which is what leaves the cactus bucket without an on_use
    // although the item itself is registered.
    test::WorldFixture w(options({}, {food_package("ethereal", {"ethereal:golden_apple", "ethereal:mushroom_soup",
                                                                "ethereal:bowl", "ethereal:bucket_cactus"}),
                                      food_package("mushroom", {"mushroom:red"})}));
    auto alice = w.add_player("alice");
    const tolvane::ItemDef* cactus = w.core().registered_items.find("ethereal:bucket_cactus");
    ASSERT_TRUE(cactus);
    EXPECT_FALSE(cactus->on_use) << "its row needs the bucket package too";

    // At full health a golden apple feeds but cannot heal; below, it heals 10 up to 20.
    eat(w, alice, "ethereal:golden_apple");
    EXPECT_EQ(alice->get_hp(), 20);
    EXPECT_EQ(hunger_of(w, "alice"), 24);
    alice->set_hp(15);
    // 15 + 10 would be 25, so this also checks the cap at 20.
    eat(w, alice, "ethereal:golden_apple");
    EXPECT_EQ(alice->get_hp(), 20);

    // The last soup of a stack leaves its bowl; from a bigger stack the bowl is lost.
    eat(w, alice, "ethereal:mushroom_soup");
    EXPECT_EQ(w.wielded(alice), ItemStack("ethereal:bowl"));
    eat(w, alice, "ethereal:mushroom_soup 3");
    EXPECT_EQ(w.wielded(alice), ItemStack("ethereal:mushroom_soup", 2));

    // Red mushroom: 3 poison ticks, one at once and one a second, never below 1.
    alice->set_hp(10);
    start_loop(w);   // (the loop also heals every 4 seconds; hunger is 30 here)
    alice->set_hp(10);
    // Hunger 10 lies between the limits: healing needs 16 or more and starving needs 1 or less, so
    // only the poison can move the health below.
    hud(w).player("alice")->hunger = 10;
    eat(w, alice, "mushroom:red");
    w.step(1);
    EXPECT_EQ(alice->get_hp(), 9);
    run_for(w, 1.0);
    EXPECT_EQ(alice->get_hp(), 8);
    run_for(w, 1.0);
    EXPECT_EQ(alice->get_hp(), 7);
    run_for(w, 2.0);
    EXPECT_EQ(alice->get_hp(), 7) << "three ticks in all";
    // The first tick takes 2 to 1, and the two that remain must leave it there.
    alice->set_hp(2);
    eat(w, alice, "mushroom:red");
    run_for(w, 3.0);
    EXPECT_EQ(alice->get_hp(), 1) << "poison never kills";
}

TEST(HungerTest, TheRedoFarmingPackageGetsItsOwnFoodValues) {
    tolvane::PackageInfo farming{"farming", {}, {}, [](tolvane::Core& core) {
                                     core.register_craftitem("farming:bread", tolvane::ItemDef{});
                                     core.provide_api<tolvane::FarmingApi>(std::make_shared<RedoFarming>());
                                 }};
    test::WorldFixture w(options({}, {farming}));
    auto alice = w.add_player("alice");
    // From the starting 20, the row of 6 gives 26; the plain row would give 24.
    eat(w, alice, "farming:bread");
    EXPECT_EQ(hunger_of(w, "alice"), 26) << "the later row (6) wins over the plain one (4)";
}

TEST(HungerTest, WithHungerOffFoodsKeepTheirOwnEating) {
    test::WorldFixture w(options({{"hud_hunger_enable", "false"}}));
    auto alice = w.add_player("alice");
    alice->set_hp(10);
    eat(w, alice, "default:apple");
    // With hunger off the apple's 2 goes to health, 10 to 12, where the same apple fed the player
    // in the test above.
    EXPECT_EQ(alice->get_hp(), 12);
    EXPECT_FALSE(hud(w).player("alice")->hunger.has_value());
}

TEST(HungerTest, DiggingPlacingAndWalkingTireUntilTheCounterPassesOneHundredSixty) {
    test::WorldFixture w(options());
    auto alice = w.add_player("alice", {0, 0, 0});
    // This stone stays for the whole test: nodes are placed against it and land at {1, 0, 0}, the
    // spot that the digging loop refills and empties.
    w.set_node({1, -1, 0}, "default:stone");
    // Digging: 3 each, so the 54th dig (162) costs one hunger point.
    for (int i = 1; i <= 54; ++i) {
        w.set_node({1, 0, 0}, "default:dirt");
        w.dig(alice, {1, 0, 0});
        ASSERT_EQ(w.node({1, 0, 0}).name, "air");
        ASSERT_EQ(hunger_of(w, "alice"), i < 54 ? 20 : 19) << "dig " << i;
    }
    // The counter goes back to 0 when the point is taken; the 2 beyond 160 are not carried over.
    EXPECT_EQ(hud(w).player("alice")->exhaustion, 0);
    EXPECT_EQ(stored_hunger(w, alice), ItemStack(":", 20));
    // Placing: 1 each, so the 161st.
    for (int i = 1; i <= 161; ++i) {
        w.wield(alice, "default:dirt 5");
        w.place_on(alice, {1, -1, 0});
        ASSERT_EQ(w.node({1, 0, 0}).name, "default:dirt");
        ASSERT_EQ(w.wielded(alice).count, 4) << "the hook keeps no placed item";
        w.set_node({1, 0, 0}, "air");
        ASSERT_EQ(hunger_of(w, "alice"), i < 161 ? 19 : 18) << "place " << i;
    }
    // Walking: 0.3 for each run of the loop with a movement key held: the
    // 534th run (53.4 seconds at one run a tenth of a second) passes 160.
    start_loop(w);
    // Zeroed after the loop has started, so that the count of runs begins here: 533 runs make
    // 159.9 and 534 make 160.2.
    hud(w).player("alice")->exhaustion = 0;
    w.press(alice, {.up = true});
    for (int run = 1; run <= 534; ++run) {
        w.step(1, 0.11);   // just over HUD_TICK: one run per step
        ASSERT_EQ(hunger_of(w, "alice"), run < 534 ? 18 : 17) << "run " << run;
    }
}

TEST(HungerTest, WellFedPlayersHealEveryFourSecondsAndStarvingOnesLoseHealth) {
    test::WorldFixture w(options());
    auto alice = w.add_player("alice");
    start_loop(w);
    struct Case {
        int hunger, hp, after;   // hit points after two periods of 4 seconds
    };
    // The pairs 16 and 15, and 2 and 1, sit on either side of the healing and starving limits.
    // Each period moves health by 1, so two take 10 to 12 or to 8, while 19 stops at 20. The fatal
    // case must stay last, because the loop ends with it.
    for (const Case c : {Case{16, 10, 12}, Case{15, 10, 10}, Case{2, 10, 10}, Case{1, 10, 8}, Case{0, 10, 8},
                         Case{30, 19, 20}, Case{0, 1, 0}}) {
        SCOPED_TRACE("hunger " + std::to_string(c.hunger) + ", hp " + std::to_string(c.hp));
        hud(w).player("alice")->hunger = c.hunger;
        alice->set_hp(c.hp);
        // The extra 0.1 second makes sure the second period has ended before health is read.
        run_for(w, 8.1);
        EXPECT_EQ(alice->get_hp(), c.after);
        if (c.after == 0) break;   // starving killed her
    }
}

TEST(HungerTest, APlayerOutOfBreathUnderWaterDoesNotHeal) {
    tolvane::PackageInfo water{"testwater", {}, {}, [](tolvane::Core& core) {
                                   tolvane::ItemDef d;
                                   d.walkable = false;
                                   d.drowning = 1;
                                   core.register_node("testwater:water", d);
                               }};
    test::WorldFixture w(options({}, {water}));
    auto alice = w.add_player("alice", {0, 0, 0});
    // Three nodes high, so the player's head is under water as well as the feet.
    w.fill({0, 0, 0}, {0, 2, 0}, "testwater:water");
    start_loop(w);
    // Hunger 30 and health 10 would otherwise heal 2 in this time. Four drownings of 1 give 10 - 4
    // = 6, and with healing it would be 8.
    hud(w).player("alice")->hunger = 30;
    alice->set_breath(0);
    alice->set_hp(10);
    run_for(w, 8.1);
    // Drowning took 1 every 2 seconds; healing added nothing.
    EXPECT_EQ(alice->get_hp(), 6);
}

TEST(HungerTest, HungerFallsEveryHungerTickAndRespawningRestoresIt) {
    // The shorter tick of 5 seconds lets one fall of hunger happen within each 5.2 second run
    // below.
    GameDirWithConf game("HUD_HUNGER_TICK = 5\n");
    auto o = options();
    o.game_dir = game.path();
    test::WorldFixture w(o);
    auto alice = w.add_player("alice");
    start_loop(w);
    run_for(w, 5.2);
    EXPECT_EQ(hunger_of(w, "alice"), 19);
    EXPECT_EQ(stored_hunger(w, alice), ItemStack(":", 20));
    hud(w).player("alice")->hunger = 0;
    run_for(w, 5.2);
    EXPECT_EQ(hunger_of(w, "alice"), 0) << "not below 0";

    // Breath, exhaustion and hunger are all away from their fresh values here, so each check after
    // the respawn can fail on its own.
    alice->set_breath(4);
    hud(w).player("alice")->exhaustion = 100;
    alice->set_hp(0);
    alice->set_hp(20);   // as the engine does before the respawn hooks
    w.engine().game().player_respawn(alice);
    EXPECT_EQ(alice->get_breath(), 11);
    EXPECT_EQ(hunger_of(w, "alice"), 20);
    EXPECT_EQ(hud(w).player("alice")->exhaustion, 0);
    // Count 20 is still the 19 stored by the first fall: setting the field to 0 never wrote to the
    // inventory, and the respawn has so far changed only the value in memory.
    EXPECT_EQ(stored_hunger(w, alice), ItemStack(":", 20)) << "stored half a second later";
    run_for(w, 0.6);
    EXPECT_EQ(stored_hunger(w, alice), ItemStack(":", 21));
}

// The bows and their arrows: wear per shot, the ammunition right of the bow,
// creative mode, what arrows strike and what they leave, the fire arrow's
// trail light, and the hand-over to the tool arrows.
#include "engine/objects/server_object.h"
#include "games/tolvane_game/mods/throwing/throwing.h"
#include "tests/mods_fire/fire_world.h"

namespace fire_test {
namespace {

using tolvane::PointedThing;

class BowTest : public ::testing::Test {
protected:
    void arm(const std::string& bow, const std::string& arrows) {
        w.inventory(shooter).set_list("main", {ItemStack(bow), stack(arrows), ItemStack(),
                                               stack("throwing:arrow 40")});
        w.inventory(shooter).set_size("main", 32);
    }
    int arrows(const std::string& name) { return count_of(w.inventory(shooter).get_list("main"), name); }
    void shoot() { w.use(shooter, PointedThing{}); }

    test::WorldFixture w{options()};
    ObjectRef shooter = w.add_player("alice", {0, 0, 0}, {0, 0, 1});
};

TEST_F(BowTest, EachBowWearsByItsShareAndBreaksAfterItsShots) {
    struct Case {
        std::string bow;
        int wear, shots;
    };
    for (const Case& c : {Case{"throwing:bow_wood", 1310, 50}, Case{"throwing:bow_stone", 655, 100},
                          Case{"throwing:bow_steel", 327, 200}}) {
        arm(c.bow, "throwing:arrow 99");
        w.inventory(shooter).set_stack("main", 3, stack("throwing:arrow 99"));
        w.inventory(shooter).set_stack("main", 4, stack("throwing:arrow 99"));
        shoot();
        EXPECT_EQ(w.inventory(shooter).get_stack("main", 0).wear, c.wear) << c.bow;
        for (int i = 1; i < c.shots; ++i) shoot();
        EXPECT_EQ(w.inventory(shooter).get_stack("main", 0).name, c.bow) << "still whole after " << c.shots;
        shoot();
        EXPECT_TRUE(w.inventory(shooter).get_stack("main", 0).empty()) << c.bow << " broke";
        w.step(60);   // let the arrows land
    }
}

TEST_F(BowTest, OnlyAnArrowRightOfTheBowShootsAndTheArrowTakenMayComeFromAnyStack) {
    arm("throwing:bow_wood", "throwing:arrow 3");
    shoot();
    EXPECT_EQ(arrows("throwing:arrow"), 42);
    EXPECT_EQ(entities(w, {0, 1.5, 0}, 3, "throwing:arrow_entity").size(), 1u);
    const ObjectRef a = entities(w, {0, 1.5, 0}, 3, "throwing:arrow_entity")[0];
    EXPECT_NEAR(a->get_velocity().z, 19, 1e-9);
    EXPECT_NEAR(a->get_acceleration().z, -3, 1e-9);
    EXPECT_NEAR(a->get_acceleration().y, -10, 1e-9);

    // Nothing right of the bow: no shot, no wear, though arrows lie further on.
    w.inventory(shooter).set_stack("main", 1, ItemStack());
    const int left = arrows("throwing:arrow");
    w.use(shooter, PointedThing{});
    EXPECT_EQ(arrows("throwing:arrow"), left);
    EXPECT_EQ(w.inventory(shooter).get_stack("main", 0).wear, 1310);
    // Something that is no ammunition right of the bow: the same.
    w.inventory(shooter).set_stack("main", 1, ItemStack("default:stone"));
    shoot();
    EXPECT_EQ(w.inventory(shooter).get_stack("main", 0).wear, 1310);
}

TEST(BowCreativeTest, CreativeShootingTakesNoArrowAndAddsNoWear) {
    test::WorldFixture w{options({{"creative_mode", "true"}})};
    ObjectRef p = w.add_player("alice");
    w.inventory(p).set_list("main", {ItemStack("throwing:bow_steel"), stack("throwing:arrow_fire 5")});
    w.use(p, PointedThing{});
    EXPECT_EQ(w.inventory(p).get_stack("main", 1), stack("throwing:arrow_fire 5"));
    EXPECT_EQ(w.inventory(p).get_stack("main", 0).wear, 0);
    EXPECT_EQ(entities(w, {0, 1.5, 0}, 3, "throwing:arrow_fire_entity").size(), 1u);
}

TEST_F(BowTest, ArrowsWoundPlayersByTheirDamage) {
    struct Case {
        std::string arrow, entity;
        int damage;
    };
    for (const Case& c : {Case{"throwing:arrow", "throwing:arrow_entity", 3},
                          Case{"throwing:arrow_fire", "throwing:arrow_fire_entity", 5}}) {
        ObjectRef target = w.add_player("bob", {0, 0, 6}, {0, 0, -1});
        target->set_hp(20);
        arm("throwing:bow_wood", c.arrow);
        shoot();
        w.step(20);
        EXPECT_EQ(target->get_hp(), 20 - c.damage) << c.arrow;
        EXPECT_TRUE(entities(w, {0, 1, 3}, 30, c.entity).empty());   // gone after the hit
        EXPECT_EQ(count_nodes(w, {-3, -3, 0}, {3, 4, 10}, "fire:basic_flame"), 0);   // a hit leaves no flame
        w.remove_player(target);
    }
}

TEST_F(BowTest, ArrowsPassOverDroppedItemsAndTheirOwnKindButStrikeOtherArrows) {
    // A dropped item and a resting arrow of its own kind in the path: passed over.
    w.host().add_item({0, 1.5, 6}, ItemStack("default:stone"));
    const ObjectRef resting = w.host().add_entity({0.5, 1.5, 8}, "throwing:arrow_entity");
    ASSERT_TRUE(resting);
    arm("throwing:bow_wood", "throwing:arrow");
    shoot();
    w.step(4);   // 0.2 s: about 3.8 nodes out
    ASSERT_EQ(entities(w, {0, 1.5, 0}, 6, "throwing:arrow_entity").size(), 1u);   // not the resting one
    w.step(4);
    EXPECT_EQ(entities(w, {0, 1.5, 0}, 12, "throwing:arrow_entity").size(), 2u) << "it flew past both";
    EXPECT_EQ(entities(w, {0, 1.5, 6}, 1, "__builtin:item").size(), 1u);

    // A fire arrow and a plain arrow meeting are not of one kind: the one that
    // steps first strikes the other and is gone, with no item and no flame.
    w.step(60);
    const ObjectRef target = w.host().add_entity({0, 1.5, 6}, "throwing:arrow_entity");
    ASSERT_TRUE(target);
    target->set_velocity({0, 0, 0});
    arm("throwing:bow_wood", "throwing:arrow_fire");
    shoot();
    const std::size_t items = entities(w, {0, 1.5, 6}, 3, "__builtin:item").size();
    w.step(10);
    EXPECT_FALSE(target->is_valid());
    EXPECT_EQ(entities(w, {0, 1.5, 6}, 3, "__builtin:item").size(), items);
    EXPECT_EQ(count_nodes(w, {-3, -3, 0}, {3, 4, 30}, "fire:basic_flame"), 0);
}

TEST_F(BowTest, APlainArrowDropsBeforeAWallAndAFireArrowLeavesAFlameThere) {
    w.fill({-2, -2, 7}, {2, 4, 7}, "default:stone");
    w.fill({-2, -1, 0}, {2, -1, 6}, "default:stone");   // a floor for the dropped arrow
    arm("throwing:bow_wood", "throwing:arrow");
    shoot();
    w.step(20);
    EXPECT_TRUE(entities(w, {0, 1, 3}, 30, "throwing:arrow_entity").empty());
    bool dropped = false;
    for (const ObjectRef& o : entities(w, {0, 0, 5}, 3, "__builtin:item")) dropped |= o->get_pos().z < 7;
    EXPECT_TRUE(dropped);

    arm("throwing:bow_wood", "throwing:arrow_fire");
    shoot();
    w.step(20);
    EXPECT_TRUE(entities(w, {0, 1, 3}, 30, "throwing:arrow_fire_entity").empty());
    const auto flames = w.host().find_nodes_in_area({-2, 0, 5}, {2, 3, 6}, {"fire:basic_flame"});
    ASSERT_EQ(flames.size(), 1u);
    EXPECT_EQ(flames[0].z, 6);   // in the cell in front of the wall
    EXPECT_EQ(count_nodes(w, {-3, -3, 0}, {3, 5, 10}, "throwing:light"), 0);   // the flame took its light's place
}

TEST_F(BowTest, AFireArrowCarriesOneLightAlongItsPathAndAPlainArrowStopsAtIt) {
    w.host().set_timeofday(0);   // midnight: only the trail gives light
    w.look(shooter, {1, 0, 0});
    w.inventory(shooter).set_list("main", {ItemStack("throwing:bow_wood"), ItemStack("throwing:arrow_fire")});
    shoot();
    Pos last_light{};
    for (int s = 0; s < 8; ++s) {
        w.step();
        const auto lights = w.host().find_nodes_in_area({-2, -4, -2}, {20, 4, 2}, {"throwing:light"});
        if (s == 0) continue;   // no trail before its second step
        ASSERT_EQ(lights.size(), 1u) << "step " << s;
        const ObjectRef arrow = entities(w, {0, 1.5, 0}, 30, "throwing:arrow_fire_entity").at(0);
        // The light stands where the arrow was when it stepped, before this step's motion.
        const double behind = arrow->get_pos().x - lights[0].x;
        EXPECT_GE(behind, -0.5);
        EXPECT_LE(behind, 1.5);
        EXPECT_EQ(w.host().get_node_light(lights[0], 0.0), 10);
        last_light = lights[0];
    }
    // A plain arrow shot into the light stops there and drops.
    const ObjectRef plain = w.host().add_entity(last_light + Pos{0, 0, -0.4}, "throwing:arrow_entity");
    plain->set_velocity({0, 0, 1});
    w.step(2);
    EXPECT_FALSE(plain->is_valid());

    // The fire arrow flies on out of reach; a light left behind by an arrow
    // that struck something is cleared within about ten seconds.
    w.step(60);
    w.set_node({0, 3, 0}, "throwing:light");
    w.step(240);
    EXPECT_EQ(count_nodes(w, {-2, -4, -2}, {60, 4, 2}, "throwing:light"), 0);
    EXPECT_EQ(w.host().get_node_light(Pos{0, 3, 0}, 0.0), 0);
}

TEST_F(BowTest, AFireArrowShotUnderWaterStopsOnItsSecondStepAndBurnsWhereItWas) {
    w.fill({-1, 1, -1}, {1, 3, 3}, "default:water_source");
    w.inventory(shooter).set_list("main", {ItemStack("throwing:bow_wood"), ItemStack("throwing:arrow_fire")});
    shoot();
    w.step();
    EXPECT_EQ(entities(w, {0, 1.5, 0}, 3, "throwing:arrow_fire_entity").size(), 1u);
    w.step();
    EXPECT_TRUE(entities(w, {0, 1.5, 0}, 5, "throwing:arrow_fire_entity").empty());
    EXPECT_EQ(w.node({0, 1.5, 0}).name, "fire:basic_flame");   // in place of the water it left
}

TEST_F(BowTest, AShotIntoAnUnloadedAreaCostsOnlyTheArrow) {
    w.unload({0, 1.5, 0});
    w.unload({0, 1.5, 16});
    for (const char* arrow : {"throwing:arrow_fire", "throwing:arrow"}) {
        w.inventory(shooter).set_list("main", {ItemStack("throwing:bow_wood"), stack(std::string(arrow) + " 2")});
        shoot();
        EXPECT_EQ(arrows(arrow), 1);
        w.step(40);
    }
    w.load({0, 1.5, 0});
    w.load({0, 1.5, 16});
    EXPECT_EQ(count_nodes(w, {-8, -8, -8}, {8, 8, 31}, "throwing:light"), 0);
    EXPECT_EQ(count_nodes(w, {-8, -8, -8}, {8, 8, 31}, "fire:basic_flame"), 0);
    EXPECT_TRUE(entities(w, {0, 0, 0}, 40, "__builtin:item").empty());
}

TEST(BowFaultTest, AnArrowTheEngineCannotMakeCostsOnlyTheArrow) {
    // A package that replaces the fire arrow's kind with one that makes nothing.
    tolvane::PackageInfo broken{"broken", {"throwing"}, {}, [](tolvane::Core& core) {
        tolvane::EntityDef none;
        none.create = [] { return std::unique_ptr<tolvane::Entity>(); };
        core.register_entity(":throwing:arrow_fire_entity", std::move(none));
    }};
    test::WorldFixture w{options({}, {broken})};
    ObjectRef p = w.add_player("alice");
    w.inventory(p).set_list("main", {ItemStack("throwing:bow_wood"), stack("throwing:arrow_fire 2")});
    w.use(p, PointedThing{});
    EXPECT_EQ(w.inventory(p).get_stack("main", 1), stack("throwing:arrow_fire 1"));
    EXPECT_EQ(w.inventory(p).get_stack("main", 0).wear, 1310);
    w.step(20);
    EXPECT_EQ(count_nodes(w, {-8, -8, -8}, {8, 8, 31}, "throwing:light"), 0);
}

TEST_F(BowTest, TheShotHandsTheToolArrowsTheShooterAndTheFirstSlot) {
    w.fill({-2, -1, 9}, {2, 4, 9}, "default:stone");
    w.fill({-2, -1, 0}, {2, -1, 8}, "default:stone");
    auto* sp = dynamic_cast<engine::objects::ServerObject*>(shooter.get());
    ASSERT_NE(sp, nullptr);
    sp->set_wield_index(1);   // the bow in slot 2, so slot 1 holds the node to build
    auto load = [&](const std::string& arrow) {
        w.inventory(shooter).set_list("main", {stack("default:dirt 5"), ItemStack("throwing:bow_steel"),
                                               ItemStack(arrow)});
        w.inventory(shooter).set_size("main", 32);
    };

    load("throwing:arrow_build");
    shoot();
    auto* arrow = dynamic_cast<tolvane::ThrowingArrow*>(
        entities(w, {0, 1.5, 0}, 3, "throwing:arrow_build_entity").at(0)->get_entity());
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(arrow->node, "default:dirt");
    EXPECT_EQ(arrow->player, shooter);
    w.step(30);
    EXPECT_EQ(count_nodes(w, {-1, 0, 7}, {1, 2, 8}, "default:dirt"), 1);   // built in front of the wall
    EXPECT_EQ(count_of(w.inventory(shooter).get_list("main"), "default:dirt"), 4);

    const int wall = count_nodes(w, {-2, -1, 9}, {2, 4, 9}, "default:stone");
    w.fill({-1, 0, 7}, {1, 2, 8}, "air");
    load("throwing:arrow_dig");
    shoot();
    w.step(30);
    EXPECT_EQ(count_nodes(w, {-2, -1, 9}, {2, 4, 9}, "default:stone"), wall - 1);   // dug out of the wall

    w.fill({-2, -1, 9}, {2, 4, 9}, "default:stone");
    load("throwing:arrow_teleport");
    shoot();
    w.step(30);
    EXPECT_GT(shooter->get_pos().z, 7);   // brought to where it struck
}

TEST(ThrowingLoadTest, LogsItsLoadingOnlyWhenAsked) {
    for (const bool asked : {false, true}) {
        std::vector<std::pair<std::string, std::string>> settings;
        if (asked) settings.push_back({"log_mods", "anything"});
        test::WorldFixture w{options(settings)};
        EXPECT_EQ(w.logged(tolvane::LogLevel::action, "throwing loaded"), asked);
        for (const char* name : {"throwing:bow_wood", "throwing:arrow", "throwing:arrow_fire", "throwing:arrow_teleport",
                                 "throwing:arrow_dig", "throwing:arrow_build", "throwing:light",
                                 "throwing:arrow_box", "throwing:arrow_fire_box"})
            EXPECT_NE(w.core().registered_items.find(name), nullptr) << name;
        EXPECT_TRUE(w.host().get_craft_recipe("throwing:arrow_fire").has_value());
    }
}

}  // namespace
}  // namespace fire_test

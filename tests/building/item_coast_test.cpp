// Dropped items falling through the air coast: the engine moves them without
// their on_step until something can change for them. They must still move,
// land, merge, age, expire, be picked up, be found and be saved exactly as
// items stepped every step.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "builtin/game/item_entity.h"
#include "engine/engine.h"
#include "engine/map/map.h"
#include "engine/map/map_block.h"
#include "platform/serialize.h"
#include "tests/building/test_package.h"

namespace building_test {
namespace {

using tolvane::ItemStack;
using tolvane::ObjectRef;
using tolvane::Pos;

constexpr double kDtime = 0.05;
// Half the box of a single item (0.2 + 0.1 * count / stack_max).
constexpr double kSingle = 0.2 + 0.1 / 99;

class ItemCoastTest : public ::testing::Test {
protected:
    explicit ItemCoastTest(std::vector<std::pair<std::string, std::string>> settings = {})
        : w(options(std::move(settings))) {
        w.fill({-3, 0, -3}, {3, 0, 3}, "bt:stone");
    }
    ObjectRef drop(Pos pos, const std::string& item) {
        ObjectRef obj = w.host().add_item(pos, ItemStack::parse(item));
        EXPECT_TRUE(obj);
        return obj;
    }
    bool found_near(const ObjectRef& obj, Pos p, double r) {
        const auto near = w.objects_near(p, r);
        return std::find(near.begin(), near.end(), obj) != near.end();
    }
    static tolvane::ItemEntity& item(const ObjectRef& o) { return *tolvane::as_item_entity(o); }
    test::WorldFixture w;
};

class ExpiringItemCoastTest : public ItemCoastTest {
protected:
    ExpiringItemCoastTest() : ItemCoastTest({{"item_entity_ttl", "1"}}) {}
};

TEST_F(ItemCoastTest, AFallingItemMovesByItsMotionAndIsFoundWhereItIs) {
    const Pos start{0, 10.5, 0};
    ObjectRef obj = drop(start, "bt:core");
    // It hops up at 2 nodes a second and falls with gravity 10, through
    // the top of the hop (where it stands still for a moment) and down.
    double y = start.y, vy = 2;
    int coasting_steps = 0;
    for (int i = 1; i <= 24; ++i) {
        w.step(1);
        vy += -10 * kDtime;
        y += vy * kDtime;
        ASSERT_EQ(obj->get_pos().y, y) << "step " << i;
        EXPECT_EQ(obj->get_velocity().y, vy) << "step " << i;
        EXPECT_TRUE(found_near(obj, {0, y, 0}, 0.01)) << "step " << i;
        if (obj->is_coasting()) ++coasting_steps;
    }
    EXPECT_GE(coasting_steps, 20);
    EXPECT_FALSE(found_near(obj, start, 0.5));
    EXPECT_EQ(w.engine().objects().count_in_block(engine::block_of(obj->get_pos())), 1u);
    EXPECT_NEAR(item(obj).get_age(), 24 * kDtime, 1e-9);
    EXPECT_TRUE(item(obj).physical_state);
}

TEST_F(ItemCoastTest, ItLandsOnWhatIsInItsWay) {
    struct Case {
        const char* what;
        Pos drop;
        std::vector<Pos> placed;   // stone put in its way after it began to fall
        double rests_at;
    } cases[] = {
        {"the floor", {0, 12, 0}, {}, 0.5 + kSingle},
        {"a node put in its way", {0, 12, 0}, {{0, 5, 0}}, 5.5 + kSingle},
        {"a node put just under it", {1, 12, 1}, {{1, 9, 1}}, 9.5 + kSingle},
    };
    for (const Case& c : cases) {
        ObjectRef obj = drop(c.drop, "bt:core");
        w.step(8);
        ASSERT_TRUE(obj->is_coasting()) << c.what;
        for (const Pos& p : c.placed) w.set_node(p, "bt:stone");
        w.step(60);
        EXPECT_TRUE(obj->is_asleep()) << c.what;
        EXPECT_FALSE(item(obj).physical_state) << c.what;
        EXPECT_NEAR(obj->get_pos().y, c.rests_at, 1e-9) << c.what;
        obj->remove();
        w.step(1);
    }
}

TEST_F(ItemCoastTest, ABlockThatLeavesTheMapWhileItFallsIsReadAnew) {
    // A coasting item keeps the block it reads while no block leaves the
    // map; the block it falls through goes and another takes its place,
    // with stone in its way.
    const engine::BlockPos through{0, 1, 0};   // nodes 16 to 31 high
    const engine::content_t stone = w.engine().items().id_of("bt:stone");
    struct Case {
        const char* what;
        void (*replace)(engine::Map& map, engine::BlockPos bp, engine::content_t stone);
    } cases[] = {
        {"replaced by a block of its own",
         [](engine::Map& map, engine::BlockPos bp, engine::content_t stone) {
             auto fresh = std::make_unique<engine::MapBlock>(bp);
             for (int y = 16; y <= 20; ++y) fresh->set(engine::node_index({0, y, 0}), engine::MapNode{stone, 0, 0});
             map.insert_block(std::move(fresh));
         }},
        {"unloaded, then written again",
         [](engine::Map& map, engine::BlockPos bp, engine::content_t stone) {
             (void)map.unload_block(bp);   // gone (this one was never saved)
             ASSERT_TRUE(map.set_node({0, 20, 0}, engine::MapNode{stone, 0, 0}));
         }},
    };
    for (const Case& c : cases) {
        ObjectRef obj = drop({0, 30, 0}, "bt:core");
        w.step(8);
        ASSERT_TRUE(obj->is_coasting()) << c.what;
        ASSERT_GT(obj->get_pos().y, 22) << c.what;
        c.replace(w.engine().map(), through, stone);
        w.step(60);
        EXPECT_TRUE(obj->is_asleep()) << c.what;
        EXPECT_NEAR(obj->get_pos().y, 20.5 + kSingle, 1e-9) << c.what;
        obj->remove();
        w.engine().map().unload_block(through);
        w.step(1);
    }
}

TEST_F(ItemCoastTest, AStackFallingFromHighMergesIntoARestingOne) {
    ObjectRef resting = drop({0, 1.5, 0}, "bt:core 50");
    w.step(60);
    ASSERT_TRUE(resting->is_asleep());
    ObjectRef falling = drop({0.2, 15, 0.1}, "bt:core 30");
    w.step(5);
    ASSERT_TRUE(falling->is_coasting());
    w.step(60);
    EXPECT_FALSE(falling->is_valid());
    EXPECT_EQ(item(resting).itemstring, "bt:core 80");
}

TEST_F(ItemCoastTest, PunchedInTheAirItGoesIntoTheInventory) {
    ObjectRef alice = w.add_player("alice", {3, 1, 3});
    ObjectRef obj = drop({0, 30, 0}, "bt:core 7");
    w.step(10);
    ASSERT_TRUE(obj->is_coasting());
    obj->punch(alice, 1.0, tolvane::ToolCapabilities{}, std::nullopt);
    EXPECT_FALSE(obj->is_valid());
    EXPECT_TRUE(w.inventory(alice).contains_item("main", ItemStack("bt:core", 7)));
}

TEST_F(ItemCoastTest, SavedInTheAirItComesBackWhereItWas) {
    ObjectRef obj = drop({0, 30, 0}, "bt:core 3");
    w.step(10);
    ASSERT_TRUE(obj->is_coasting());
    const Pos at = obj->get_pos();
    const tolvane::Value saved = tolvane::deserialize(item(obj).get_staticdata());
    EXPECT_NEAR(saved["age"].as_number(), 10 * kDtime, 1e-9);
    w.restart();
    w.node(at);
    w.step(1);   // its block loads with the objects stored in it; it moves one step (0.1 at most)
    std::vector<std::string> found;
    for (const ObjectRef& o : w.objects_near(at, 0.1))
        if (auto* e = tolvane::as_item_entity(o)) found.push_back(e->itemstring);
    EXPECT_EQ(found, std::vector<std::string>{"bt:core 3"});
}

TEST_F(ExpiringItemCoastTest, AFallingItemExpiresAtItsAge) {
    ObjectRef obj = drop({0, 200, 0}, "bt:core");
    w.step(19);   // 0.95 s old
    ASSERT_TRUE(obj->is_valid());
    EXPECT_TRUE(obj->is_coasting());
    EXPECT_NEAR(item(obj).get_age(), 0.95, 1e-9);
    w.step(2);    // past 1 s
    EXPECT_FALSE(obj->is_valid());
}

}  // namespace
}  // namespace building_test

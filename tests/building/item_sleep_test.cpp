// Dropped items at rest sleep, and still age, merge, expire and fall when
// the ground goes.

#include <gtest/gtest.h>

#include "builtin/game/item_entity.h"
#include "platform/serialize.h"
#include "tests/building/test_package.h"

namespace building_test {
namespace {

using tolvane::ItemStack;
using tolvane::ObjectRef;
using tolvane::Pos;

// Checks that a dropped item which has come to rest falls asleep and still does what a waking one
// would. Each test first lets an item settle and confirms that it sleeps, then steps the world,
// changes a node or drops another stack, and looks at the sleep state, age and position. Node
// changes close by wake the item, while ageing, expiry and merging go on without that.
class ItemSleepTest : public ::testing::Test {
protected:
    explicit ItemSleepTest(std::vector<std::pair<std::string, std::string>> settings = {})
        : w(options(std::move(settings))) {
        w.fill({-3, 0, -3}, {3, 0, 3}, "bt:stone");
        // This second floor, three nodes lower, catches an item whose ground has been dug away.
        w.fill({-3, -3, -3}, {3, -3, 3}, "bt:stone");
    }
    ObjectRef settled(Pos pos, const std::string& item) {
        ObjectRef obj = w.host().add_item(pos, ItemStack::parse(item));
        EXPECT_TRUE(obj);
        w.step(60);
        EXPECT_TRUE(obj->is_asleep());
        return obj;
    }
    // The lookup is dereferenced unchecked, so the object must be a live item.
    static tolvane::ItemEntity& item(const ObjectRef& o) { return *tolvane::as_item_entity(o); }
    test::WorldFixture w;
};

class ExpiringItemSleepTest : public ItemSleepTest {
protected:
    ExpiringItemSleepTest() : ItemSleepTest({{"item_entity_ttl", "300"}}) {}
};

TEST_F(ItemSleepTest, SleepingItemKeepsAgeingAndSavesItsAge) {
    ObjectRef obj = settled({0, 1.5, 0}, "bt:core 3");
    const double age = item(obj).get_age();
    EXPECT_NEAR(age, 60 * 0.05, 1e-9);
    w.step(100);
    EXPECT_TRUE(obj->is_asleep());
    EXPECT_NEAR(item(obj).get_age(), age + 5, 1e-9);
    const tolvane::Value saved = tolvane::deserialize(item(obj).get_staticdata());
    EXPECT_NEAR(saved["age"].as_number(), age + 5, 1e-9);
}

TEST_F(ItemSleepTest, DiggingTheNodeBelowWakesItAndItFalls) {
    ObjectRef obj = settled({0, 1.5, 0}, "bt:core");
    const double y = obj->get_pos().y;
    w.host().remove_node({0, 0, 0});
    // The node change itself wakes the item, before a step runs. The next step then makes it
    // physical again.
    EXPECT_FALSE(obj->is_asleep());
    w.step(1);
    EXPECT_TRUE(item(obj).physical_state);
    w.step(60);
    EXPECT_FALSE(item(obj).physical_state);
    EXPECT_TRUE(obj->is_asleep());
    EXPECT_NEAR(obj->get_pos().y, y - 3, 1e-6);   // on the floor three nodes down
}

TEST_F(ItemSleepTest, NodeChangedBesideItWakesItAndItRestsAgain) {
    ObjectRef obj = settled({0, 1.5, 0}, "bt:core");
    const Pos at = obj->get_pos();
    w.host().set_node({1, 1, 0}, {"bt:stone", 0, 0});
    EXPECT_FALSE(obj->is_asleep());
    w.step(1);
    // The ground is still there, so one step puts the item back to sleep. Its position must match
    // exactly, without a tolerance.
    EXPECT_TRUE(obj->is_asleep());
    EXPECT_FALSE(item(obj).physical_state);
    EXPECT_EQ(obj->get_pos(), at);
    // Far away: it sleeps on.
    w.host().set_node({3, 1, 3}, {"bt:stone", 0, 0});
    EXPECT_TRUE(obj->is_asleep());
}

TEST_F(ItemSleepTest, LandingStackMergesIntoASleepingOne) {
    ObjectRef resting = settled({0, 1.5, 0}, "bt:core 50");
    ObjectRef landing = w.host().add_item({0.2, 1.5, 0.1}, ItemStack::parse("bt:core 30"));
    w.step(60);
    EXPECT_FALSE(landing->is_valid());
    EXPECT_EQ(item(resting).itemstring, "bt:core 80");
    // Taking in the 30 items must not leave the resting stack awake.
    EXPECT_TRUE(resting->is_asleep());
}

TEST_F(ExpiringItemSleepTest, SleepingItemExpiresAtItsAge) {
    ObjectRef obj = settled({0, 1.5, 0}, "bt:core");
    item(obj).set_age(299);
    w.step(19);   // 299.95 seconds old
    ASSERT_TRUE(obj->is_valid());
    EXPECT_TRUE(obj->is_asleep());
    EXPECT_NEAR(item(obj).get_age(), 299.95, 1e-9);
    // One more step would land on 300 itself, where rounding could decide the outcome. The second
    // brings the age to 300.05.
    w.step(2);    // past 300
    EXPECT_FALSE(obj->is_valid());
}

}  // namespace
}  // namespace building_test

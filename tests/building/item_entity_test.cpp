// Dropped items: resting, merging, pickup, saving and expiry.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "builtin/game/core.h"
#include "builtin/game/item_entity.h"
#include "engine/map/block_pos.h"
#include "platform/serialize.h"
#include "tests/building/test_package.h"

namespace building_test {
namespace {

using tolvane::ItemEntity;
using tolvane::ItemStack;
using tolvane::ObjectRef;
using tolvane::Pos;

// Exercises dropped-item entities in a small test world with a 7 by 7 stone floor at y = 0. A test
// drops a stack through the host, steps the world so that the item falls, rests and may merge,
// then reads back the entity's item string and age and the object's box and size. Merging needs
// those steps, while saving and reloading work on the entity's text record at once. Settings go to
// the world when the fixture is built, which is how the expiry test gets its time limit. A default
// step lasts 0.05 seconds, so step counts convert directly to ages.
class ItemEntityTest : public ::testing::Test {
protected:
    explicit ItemEntityTest(std::vector<std::pair<std::string, std::string>> settings = {})
        : w(options(std::move(settings))) {
        w.fill({-3, 0, -3}, {3, 0, 3}, "bt:stone");
    }
    // Drops `item` at `pos` and lets it come to rest.
    ObjectRef drop_and_settle(Pos pos, const std::string& item) {
        ObjectRef obj = w.host().add_item(pos, ItemStack::parse(item));
        EXPECT_TRUE(obj);
        // Sixty steps make 3 seconds, enough to fall from the low heights used here and to merge
        // with a neighbour. After a full merge the returned object is gone.
        w.step(60);
        return obj;
    }
    // The pointers belong to live objects, and a step can remove an object by merging or expiry,
    // so fetch the list again after stepping.
    std::vector<ItemEntity*> items() {
        std::vector<ItemEntity*> out;
        for (const auto& o : w.objects_near({0, 1, 0}, 10))
            if (auto* e = tolvane::as_item_entity(o)) out.push_back(e);
        return out;
    }
    std::vector<std::string> itemstrings() {
        std::vector<std::string> out;
        for (auto* e : items()) out.push_back(e->itemstring);
        // Sorting makes comparisons independent of the order in which the search finds the
        // objects. It goes by text, so "bt:core 11" comes before "bt:core 99".
        std::sort(out.begin(), out.end());
        return out;
    }
    test::WorldFixture w;
};

class ExpiringItemTest : public ItemEntityTest {
protected:
    // The limit is in seconds and has to be passed here, because the base class builds the world
    // with it.
    ExpiringItemTest() : ItemEntityTest({{"item_entity_ttl", "300"}}) {}
};

TEST_F(ItemEntityTest, ComesToRestOnSolidGround) {
    ObjectRef obj = drop_and_settle({0, 2, 0}, "bt:core");
    auto* e = tolvane::as_item_entity(obj);
    ASSERT_NE(e, nullptr);
    EXPECT_FALSE(e->physical_state);
    EXPECT_FALSE(obj->get_properties().physical);
    // The size for one item out of a full stack of 99, about 0.201. The floor's top face is at
    // 0.5, so the item's centre settles near 0.701.
    const double s = 0.2 + 0.1 / 99;
    EXPECT_NEAR(obj->get_properties().collisionbox[4], s, 1e-9);
    EXPECT_NEAR(obj->get_pos().y, 0.5 + s, 0.02);

    // The ground goes: it falls again.
    w.host().remove_node({0, 0, 0});
    // One step is enough to notice the missing floor, and the entity's flag and the object's
    // property must switch together.
    w.step(1);
    EXPECT_TRUE(e->physical_state);
    EXPECT_TRUE(obj->get_properties().physical);
}

TEST_F(ItemEntityTest, LandingStackMergesIntoARestingOne) {
    ObjectRef resting = drop_and_settle({0, 1.5, 0}, "bt:core 50");
    const double y_before = resting->get_pos().y;
    drop_and_settle({0.2, 1.5, 0.1}, "bt:core 30");
    EXPECT_EQ(itemstrings(), std::vector<std::string>{"bt:core 80"});
    // Thirty items joined, so the centre rises by 0.15 * 30 / 99, about 0.045. That is more than
    // the 0.030 by which the size checked next grows.
    EXPECT_NEAR(resting->get_pos().y - y_before, 0.15 * 30 / 99, 1e-9);
    EXPECT_NEAR(resting->get_properties().visual_size.x, 0.2 + 0.1 * 80 / 99, 1e-9);
}

TEST_F(ItemEntityTest, OverflowFillsTheRestingStackAndKeepsTheRest) {
    ObjectRef resting = drop_and_settle({0, 1.5, 0}, "bt:core 50");
    ObjectRef landing = drop_and_settle({0.2, 1.5, 0}, "bt:core 60");
    // 50 and 60 make 110: the resting stack fills to 99 and the landing object lives on with the
    // other 11.
    EXPECT_EQ(itemstrings(), (std::vector<std::string>{"bt:core 11", "bt:core 99"}));
    // A stack filled by overflow is shown at size 0.4, while its collision box reaches 0.3, which
    // is 0.2 + 0.1 * 99 / 99. The remainder keeps to the usual formula, about 0.211 for 11 items.
    EXPECT_NEAR(resting->get_properties().visual_size.x, 0.4, 1e-9);
    EXPECT_NEAR(resting->get_properties().collisionbox[3], 0.3, 1e-9);
    EXPECT_NEAR(landing->get_properties().visual_size.x, 0.2 + 0.1 * 11 / 99, 1e-9);

    // A third stack skips the full one and joins the remainder.
    drop_and_settle({0.1, 1.5, -0.1}, "bt:core 10");
    EXPECT_EQ(itemstrings(), (std::vector<std::string>{"bt:core 21", "bt:core 99"}));
}

TEST_F(ItemEntityTest, DifferentItemsDoNotMerge) {
    drop_and_settle({0, 1.5, 0}, "bt:core 5");
    drop_and_settle({0.1, 1.5, 0}, "bt:stone 5");
    EXPECT_EQ(itemstrings(), (std::vector<std::string>{"bt:core 5", "bt:stone 5"}));
}

TEST_F(ItemEntityTest, PunchPicksUpWhatFits) {
    ObjectRef alice = w.add_player("alice", {3, 1, 3});
    tolvane::Inventory& inv = w.inventory(alice);
    const int slots = inv.get_size("main");
    // With 99 stone in each slot there is no room at all, so the first punch must leave the item
    // whole.
    for (int i = 0; i < slots; ++i) inv.set_stack("main", i, ItemStack("bt:stone", 99));
    ObjectRef obj = drop_and_settle({0, 1.5, 0}, "bt:core 20");
    obj->punch(alice, 1.0, tolvane::ToolCapabilities{}, std::nullopt);
    EXPECT_TRUE(obj->is_valid());
    EXPECT_EQ(tolvane::as_item_entity(obj)->itemstring, "bt:core 20");

    // Slot 0 can take 9 more of this item, so 20 - 9 = 11 stay in the world in the same object.
    inv.set_stack("main", 0, ItemStack("bt:core", 90));
    obj->punch(alice, 1.0, tolvane::ToolCapabilities{}, std::nullopt);
    ASSERT_TRUE(obj->is_valid());
    EXPECT_EQ(tolvane::as_item_entity(obj)->itemstring, "bt:core 11");

    // Slot 0 now holds 99, so the last 11 go into the freed slot 1. With nothing left over, the
    // object is removed.
    inv.set_stack("main", 1, ItemStack());
    obj->punch(alice, 1.0, tolvane::ToolCapabilities{}, std::nullopt);
    EXPECT_FALSE(obj->is_valid());
    EXPECT_EQ(inv.get_stack("main", 1), ItemStack("bt:core", 11));
}

TEST_F(ItemEntityTest, OversizedStackIsCutToItsMaximum) {
    ObjectRef obj = w.host().add_item({0, 2, 0}, ItemStack("bt:core", 150));
    // No step has run: the cut is made while the item is being added.
    EXPECT_EQ(tolvane::as_item_entity(obj)->itemstring, "bt:core 99");
}

// A saved record is text that yields a table, and the older form is the bare item string. Text
// that cannot be read, or that yields something else, must still produce a live item entity.
TEST_F(ItemEntityTest, SavedFormsReload) {
    struct Case {
        const char* what;
        std::string staticdata;
        std::string itemstring;
    };
    const Case cases[] = {
        {"current form", "return {itemstring = \"bt:core 7\", age = 3}", "bt:core 7"},
        {"older form", "bt:core 4", "bt:core 4"},
        {"unreadable", "return {itemstring = ", ""},
        {"not a record", "return 5", ""},
    };
    for (const Case& c : cases) {
        ObjectRef obj = w.engine().objects().add_entity({0, 2, 0}, "__builtin:item", c.staticdata, 10);
        ASSERT_TRUE(obj) << c.what;
        EXPECT_EQ(tolvane::as_item_entity(obj)->itemstring, c.itemstring) << c.what;
        obj->remove();
    }
}

TEST_F(ItemEntityTest, SavingKeepsTheFlagAndTheAge) {
    ObjectRef obj = w.host().add_item({0, 2, 0}, ItemStack("bt:core", 3));
    auto* e = tolvane::as_item_entity(obj);
    e->always_collect = true;
    // Ten steps of 0.05 seconds give the age of 0.5 expected in the record.
    w.step(10);
    const tolvane::Value saved = tolvane::deserialize(e->get_staticdata());
    EXPECT_EQ(saved["itemstring"].as_string(), "bt:core 3");
    EXPECT_EQ(saved["always_collect"], tolvane::Value(true));
    EXPECT_NEAR(saved["age"].as_number(), 0.5, 1e-9);
}

TEST_F(ItemEntityTest, SavedRecordReadsAsTheGeneralWriterWritesIt) {
    // The record's text is written directly; it must be the text the value
    // writer gives for the same table, whatever the item, age and flag.
    struct Case {
        const char* what;
        std::string itemstring;
        double age;
        tolvane::Value always_collect;
    };
    auto flags = tolvane::make_table();
    flags->set("by", "alice");
    const Case cases[] = {
        {"a plain stack, a whole age", "bt:core 3", 3, {}},
        {"a fraction of a second", "bt:core", 0.35, {}},
        {"an empty stack", "", 0.05, {}},
        {"a name that needs quoting", "bt:core \"x\"\n\\", 12345.678, {}},
        {"a very old one", "bt:core 99", 1e17 + 0.5, {}},
        {"with the flag", "bt:core 2", 1.25, true},
        {"with a table for the flag", "bt:core 2", 7.5, tolvane::Value(flags)},
    };
    ObjectRef obj = w.host().add_item({0, 2, 0}, ItemStack("bt:core", 1));
    auto* e = tolvane::as_item_entity(obj);
    // One entity serves all the cases. No step runs between them, so only these assignments change
    // its fields.
    for (const Case& c : cases) {
        e->itemstring = c.itemstring;
        e->always_collect = c.always_collect;
        e->set_age(c.age);
        auto t = tolvane::make_table();
        t->set("itemstring", c.itemstring);
        t->set("always_collect", c.always_collect);
        // The age is read back from the entity, so both texts start from the same number. For the
        // very old item 1e17 + 0.5 is already 1e17, because doubles of that size lie 16 apart.
        t->set("age", e->get_age());
        // Whole texts are compared, so key order, number format and quoting must all agree with
        // the general writer.
        EXPECT_EQ(e->get_staticdata(), tolvane::serialize(tolvane::Value(t))) << c.what;
        EXPECT_EQ(tolvane::deserialize(e->get_staticdata())["itemstring"].as_string(), c.itemstring) << c.what;
    }
}

TEST_F(ExpiringItemTest, ExpiresAfterReloadCountingTimeUnloaded) {
    ObjectRef obj = w.host().add_item({0, 2, 0}, ItemStack("bt:core", 3));
    tolvane::as_item_entity(obj)->set_age(200);
    const auto block = engine::block_of({0, 2, 0});
    // Unloading turns the item into one stored record and invalidates the object, so the later
    // checks look the item up again through items().
    auto records = w.engine().objects().deactivate_block(block);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_FALSE(obj->is_valid());

    // 80 seconds away: 280 in all, it stays.
    w.engine().objects().activate_stored(records, 80);
    ASSERT_EQ(items().size(), 1u);
    w.step(1);
    ASSERT_EQ(items().size(), 1u);
    EXPECT_NEAR(items()[0]->get_age(), 280.05, 1e-9);

    // Another 150 seconds away: past 300, gone at its first step.
    records = w.engine().objects().deactivate_block(block);
    w.engine().objects().activate_stored(records, 150);
    // Loading alone does not remove the item, although its age is now 280.05 + 150 = 430.05. It
    // goes when a step looks at the age.
    ASSERT_EQ(items().size(), 1u);
    w.step(1);
    EXPECT_TRUE(items().empty());
}

}  // namespace
}  // namespace building_test

// Punching, hit points, players' condition and their inventory lists.

#include <gtest/gtest.h>

#include <numbers>

#include "engine/objects/object_manager.h"
#include "tests/engine/objects_fake_world.h"

namespace tolvane {
// The object system under test lives in the engine.
using namespace engine::objects;
using engine::block_key;
using engine::block_of;
using engine::BlockPos;
using engine::kBlockSize;
namespace {

using testing::FakeWorld;
using testing::PunchableEntity;
using testing::RecordingEntity;

// Builds capabilities with a single damage group. With the default interval of 1.0, the time since
// the last punch reads directly as the fraction of a full hit.
ToolCapabilities sword(int fleshy, double interval = 1.0) {
    ToolCapabilities c;
    c.full_punch_interval = interval;
    c.damage_groups = {{"fleshy", fleshy}};
    return c;
}

struct PunchCase {
    const char* name;
    std::map<std::string, int> armor;
    int fleshy;
    double time_from_last_punch;
    // Starting hit points come from hp_max, which the test sets to 20, so 20 here means that no
    // damage got through.
    int hp_after;   // of 20
};

class ObjectPunchTest : public ::testing::TestWithParam<PunchCase> {};

TEST_P(ObjectPunchTest, DamageFollowsArmorAndPunchTiming) {
    const PunchCase& c = GetParam();
    FakeWorld w;
    ObjectProperties props;
    props.hp_max = 20;
    w.add_kind<RecordingEntity>("test:target", props);
    w.add_kind<RecordingEntity>("test:hitter");
    ObjectManager m(w);
    auto target = m.add_entity({0, 0, 0}, "test:target");
    auto hitter = m.add_entity({1, 0, 0}, "test:hitter");
    target->set_armor_groups(c.armor);
    // The target's kind has no punch handler of its own, so the computed damage reaches its hit
    // points directly.
    target->punch(hitter, c.time_from_last_punch, sword(c.fleshy), std::nullopt);
    EXPECT_EQ(target->get_hp(), c.hp_after);
}

// Expected damage is fleshy * armor / 100 * (time / interval), with the time fraction held between
// 0 and 1. Half an interval gives 6 * 0.5 = 3, so 20 becomes 17; armor 50 gives 8 * 50 / 100 = 4,
// so 16. A wait of 1e9 counts as 1, and -3.0 counts as 0 rather than healing. A damage group that
// the armor doesn't list contributes nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, ObjectPunchTest,
    ::testing::Values(PunchCase{"FullHit", {{"fleshy", 100}}, 5, 1.0, 15},
                      PunchCase{"HalfIntervalHalfDamage", {{"fleshy", 100}}, 6, 0.5, 17},
                      PunchCase{"LongWaitIsStillOneFullHit", {{"fleshy", 100}}, 5, 1e9, 15},
                      PunchCase{"ArmorHalvesDamage", {{"fleshy", 50}}, 8, 1.0, 16},
                      PunchCase{"GroupNotInArmorDoesNothing", {{"cracky", 100}}, 8, 1.0, 20},
                      PunchCase{"ImmortalTakesNothing", {{"fleshy", 100}, {"immortal", 1}}, 8, 1.0, 20},
                      PunchCase{"NegativeTimeDoesNothing", {{"fleshy", 100}}, 8, -3.0, 20}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ObjectPunchTest, ImmortalEntityStillHearsThePunch) {
    FakeWorld w;
    w.add_kind<PunchableEntity>("test:item");
    w.add_kind<RecordingEntity>("test:plain");
    ObjectManager m(w);
    auto item = m.add_entity({0, 0, 0}, "test:item");
    auto plain = m.add_entity({0, 0, 0}, "test:plain");
    item->set_armor_groups({{"immortal", 1}});
    // Immortality blocks the damage but not the callback: the punch is counted while the hit
    // points stay at 10.
    item->punch(plain, 1.0, sword(100), std::nullopt);
    EXPECT_EQ(static_cast<PunchableEntity*>(item->get_entity())->punches, 1);
    EXPECT_EQ(item->get_hp(), 10);
    // Without an on_punch the damage applies, and 0 hp removes an entity.
    plain->punch(item, 1.0, sword(100), std::nullopt);
    // The local reference keeps the object's memory alive after its removal, so it can still be
    // asked whether it is valid.
    EXPECT_FALSE(plain->is_valid());
    // The clicker has already been removed here, yet the click still reaches the item's handler.
    item->right_click(plain);
    EXPECT_EQ(static_cast<PunchableEntity*>(item->get_entity())->rightclicks, 1);
}

TEST(ObjectPlayerTest, DiesOnceAtZeroAndPunchHookCanTakeOver) {
    FakeWorld w;
    ObjectManager m(w);
    int deaths = 0;
    bool handle = false;
    ObjectHooks hooks;
    // The hooks capture the counter and the flag by reference, so changing handle below affects
    // later punches without setting the hooks again.
    hooks.on_player_die = [&](const ObjectRef& p) {
        ++deaths;
        // The hit points are already 0 when the death hook runs.
        EXPECT_EQ(p->get_hp(), 0);
    };
    hooks.on_punch_player = [&](const ObjectRef&, const ObjectRef&, double, const ToolCapabilities&, Pos,
                                int damage) {
        // The hook gets the computed damage, not what the player can still lose: the last punch
        // reports 12 although only 8 hit points remain.
        EXPECT_EQ(damage, 12);
        return handle;
    };
    m.set_hooks(hooks);
    auto p = m.add_player("alice", {0, 0, 0});
    auto q = m.add_player("bob", {1, 0, 0});
    EXPECT_EQ(p->get_hp(), 20);
    // Returning true from the punch hook means it has dealt with the punch, so the default damage
    // is skipped and the player stays at 20.
    handle = true;
    p->punch(q, 1, sword(12), std::nullopt);
    EXPECT_EQ(p->get_hp(), 20);
    handle = false;
    // Two unhandled punches take 20 to 8, then to 0 rather than -4, and only the second one
    // crosses to zero and counts as a death.
    p->punch(q, 1, sword(12), std::nullopt);
    p->punch(q, 1, sword(12), std::nullopt);
    EXPECT_EQ(p->get_hp(), 0);
    EXPECT_EQ(deaths, 1);
    p->set_hp(0);
    EXPECT_EQ(deaths, 1);
    // Raising the hit points clamps to the maximum of 20 and brings the player back, so the next
    // drop to 0 is a new death.
    p->set_hp(99);
    EXPECT_EQ(p->get_hp(), 20);
    p->set_hp(0);
    EXPECT_EQ(deaths, 2);
    p->remove();   // players leave only by disconnecting
    EXPECT_TRUE(p->is_valid());
}

TEST(ObjectPlayerTest, PlayerHasStandardListsAndWieldsFromMain) {
    FakeWorld w;
    ObjectManager m(w);
    auto p = m.add_player("alice", {0, 0, 0});
    // Adding a name that is already present returns the existing player instead of making a second
    // one.
    EXPECT_EQ(m.add_player("alice", {5, 5, 5}), p);
    EXPECT_EQ(m.get_player("alice"), p);
    Inventory* inv = p->get_inventory();
    ASSERT_NE(inv, nullptr);
    EXPECT_EQ(inv->get_size("main"), 32);
    EXPECT_EQ(inv->get_size("craft"), 9);
    EXPECT_EQ(inv->get_width("craft"), 3);
    EXPECT_EQ(inv->get_size("craftpreview"), 1);
    EXPECT_EQ(inv->get_size("craftresult"), 1);
    p->set_wield_index(3);
    // Setting the wielded item writes to the main list at the wield index, so the same stack shows
    // up in slot 3 of the inventory.
    EXPECT_TRUE(p->set_wielded_item(ItemStack("test:sword")));
    EXPECT_EQ(inv->get_stack("main", 3).name, "test:sword");
    EXPECT_EQ(p->get_wielded_item().name, "test:sword");
    EXPECT_EQ(p->get_wield_list(), "main");
    // Breath is clamped to its upper limit of 11.
    p->set_breath(50);
    EXPECT_EQ(p->get_breath(), 11);
    // The arguments are pitch, then yaw, in radians; with both at zero the player looks along +z.
    p->set_look(0, 0);
    EXPECT_NEAR(p->get_look_dir().z, 1.0, 1e-12);
    p->set_look(std::numbers::pi / 2, 0);
    EXPECT_NEAR(p->get_look_dir().y, -1.0, 1e-12);   // positive pitch looks down
    // Unlike remove() on the player, this does invalidate the reference and drops the name from
    // lookup.
    m.remove_player("alice");
    EXPECT_FALSE(p->is_valid());
    EXPECT_EQ(m.get_player("alice"), nullptr);
    EXPECT_TRUE(m.players().empty());
}

}  // namespace
}  // namespace tolvane

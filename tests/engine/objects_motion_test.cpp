// Motion of objects: integration, coming to rest on node shapes, walls,
// fast objects, unloaded map and attachment.

#include <gtest/gtest.h>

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
using testing::RecordingEntity;

ObjectProperties physical_box(double half) {
    ObjectProperties p;
    p.physical = true;
    p.collisionbox = {-half, -half, -half, half, half, half};
    return p;
}

void run(ObjectManager& m, double seconds, double dtime = 0.05) {
    for (double t = 0; t < seconds; t += dtime) m.step(dtime);
}

TEST(ObjectMotionTest, NonPhysicalObjectIntegratesVelocityThenPosition) {
    FakeWorld w;
    w.add_kind<RecordingEntity>("test:thing");
    ObjectManager m(w);
    auto o = m.add_entity({0, 0, 0}, "test:thing");
    o->set_velocity({1, 0, 0});
    o->set_acceleration({0, -2, 0});
    m.step(0.5);
    EXPECT_DOUBLE_EQ(o->get_velocity().y, -1.0);
    EXPECT_DOUBLE_EQ(o->get_pos().x, 0.5);
    EXPECT_DOUBLE_EQ(o->get_pos().y, -0.5);
    EXPECT_EQ(static_cast<RecordingEntity*>(o->get_entity())->steps, 1);
}

struct RestCase {
    const char* name;
    int param2;
    bool slab;
    double rest_y;   // centre height of a box of half size 0.3 at rest
};

class ObjectRestTest : public ::testing::TestWithParam<RestCase> {};

TEST_P(ObjectRestTest, FallingBoxComesToRestOnTheNodeTop) {
    const RestCase& c = GetParam();
    FakeWorld w;
    w.add_kind<RecordingEntity>("test:item", physical_box(0.3));
    w.put(0, 0, 0, c.slab ? &w.slab : &w.stone, c.param2);
    w.floor(-1, &w.stone);
    ObjectManager m(w);
    auto o = m.add_entity({0.1, 4, -0.2}, "test:item");
    o->set_acceleration({0, -10, 0});
    run(m, 3);
    EXPECT_NEAR(o->get_pos().y, c.rest_y, 1e-6);
    EXPECT_EQ(o->get_velocity().y, 0.0);   // exactly: game code tests resting by it
    EXPECT_DOUBLE_EQ(o->get_pos().x, 0.1);
    // Resting stays resting.
    const Pos before = o->get_pos();
    run(m, 1);
    EXPECT_EQ(o->get_pos(), before);
}

INSTANTIATE_TEST_SUITE_P(Shapes, ObjectRestTest,
                         ::testing::Values(RestCase{"FullCube", 0, false, 0.8}, RestCase{"BottomSlab", 0, true, 0.3},
                                           RestCase{"SlabTurnedAboutVertical", 1, true, 0.3},
                                           RestCase{"SlabStoodOnItsEdge", 4, true, 0.8},
                                           RestCase{"SlabUpsideDown", 20, true, 0.8}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ObjectMotionTest, UpsideDownSlabLeavesGapBelowForSmallBox) {
    // facedir 20 puts the slab in the top half: a box moving sideways at the
    // bottom half passes under it.
    FakeWorld w;
    ObjectProperties p = physical_box(0.2);
    w.add_kind<RecordingEntity>("test:item", p);
    w.put(1, 0, 0, &w.slab, 20);
    w.floor(-1, &w.stone);
    ObjectManager m(w);
    auto o = m.add_entity({0, -0.3, 0}, "test:item");
    o->set_velocity({2, 0, 0});
    m.step(1.0);
    EXPECT_NEAR(o->get_pos().x, 2.0, 1e-9);
}

TEST(ObjectMotionTest, WallStopsHorizontalMotionAtItsFace) {
    FakeWorld w;
    w.add_kind<RecordingEntity>("test:item", physical_box(0.25));
    w.put(3, 0, 0, &w.stone);
    ObjectManager m(w);
    auto o = m.add_entity({0, 0, 0}, "test:item");
    o->set_velocity({5, 0, 1});
    m.step(1.0);
    EXPECT_NEAR(o->get_pos().x, 2.25, 1e-9);
    EXPECT_EQ(o->get_velocity().x, 0.0);
    EXPECT_DOUBLE_EQ(o->get_velocity().z, 1.0);
    EXPECT_NEAR(o->get_pos().z, 1.0, 1e-9);   // slides along the other axis
}

TEST(ObjectMotionTest, FastObjectDoesNotTunnelThroughThinFloor) {
    FakeWorld w;
    w.add_kind<RecordingEntity>("test:item", physical_box(0.3));
    w.put(0, 0, 0, &w.slab);   // half a node thick
    ObjectManager m(w);
    auto o = m.add_entity({0, 30, 0}, "test:item");
    o->set_velocity({0, -200, 0});   // 20 nodes in one step
    m.step(0.1);
    m.step(0.1);
    EXPECT_NEAR(o->get_pos().y, 0.3, 1e-9);
}

TEST(ObjectMotionTest, UnloadedMapBelowHoldsObjectsUp) {
    FakeWorld w;
    w.unloaded_below = 0;
    w.add_kind<RecordingEntity>("test:item", physical_box(0.3));
    ObjectManager m(w);
    auto o = m.add_entity({0, 2, 0}, "test:item");
    o->set_acceleration({0, -10, 0});
    run(m, 2);
    EXPECT_NEAR(o->get_pos().y, -0.2, 1e-9);   // on the unloaded cell y = -1, top at -0.5
}

TEST(ObjectMotionTest, AttachedObjectFollowsItsParentAndStaysWhenParentGoes) {
    FakeWorld w;
    w.add_kind<RecordingEntity>("test:thing");
    ObjectManager m(w);
    auto parent = m.add_entity({0, 0, 0}, "test:thing");
    auto child = m.add_entity({9, 9, 9}, "test:thing");
    child->set_attach(parent, "", {0, 1, 0}, {});
    EXPECT_EQ(child->get_attach(), parent);
    parent->set_velocity({1, 0, 0});
    m.step(1.0);
    EXPECT_EQ(child->get_pos(), (Pos{1, 1, 0}));
    // Found where it is now.
    auto near = m.objects_inside_radius({1, 1, 0}, 0.1);
    ASSERT_EQ(near.size(), 1u);
    EXPECT_EQ(near[0], child);
    // A loop is refused.
    parent->set_attach(child, "", {}, {});
    EXPECT_EQ(parent->get_attach(), nullptr);
    parent->remove();
    m.step(0.1);
    EXPECT_EQ(child->get_attach(), nullptr);
    EXPECT_EQ(child->get_pos(), (Pos{1, 1, 0}));
}

}  // namespace
}  // namespace tolvane

// Coasting objects: moved every step without their on_step until the node at
// their probe changes, their move is stopped or they are touched, and then
// given all the time they coasted.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/objects/object_manager.h"
#include "tests/engine/objects_fake_world.h"

namespace tolvane {
using namespace engine::objects;
namespace {

using testing::FakeWorld;

constexpr double kCoastDtime = 0.05;

// Coasts with its probe half a node below whenever it steps, remembering the
// time each step gave it.
struct Coaster : Entity {
    std::vector<double> dtimes;
    bool coasted = false;
    void on_step(double dtime) override {
        dtimes.push_back(dtime);
        coasted = object->coast({0, -0.5, 0}, -1);
    }
    double total() const {
        double t = 0;
        for (double d : dtimes) t += d;
        return t;
    }
};

class ObjectCoastTest : public ::testing::Test {
protected:
    ObjectCoastTest() {
        ObjectProperties props;
        props.physical = true;
        props.collisionbox = {-0.2, -0.2, -0.2, 0.2, 0.2, 0.2};
        w.add_kind<Coaster>("test:coaster", props);
        w.floor(0, &w.stone);
    }
    std::shared_ptr<ServerObject> falling(Pos at = {0, 20, 0}) {
        auto o = m.add_entity(at, "test:coaster");
        EXPECT_TRUE(o);
        o->set_acceleration({0, -10, 0});
        o->set_velocity({0, -1, 0});
        return o;
    }
    static Coaster& entity(const std::shared_ptr<ServerObject>& o) { return *static_cast<Coaster*>(o->get_entity()); }
    void steps(int n) {
        for (int i = 0; i < n; ++i) m.step(kCoastDtime);
    }
    FakeWorld w;
    ObjectManager m{w};
};

TEST_F(ObjectCoastTest, ItMovesAsASteppedObjectWouldAndIsFoundWhereItIs) {
    auto o = falling();
    double y = 20, vy = -1;
    for (int i = 0; i < 20; ++i) {
        m.step(kCoastDtime);
        vy += -10 * kCoastDtime;
        y += vy * kCoastDtime;
        ASSERT_EQ(o->get_pos().y, y) << "step " << i;
        ASSERT_EQ(o->get_velocity().y, vy) << "step " << i;
    }
    EXPECT_TRUE(o->is_coasting());
    EXPECT_EQ(entity(o).dtimes.size(), 1u);
    EXPECT_NEAR(o->unstepped_time(), 19 * kCoastDtime, 1e-9);
    std::vector<ServerObject*> near;
    m.objects_inside_radius({0, y, 0}, 0.01, near);
    EXPECT_EQ(near, std::vector<ServerObject*>{o.get()});
    m.objects_inside_radius({0, 20, 0}, 1, near);
    EXPECT_TRUE(near.empty());
    EXPECT_EQ(m.count_in_block(engine::block_of(o->get_pos())), 1u);
}

// The index files objects by eighths of a block and a small query reads
// only the eighths it touches: a coast from the upper half of a block into
// the lower half must be filed anew on the way.
TEST_F(ObjectCoastTest, ACoastIntoAnotherEighthOfItsBlockIsFoundThere) {
    auto o = falling({3, 14, 3});
    for (int i = 0; i < 30 && o->get_pos().y > 3; ++i) {
        m.step(kCoastDtime);
        const Pos at = o->get_pos();
        std::vector<ServerObject*> near;
        m.objects_inside_radius(at, 0.01, near);
        ASSERT_EQ(near, std::vector<ServerObject*>{o.get()}) << "step " << i << " at y " << at.y;
    }
    EXPECT_LT(o->get_pos().y, 7.5);
    EXPECT_TRUE(o->is_coasting());
}

TEST_F(ObjectCoastTest, EachThingThatCanChangeItsStepEndsTheCoast) {
    struct Case {
        const char* what;
        std::function<void(FakeWorld&, ServerObject&)> change;
        bool steps_next;   // its on_step runs in the next step
    } cases[] = {
        {"nothing", [](FakeWorld&, ServerObject&) {}, false},
        {"a node put at its probe", [](FakeWorld& w, ServerObject& o) {
             const Pos p = o.get_pos();
             w.put(int(std::floor(p.x + 0.5)), int(std::floor(p.y)), int(std::floor(p.z + 0.5)), &w.slab);
         }, true},
        {"a node far away", [](FakeWorld& w, ServerObject&) { w.put(3, 1, 3, &w.slab); }, false},
        {"its velocity set", [](FakeWorld&, ServerObject& o) { o.set_velocity({0, -3, 0}); }, true},
        {"its position set", [](FakeWorld&, ServerObject& o) { o.set_pos({0, 15, 0}); }, true},
        {"its properties set", [](FakeWorld&, ServerObject& o) { o.set_properties(o.get_properties()); }, true},
        {"woken", [](FakeWorld&, ServerObject& o) { o.wake(); }, true},
    };
    for (const Case& c : cases) {
        auto o = falling({0, 30, 0});
        steps(5);
        ASSERT_TRUE(o->is_coasting()) << c.what;
        const std::size_t stepped = entity(o).dtimes.size();
        c.change(w, *o);
        steps(1);
        EXPECT_EQ(entity(o).dtimes.size(), stepped + (c.steps_next ? 1 : 0)) << c.what;
        if (c.steps_next) {
            EXPECT_NEAR(entity(o).total(), 6 * kCoastDtime, 1e-9) << c.what << ": the time coasted comes with it";
        }
        o->remove();
        steps(1);
        w.nodes.erase({3, 1, 3});
        w.floor(0, &w.stone);
        std::erase_if(w.nodes, [](const auto& n) { return std::get<1>(n.first) > 0; });
    }
}

TEST_F(ObjectCoastTest, LandingEndsTheCoastAndTheNextStepSeesTheGround) {
    auto o = falling({0, 3, 0});
    steps(40);
    EXPECT_NEAR(o->get_pos().y, 0.7, 1e-9);
    EXPECT_EQ(o->get_velocity().y, 0);
    // Landing stopped the move: it stepped again, on the ground, and every
    // step it coasted was given to it.
    EXPECT_NEAR(entity(o).total(), 40 * kCoastDtime, 1e-9);
}

TEST_F(ObjectCoastTest, RemovedOrSavedWhileCoastingItKeepsItsLastState) {
    auto o = falling();
    steps(10);
    ASSERT_TRUE(o->is_coasting());
    const Pos at = o->get_pos();
    const std::vector<StoredObject> saved = m.stored_objects_in_block(engine::block_of(at));
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].pos, at);
    o->remove();
    EXPECT_FALSE(o->is_coasting());
    steps(1);
    EXPECT_EQ(o->get_pos(), at);
    EXPECT_NE(o->get_velocity().y, 0);
}

TEST_F(ObjectCoastTest, ItCannotCoastWhereItsProbeCannotBeRead) {
    w.unloaded_below = 20;
    auto o = falling({0, 19.9, 0});   // the probe's node, 19, is not loaded
    steps(1);
    EXPECT_FALSE(entity(o).coasted);
    EXPECT_FALSE(o->is_coasting());
}

}  // namespace
}  // namespace tolvane

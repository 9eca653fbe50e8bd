// Resting objects: a sleeping object skips its steps until something can
// change for it, and then gets all the time it slept.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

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

// Steps an ObjectManager over a fake world by a fixed time and checks when an object's on_step is
// left out and how much time it gets afterwards. An entity asks for sleep from inside its own
// on_step; the manager then skips it until a wake call, a nearby change or a time limit. The next
// on_step receives the skipped time together with the current step. The test entities record what
// reaches them, and the cases compare those records with multiples of kDtime.
constexpr double kDtime = 0.05;

// Falls asleep in every step while `sleepy`, remembering the time each step gave it.
struct Sleeper : Entity {
    static inline std::vector<Sleeper*> all;
    std::vector<double> dtimes;
    bool sleepy = true;
    // Seconds after which the manager wakes the object by itself; with -1 it sleeps until
    // something else wakes it.
    double wake_after = -1;
    // The answer to the latest sleep request: it stays false when the manager refuses, as it does
    // for a moving object.
    bool slept = false;
    Sleeper() { all.push_back(this); }
    ~Sleeper() override { std::erase(all, this); }
    void on_step(double dtime) override {
        dtimes.push_back(dtime);
        // The time is noted before the request, so the step that falls asleep is counted as well.
        if (sleepy) slept = object->sleep(wake_after);
    }
    double total() const {
        double t = 0;
        for (double d : dtimes) t += d;
        return t;
    }
};

class ObjectSleepTest : public ::testing::Test {
protected:
    ObjectSleepTest() {
        ObjectProperties props;
        props.physical = true;
        props.collisionbox = {-0.3, -0.3, -0.3, 0.3, 0.3, 0.3};
        w.add_kind<Sleeper>("test:sleeper", props);
        w.floor(0, &w.stone);
    }
    // A sleeper resting on the floor at x, z, asleep after its first step.
    std::shared_ptr<ServerObject> resting(double x = 0, double z = 0) {
        // The box reaches 0.3 down from 0.8, so its lower face is at 0.5 and the sleeper already
        // rests on the floor. The first step can then grant the sleep.
        auto o = m.add_entity({x, 0.8, z}, "test:sleeper");
        EXPECT_TRUE(o);
        return o;
    }
    // The cast is unchecked, so pass only objects created as "test:sleeper".
    static Sleeper& entity(const std::shared_ptr<ServerObject>& o) { return *static_cast<Sleeper*>(o->get_entity()); }
    void steps(int n) {
        for (int i = 0; i < n; ++i) m.step(kDtime);
    }
    // The manager is built from the world, so the world must be declared first: it is then
    // constructed before the manager and destroyed after it.
    FakeWorld w;
    ObjectManager m{w};
};

TEST_F(ObjectSleepTest, SleeperSkipsItsStepsAndGetsTheTimeSleptWhenWoken) {
    auto o = resting();
    steps(1);
    ASSERT_TRUE(entity(o).slept);
    EXPECT_TRUE(o->is_asleep());
    EXPECT_EQ(m.asleep_count(), 1u);
    steps(9);
    EXPECT_EQ(entity(o).dtimes.size(), 1u);
    EXPECT_NEAR(o->unstepped_time(), 9 * kDtime, 1e-9);

    // Cleared before the wake, or the next step would put the object straight back to sleep.
    entity(o).sleepy = false;
    o->wake();
    EXPECT_FALSE(o->is_asleep());
    steps(1);
    ASSERT_EQ(entity(o).dtimes.size(), 2u);
    // Nine skipped steps and the current one: 10 * 0.05 = 0.5 s in a single call.
    EXPECT_NEAR(entity(o).dtimes[1], 10 * kDtime, 1e-9);
    EXPECT_EQ(o->unstepped_time(), 0);
    steps(1);
    EXPECT_NEAR(entity(o).dtimes.back(), kDtime, 1e-12);
    // No time is lost or given twice: 1 + 10 + 1 = 12 steps' worth for the 12 steps run.
    EXPECT_NEAR(entity(o).total(), 12 * kDtime, 1e-9);
}

TEST_F(ObjectSleepTest, EveryChangeThatConcernsTheObjectWakesIt) {
    struct Case {
        const char* what;
        std::function<void(ObjectManager&, ServerObject&)> act;
    };
    // The setters write back the current position or a zero velocity, so the call itself wakes the
    // object, whether or not a value differs. The block below counts because the object's reach
    // goes down to node -1, which lies in block -1.
    const Case cases[] = {
        {"position set", [](ObjectManager&, ServerObject& o) { o.set_pos(o.get_pos()); }},
        {"velocity set", [](ObjectManager&, ServerObject& o) { o.set_velocity({0, 0, 0}); }},
        {"acceleration set", [](ObjectManager&, ServerObject& o) { o.set_acceleration({0, -10, 0}); }},
        {"properties set", [](ObjectManager&, ServerObject& o) { o.set_properties(o.get_properties()); }},
        {"punched", [](ObjectManager&, ServerObject& o) { o.punch(nullptr, 1, ToolCapabilities{}, std::nullopt); }},
        {"right-clicked", [](ObjectManager&, ServerObject& o) { o.right_click(nullptr); }},
        {"the node below written", [](ObjectManager& m, ServerObject&) { m.wake_near_node(0, 0, 0); }},
        {"a node beside its box written", [](ObjectManager& m, ServerObject&) { m.wake_near_node(1, 1, -1); }},
        {"its block loaded", [](ObjectManager& m, ServerObject&) { m.wake_near_block({0, 0, 0}); }},
        {"the block below loaded", [](ObjectManager& m, ServerObject&) { m.wake_near_block({0, -1, 0}); }},
    };
    for (const Case& c : cases) {
        auto o = resting();
        steps(2);
        ASSERT_TRUE(o->is_asleep()) << c.what;
        c.act(m, *o);
        EXPECT_FALSE(o->is_asleep()) << c.what;
        // Waking runs no step by itself; the count may grow only with the step that follows.
        const std::size_t before = entity(o).dtimes.size();
        steps(1);
        EXPECT_EQ(entity(o).dtimes.size(), before + 1) << c.what;
        // The next case puts its sleeper on the same spot, so this one is removed and a step lets
        // it go first.
        o->remove();
        steps(1);
    }
}

TEST_F(ObjectSleepTest, ChangesOutOfReachLeaveItAsleep) {
    auto o = resting();
    steps(1);
    ASSERT_TRUE(o->is_asleep());
    // Its box spans -0.3..0.3 around (0, 0.8, 0): nodes -1..1 across, -1..2 up.
    m.wake_near_node(2, 0, 0);
    // Each node is the first one past the reach: x 2 against 1, y 3 against 2, y -2 against -1.
    m.wake_near_node(0, 3, 0);
    m.wake_near_node(0, -2, 0);
    m.wake_near_block({1, 0, 0});
    m.wake_near_block({0, 1, 0});
    EXPECT_TRUE(o->is_asleep());
}

TEST_F(ObjectSleepTest, TimeLimitWakesItAfterItsSeconds) {
    auto o = m.add_entity({0, 0.8, 0}, "test:sleeper");
    // Set before the first step, because on_step hands the limit to sleep().
    entity(o).wake_after = 1.0;
    steps(1);
    ASSERT_TRUE(o->is_asleep());
    steps(19);   // 0.95 s asleep
    EXPECT_TRUE(o->is_asleep());
    EXPECT_EQ(entity(o).dtimes.size(), 1u);
    steps(1);    // 1 s: woken, steps with it, and sleeps again
    ASSERT_EQ(entity(o).dtimes.size(), 2u);
    // 19 skipped steps and the waking one: 0.95 + 0.05 = 1.0 s, so the limit counts from the step
    // that fell asleep.
    EXPECT_NEAR(entity(o).dtimes[1], 1.0, 1e-9);
}

TEST_F(ObjectSleepTest, MovingAttachedAndRemovedObjectsStayAwake) {
    auto moving = m.add_entity({0, 5, 0}, "test:sleeper");
    moving->set_acceleration({0, -10, 0});
    steps(1);
    EXPECT_FALSE(entity(moving).slept);
    EXPECT_FALSE(moving->is_asleep());

    auto parent = resting(2, 2);
    auto child = resting(-2, -2);
    entity(parent).sleepy = false;
    // Attached before its first step, so this tests that sleep is refused, not that attaching
    // wakes a sleeper.
    child->set_attach(parent, "", {0, 1, 0}, {});
    steps(1);
    EXPECT_FALSE(child->is_asleep());

    auto gone = resting(1, -2);
    steps(1);
    ASSERT_TRUE(gone->is_asleep());
    const std::size_t asleep = m.asleep_count();
    gone->remove();
    // Removal lowers the count at once, without waiting for a step. Only the difference is
    // compared, so other objects in the world don't matter.
    EXPECT_EQ(m.asleep_count(), asleep - 1);
    EXPECT_FALSE(gone->sleep(-1));
}

// Wakes its target in its own step.
struct Waker : Entity {
    // Static because the manager creates the entity itself; while it is null the step does
    // nothing.
    static inline ObjectRef target;
    void on_step(double) override {
        if (target) target->wake();
    }
};

TEST_F(ObjectSleepTest, SleeperWokenByAnEarlierObjectStepsInTheSameStep) {
    // The waker comes first in the step order.
    w.add_kind<Waker>("test:waker");
    auto waker = m.add_entity({3, 5, 3}, "test:waker");
    auto o = resting();
    steps(1);
    ASSERT_TRUE(o->is_asleep());
    steps(4);
    // Set only now, so that the four steps before it are slept through.
    Waker::target = o;
    entity(o).sleepy = false;
    steps(1);
    Waker::target = nullptr;
    ASSERT_EQ(entity(o).dtimes.size(), 2u);
    // Four skipped steps and the current one, 5 * 0.05 = 0.25 s: the wake came before the
    // sleeper's turn in this very step.
    EXPECT_NEAR(entity(o).dtimes[1], 5 * kDtime, 1e-9);
}

// Notes the order objects step in.
struct Counter : Entity {
    static inline std::vector<unsigned> seen;
    void on_step(double) override { seen.push_back(object->id()); }
};

TEST_F(ObjectSleepTest, StepOrderStaysTheCreationOrderAfterRemovals) {
    auto& seen = Counter::seen;
    w.add_kind<Counter>("test:counter");
    std::vector<ObjectRef> objs;
    for (int i = 0; i < 8; ++i) objs.push_back(m.add_entity({double(i), 3, 3}, "test:counter"));
    objs[0]->remove();
    objs[2]->remove();
    objs[5]->remove();
    steps(1);   // the removed ones are let go at its end
    // Drops what the eight counters noted in the step above, leaving one clean round to compare.
    seen.clear();
    steps(1);
    const std::vector<unsigned> expected{objs[1]->id(), objs[3]->id(), objs[4]->id(), objs[6]->id(), objs[7]->id()};
    // Filling a gap with the last object would break this: with object 0 gone, object 7 would step
    // first.
    EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace tolvane

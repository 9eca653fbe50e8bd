// Creating, removing, saving and reloading objects.

#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/objects/object_manager.h"
#include "engine/objects/stored_object.h"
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

// Removes itself in its first step and then still reads its own object.
struct SelfRemover : RecordingEntity {
    // Static because the entity is let go after the step, while the test reads these values later.
    static inline Pos seen;
    static inline bool valid_after = true;
    void on_step(double) override {
        object->remove();
        // Asked straight after the removal: the object must already count as removed although its
        // entity is still running.
        valid_after = object->is_valid();
        seen = object->get_pos();
    }
};

// Removes the object registered as its victim.
struct Killer : RecordingEntity {
    // Shared by all killers, and it holds a reference, so a test that sets it has to reset it
    // afterwards.
    static inline ObjectRef victim;
    void on_step(double) override {
        if (victim) victim->remove();
    }
};

// Replaces the inherited step counter with a static one that can still be read once the entity is
// gone.
struct Victim : RecordingEntity {
    static inline int stepped = 0;
    void on_step(double) override { ++stepped; }
};

struct Thrower : RecordingEntity {
    void on_step(double) override { throw std::runtime_error("boom"); }
};

TEST(ObjectLifecycleTest, EntityStartsFromPrototypeAndIsActivated) {
    FakeWorld w;
    ObjectProperties props;
    props.hp_max = 7;
    props.textures = {"a.png"};
    w.add_kind<RecordingEntity>("test:thing", props);
    ObjectManager m(w);
    auto o = m.add_entity({1, 2, 3}, "test:thing", "saved");
    ASSERT_TRUE(o);
    auto* e = static_cast<RecordingEntity*>(o->get_entity());
    EXPECT_EQ(e->name, "test:thing");
    EXPECT_EQ(e->object, o);
    EXPECT_EQ(e->data, "saved");
    // The field starts at -1, so 0 shows that activation ran and reported no time spent inactive.
    EXPECT_EQ(e->activated_after, 0);
    EXPECT_EQ(o->get_hp(), 7);
    EXPECT_EQ(o->get_properties().textures, std::vector<std::string>{"a.png"});
    EXPECT_EQ((o->get_armor_groups()), (std::map<std::string, int>{{"fleshy", 100}}));
    EXPECT_EQ(o->get_inventory(), nullptr);
    // A kind the world has no definition for gives an empty reference instead of an object.
    EXPECT_FALSE(m.add_entity({0, 0, 0}, "test:unknown"));
}

TEST(ObjectLifecycleTest, RemovalInsideStepIsDeferredAndRefsStaySafe) {
    FakeWorld w;
    w.add_kind<SelfRemover>("test:remover");
    w.add_kind<Killer>("test:killer");
    w.add_kind<Victim>("test:victim");
    ObjectManager m(w);
    // The counter is static and may hold a remainder from other tests, so it is set to zero before
    // the first entity is made.
    RecordingEntity::alive = 0;
    Victim::stepped = 0;
    auto killer = m.add_entity({0, 0, 0}, "test:killer");
    auto victim = m.add_entity({0, 0, 0}, "test:victim");   // stepped after the killer
    auto remover = m.add_entity({5, 6, 7}, "test:remover");
    Killer::victim = victim;
    m.step(0.1);
    Killer::victim.reset();
    EXPECT_EQ(Victim::stepped, 0) << "removed before its turn: not stepped";
    EXPECT_FALSE(remover->is_valid());
    EXPECT_FALSE(victim->is_valid());
    EXPECT_EQ(m.get(remover->id()), nullptr);
    EXPECT_EQ(remover->get_entity(), nullptr);
    // Three entities were made; the remover took out itself and the killer took out the victim, so
    // 3 - 2 leaves the killer.
    EXPECT_EQ(RecordingEntity::alive, 1) << "entities of removed objects are let go after the step";
    EXPECT_EQ(m.active_count(), 1u);
    // The held refs answer and ignore changes.
    remover->set_pos({1, 1, 1});
    // The position is the one held at removal, not the one just set.
    EXPECT_EQ(remover->get_pos(), (Pos{5, 6, 7}));
    // Nothing is checked after these two calls; they only have to return without touching the
    // entity that is gone.
    remover->punch(killer, 1, {}, std::nullopt);
    remover->right_click(killer);
}

TEST(ObjectLifecycleTest, SelfRemovalKeepsObjectReadableDuringCallback) {
    FakeWorld w;
    w.add_kind<SelfRemover>("test:remover");
    ObjectManager m(w);
    auto o = m.add_entity({5, 6, 7}, "test:remover");
    // Set to true first, so the test fails if the step never ran.
    SelfRemover::valid_after = true;
    m.step(0.1);
    EXPECT_FALSE(SelfRemover::valid_after);
    EXPECT_EQ(SelfRemover::seen, (Pos{5, 6, 7}));
    EXPECT_FALSE(o->is_valid());
}

TEST(ObjectLifecycleTest, FailingCallbackIsLoggedAndStepGoesOn) {
    FakeWorld w;
    w.add_kind<Thrower>("test:thrower");
    w.add_kind<RecordingEntity>("test:thing");
    ObjectManager m(w);
    // The failing entity is added before the good one, so a step counted on the good one shows
    // that the loop carried on after the exception.
    auto bad = m.add_entity({0, 0, 0}, "test:thrower");
    auto good = m.add_entity({0, 0, 0}, "test:thing");
    m.step(0.1);
    EXPECT_EQ(static_cast<RecordingEntity*>(good->get_entity())->steps, 1);
    // An exception costs the entity only that callback; the object stays in the world.
    EXPECT_TRUE(bad->is_valid());
    ASSERT_FALSE(w.lines.empty());
    EXPECT_NE(w.lines[0].find("on_step failed: boom"), std::string::npos);
}

TEST(ObjectLifecycleTest, ReferencesOutliveTheManager) {
    FakeWorld w;
    w.add_kind<RecordingEntity>("test:thing");
    ObjectRef kept;
    {
        // The manager dies at the end of this scope while the reference lives on, so the calls
        // below must not reach back into it. The world is declared outside because the manager
        // refers to it.
        ObjectManager m(w);
        kept = m.add_entity({0, 0, 0}, "test:thing");
    }
    EXPECT_FALSE(kept->is_valid());
    kept->set_pos({1, 1, 1});
    kept->remove();
}

TEST(ObjectStaticDataTest, DeactivatedBlockComesBackWithTimeSpentInactive) {
    FakeWorld w;
    w.add_kind<RecordingEntity>("test:thing");
    ObjectManager m(w);
    // Positions round to the nearest node before the block is chosen: 15.4 falls in node 15, the
    // last one of block 0, so only this object belongs to the block deactivated below.
    auto inside = m.add_entity({3, 4, 15.4}, "test:thing", "first");
    auto outside = m.add_entity({3, 4, 15.6}, "test:thing", "second");   // node 16: the next block
    static_cast<RecordingEntity*>(inside->get_entity())->data = "changed \x01\x00 text";

    // Deactivating does two things at once: it returns the records to store and removes the live
    // objects of that block, as the validity checks below show.
    std::vector<StoredObject> saved = m.deactivate_block({0, 0, 0});
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].kind, "test:thing");
    EXPECT_EQ(saved[0].pos, (Pos{3, 4, 15.4}));
    EXPECT_FALSE(inside->is_valid());
    EXPECT_TRUE(outside->is_valid());

    auto bytes = serialize_stored_objects(saved);
    auto back = deserialize_stored_objects(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, saved);

    // The return value holds the records that could not be brought back, so empty means all were.
    // The second argument reaches on_activate as the time spent inactive.
    EXPECT_TRUE(m.activate_stored(*back, 42.5).empty());
    auto found = m.objects_inside_radius({3, 4, 15.4}, 0.01);
    ASSERT_EQ(found.size(), 1u);
    auto* e = static_cast<RecordingEntity*>(found[0]->get_entity());
    EXPECT_EQ(e->data, saved[0].staticdata);
    EXPECT_EQ(e->activated_after, 42.5);
    // The object comes back as a new one, so an identifier kept from before the deactivation does
    // not find it.
    EXPECT_NE(found[0]->id(), inside->id());
}

TEST(ObjectStaticDataTest, RecordsOfUnknownKindsAreKeptForStorage) {
    FakeWorld w;
    ObjectManager m(w);
    std::vector<StoredObject> records{{"gone:kind", {1, 2, 3}, "x"}};
    // No kind is registered in this world, so the record is handed back unchanged and the caller
    // can store it again rather than lose it.
    EXPECT_EQ(m.activate_stored(records, 1), records);
    EXPECT_EQ(m.active_count(), 0u);
}

TEST(ObjectStaticDataTest, DamagedBytesAreRefusedNotTrusted) {
    std::string good = serialize_stored_objects({{"a:b", {1, 2, 3}, "data"}, {"c:d", {0, 0, 0}, ""}});
    std::string huge_count = good;
    // These edits rely on the byte positions that serialize_stored_objects writes, so a change of
    // the format means choosing the indexes anew.
    huge_count[1] = '\xff';
    huge_count[4] = '\x7f';
    std::string huge_text = good;
    huge_text[5] = '\xff';
    // Besides the edited copies, the list has empty input, a lone first byte, a different first
    // byte, one byte too few and one too many. Leftover bytes are refused just as missing ones
    // are.
    const std::vector<std::string> bad = {"", "\x02", good.substr(0, good.size() - 1), good + "x", huge_count,
                                          huge_text, std::string(1, '\x01')};
    for (const auto& b : bad) EXPECT_FALSE(deserialize_stored_objects(b)) << b.size();
    // A list without records is valid and differs from empty input: the result holds a value,
    // which is an empty list.
    EXPECT_TRUE(deserialize_stored_objects(serialize_stored_objects({})));
}

}  // namespace
}  // namespace tolvane

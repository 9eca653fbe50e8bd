// Sounds the game plays reach the players who can hear them, and looped
// sounds stop for exactly those players.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine_content.h"
#include "tests/support/world_fixture.h"

namespace {

using engine::SoundEvent;
using tolvane::Pos;

// Two listeners on opposite sides of a 16-node hearing distance: for a sound at the origin, near
// stands 5 nodes away and far 100, so a test can tell who was chosen by whose queue fills.
class SoundDeliveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        near = w.add_player("near", {0, 0, 5});
        far = w.add_player("far", {100, 0, 0});
    }
    // Draining read: each call returns just what was queued for that player since the last call,
    // so the order of calls within a test matters.
    std::vector<SoundEvent> taken(const std::string& who) { return w.engine().content().take_sounds(who); }
    // Declared before the player references, so it is destroyed after them.
    test::WorldFixture w{};
    tolvane::ObjectRef near, far;
};

TEST_F(SoundDeliveryTest, APositionalSoundReachesOnlyPlayersWithinHearingDistance) {
    tolvane::SoundParams p;
    p.pos = Pos{0, 0, 0};
    p.gain = 0.5;
    p.max_hear_distance = 16;
    const int h = w.host().sound_play({"default_cool_lava", 0.5}, p);
    EXPECT_GT(h, 0);
    auto got = taken("near");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, SoundEvent::Kind::play);
    EXPECT_EQ(got[0].name, "default_cool_lava");
    EXPECT_DOUBLE_EQ(got[0].gain, 0.25);   // the sound's own gain times the play's gain
    ASSERT_TRUE(got[0].pos.has_value());
    EXPECT_EQ(*got[0].pos, (Pos{0, 0, 0}));
    EXPECT_FALSE(got[0].loop);
    EXPECT_TRUE(taken("far").empty());
    EXPECT_TRUE(taken("near").empty());   // taking empties the queue
}

TEST_F(SoundDeliveryTest, SilenceAndSoundsNobodyHearsGiveNoHandle) {
    tolvane::SoundParams p;
    // About 500 nodes from both players; no hearing distance is set here, so the default one has
    // to exclude them.
    p.pos = Pos{0, 500, 0};
    EXPECT_EQ(w.host().sound_play({"", 1.0}, {}), -1);
    EXPECT_EQ(w.host().sound_play({"x", 1.0}, p), -1);
    EXPECT_TRUE(taken("near").empty());
    EXPECT_TRUE(taken("far").empty());
}

TEST_F(SoundDeliveryTest, ASoundForOnePlayerOrWithoutPositionReachesWhoItShould) {
    tolvane::SoundParams only;
    only.to_player = "far";
    w.host().sound_play({"ding", 1.0}, only);
    EXPECT_TRUE(taken("near").empty());
    // This take also clears the ding from far's queue, which is why the count after the next sound
    // is 1 and not 2.
    ASSERT_EQ(taken("far").size(), 1u);

    w.host().sound_play({"everywhere", 1.0}, {});
    EXPECT_EQ(taken("near").size(), 1u);
    EXPECT_EQ(taken("far").size(), 1u);
}

TEST_F(SoundDeliveryTest, ALoopedSoundStopsForItsListenersByHandle) {
    tolvane::SoundParams p;
    p.pos = Pos{0, 0, 0};
    p.max_hear_distance = 16;
    p.loop = true;
    const int h = w.host().sound_play({"fire_fire", 1.0}, p);
    ASSERT_GT(h, 0);
    EXPECT_EQ(w.engine().content().looped_sound_count(), 1u);
    auto got = taken("near");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].loop);
    EXPECT_EQ(got[0].handle, h);

    w.host().sound_stop(h);
    got = taken("near");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, SoundEvent::Kind::stop);
    EXPECT_EQ(got[0].handle, h);
    EXPECT_TRUE(taken("far").empty());
    EXPECT_EQ(w.engine().content().looped_sound_count(), 0u);
    w.host().sound_stop(h);   // a second stop is harmless
    EXPECT_TRUE(taken("near").empty());
}

TEST_F(SoundDeliveryTest, APlayerWhoLeavesTakesNothingAlong) {
    tolvane::SoundParams p;
    // Without a position the loop reaches both players, so far is still a listener once near is
    // gone.
    p.loop = true;
    const int h = w.host().sound_play({"wind", 1.0}, p);
    w.remove_player(near);
    EXPECT_TRUE(w.engine().content().pending_sounds("near").empty());
    w.host().sound_stop(h);
    EXPECT_EQ(taken("far").size(), 2u);   // play and stop
}

TEST_F(SoundDeliveryTest, ALoopedSoundIsHeardByWhoeverComesNearAndStopsForWhoeverLeaves) {
    tolvane::SoundParams p;
    p.pos = Pos{100, 0, 0};
    p.max_hear_distance = 16;
    p.loop = true;
    const int h = w.host().sound_play({"fire_small", 0.9}, p);
    ASSERT_GT(h, 0);
    auto got = taken("far");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(taken("near").empty());

    // near ends up 5 nodes from the sound and far 100, which swaps who is inside the 16-node
    // range. The step that follows compares the new positions and queues a play for one and a stop
    // for the other.
    near->set_pos({95, 0, 0});   // walks up to it
    far->set_pos({0, 0, 0});     // walks away
    w.step();
    got = taken("near");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, SoundEvent::Kind::play);
    EXPECT_EQ(got[0].handle, h);
    EXPECT_TRUE(got[0].loop);
    got = taken("far");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, SoundEvent::Kind::stop);
    w.step();
    EXPECT_TRUE(taken("near").empty());   // once, not every step
    // The loop outlives its first listener: far leaving ends it for far alone, and the handle
    // stays valid.
    EXPECT_TRUE(w.host().sound_playing(h));
}

TEST_F(SoundDeliveryTest, ALoopedSoundMovesAndFadesOutByItsHandle) {
    tolvane::SoundParams p;
    p.pos = Pos{0, 0, 0};
    p.max_hear_distance = 16;
    p.loop = true;
    const int h = w.host().sound_play({"fire_large", 1.0}, p);
    // Discards the play event so that the next take holds the move alone.
    taken("near");
    // The new place is 3 nodes from near, still within hearing, so near gets a move and not a
    // stop.
    w.host().sound_move(h, Pos{0, 0, 8});
    auto got = taken("near");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, SoundEvent::Kind::move);
    EXPECT_EQ(*got[0].pos, (Pos{0, 0, 8}));

    w.host().sound_fade(h, 2.0, 0.0);   // silent in half a second
    got = taken("near");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, SoundEvent::Kind::fade);
    EXPECT_DOUBLE_EQ(got[0].step, 2.0);
    EXPECT_DOUBLE_EQ(got[0].gain, 0.0);
    // Five steps make 0.25 s, when a gain of 1.0 falling by 2.0 a second is still at 0.5. Six more
    // make 0.55 s, just past the 0.5 s the fade needs.
    w.step(5, 0.05);
    EXPECT_TRUE(w.host().sound_playing(h));
    w.step(6, 0.05);
    EXPECT_FALSE(w.host().sound_playing(h));
    EXPECT_EQ(w.engine().content().looped_sound_count(), 0u);
    // Unknown handles are passed by.
    w.host().sound_fade(h, 1, 1);
    w.host().sound_move(h, Pos{});
    // near's queue was last taken before the eleven steps, so this also shows that a finished fade
    // sends no separate stop event.
    EXPECT_TRUE(taken("near").empty());
}

}  // namespace

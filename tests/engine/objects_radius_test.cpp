// Radius queries against a brute-force scan of every object.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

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

std::set<unsigned> ids(const std::vector<ObjectRef>& refs) {
    std::set<unsigned> out;
    for (const auto& r : refs) out.insert(r->id());
    return out;
}

std::set<unsigned> brute_force(const std::vector<std::shared_ptr<ServerObject>>& all, Pos p, double r) {
    std::set<unsigned> out;
    for (const auto& o : all)
        if (o->is_valid() && (o->get_pos() - p).length() <= r) out.insert(o->id());
    return out;
}

TEST(ObjectRadiusTest, MatchesBruteForceThroughMovesAndRemovals) {
    FakeWorld w;
    w.add_kind<RecordingEntity>("test:thing");
    ObjectManager m(w);
    std::mt19937 rng(1234);
    std::uniform_real_distribution<double> coord(-80, 80), radius(0, 40);
    std::vector<std::shared_ptr<ServerObject>> all;
    for (int i = 0; i < 1500; ++i) all.push_back(m.add_entity({coord(rng), coord(rng), coord(rng)}, "test:thing"));
    // Some exactly on block faces, where the cell rounding matters.
    for (double v : {-8.5, -0.5, 7.5, 15.5, 16.0, -16.5})
        all.push_back(m.add_entity({v, v, -v}, "test:thing"));

    auto check = [&](int rounds) {
        for (int q = 0; q < rounds; ++q) {
            const Pos p{coord(rng), coord(rng), coord(rng)};
            const double r = radius(rng);
            ASSERT_EQ(ids(m.objects_inside_radius(p, r)), brute_force(all, p, r)) << pos_to_string(p) << " r=" << r;
        }
    };
    check(60);
    for (std::size_t i = 0; i < all.size(); i += 3) all[i]->set_pos({coord(rng), coord(rng), coord(rng)});
    for (std::size_t i = 1; i < all.size(); i += 3) all[i]->set_velocity({coord(rng), 0, coord(rng)});
    for (std::size_t i = 2; i < all.size(); i += 7) all[i]->remove();
    m.step(0.25);
    check(60);
    // A radius spanning more cells than are occupied takes the other path.
    EXPECT_EQ(ids(m.objects_inside_radius({0, 0, 0}, 1e6)), brute_force(all, {0, 0, 0}, 1e6));
    EXPECT_TRUE(m.objects_inside_radius({0, 0, 0}, -1).empty());
}

// Few objects hopping among many cells, so that cells empty and are made
// again between queries: every step's small queries (looked up through the
// index's cell cache) and block counts still match a scan of every object.
TEST(ObjectRadiusTest, CellsEmptiedAndMadeAgainAnswerRightEveryStep) {
    FakeWorld w;
    w.add_kind<RecordingEntity>("test:thing");
    ObjectManager m(w);
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> coord(-40, 40), radius(0, 6);
    std::uniform_int_distribution<int> pick(0, 9);
    std::vector<std::shared_ptr<ServerObject>> all;
    auto random_pos = [&] { return Pos{coord(rng), coord(rng), coord(rng)}; };
    for (int i = 0; i < 40; ++i) all.push_back(m.add_entity(random_pos(), "test:thing"));
    std::vector<ServerObject*> plain;
    for (int round = 0; round < 60; ++round) {
        for (auto& o : all) {
            const int what = pick(rng);
            if (what < 3) o->set_pos(random_pos());
            else if (what == 3) o->remove();
        }
        std::erase_if(all, [](const auto& o) { return !o->is_valid(); });
        while (all.size() < 40) all.push_back(m.add_entity(random_pos(), "test:thing"));
        m.step(0.05);
        for (int q = 0; q < 30; ++q) {
            // Near an object half the time, so that the queries find some.
            const Pos p = q % 2 ? random_pos() : all[q % all.size()]->get_pos() + Pos{0.5, -0.5, 1};
            const double r = radius(rng);
            const std::set<unsigned> expected = brute_force(all, p, r);
            ASSERT_EQ(ids(m.objects_inside_radius(p, r)), expected) << "round " << round << " at " << pos_to_string(p);
            m.objects_inside_radius(p, r, plain);
            std::set<unsigned> plain_ids;
            for (ServerObject* o : plain) plain_ids.insert(o->id());
            ASSERT_EQ(plain_ids, expected) << "round " << round;
            const BlockPos b = block_of(p);
            const auto in_block = std::count_if(all.begin(), all.end(), [&](const auto& o) { return block_of(o->get_pos()) == b; });
            ASSERT_EQ(m.count_in_block(b), static_cast<std::size_t>(in_block)) << "round " << round;
        }
    }
}

TEST(ObjectRadiusTest, RemovedObjectLeavesQueriesAtOnce) {
    FakeWorld w;
    w.add_kind<RecordingEntity>("test:thing");
    ObjectManager m(w);
    auto a = m.add_entity({1, 1, 1}, "test:thing");
    auto b = m.add_entity({1, 1, 1.5}, "test:thing");
    a->remove();
    EXPECT_EQ(ids(m.objects_inside_radius({1, 1, 1}, 1)), std::set<unsigned>{b->id()});
    EXPECT_EQ(m.count_in_block({0, 0, 0}), 1u);
}

}  // namespace
}  // namespace tolvane

// Radius queries against a brute-force scan of every object.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <set>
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

// The index's rule, distance squared against radius squared, over every
// valid object: ids in id order.
std::vector<unsigned> brute_force_ids(const std::vector<std::shared_ptr<ServerObject>>& all, Pos p, double r) {
    std::vector<unsigned> out;
    for (const auto& o : all) {
        if (!o->is_valid()) continue;
        const Pos d = o->get_pos() - p;
        if (d.x * d.x + d.y * d.y + d.z * d.z <= r * r) out.push_back(o->id());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// What the three forms of the query give, as ids in their own order; the
// forms must agree on the order too.
std::vector<unsigned> query_ids(ObjectManager& m, Pos p, double r) {
    std::vector<unsigned> refs;
    for (const auto& o : m.objects_inside_radius(p, r)) refs.push_back(o->id());
    std::vector<ServerObject*> plain;
    m.objects_inside_radius(p, r, plain);
    std::vector<unsigned> plain_ids, visited;
    for (ServerObject* o : plain) plain_ids.push_back(o->id());
    m.for_each_inside_radius(p, r, [&](ServerObject& o) {
        visited.push_back(o.id());
        return true;
    });
    EXPECT_EQ(plain_ids, refs);
    EXPECT_EQ(visited, refs);
    return refs;
}

std::vector<unsigned> sorted(std::vector<unsigned> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Objects on and beside the faces of the index's 8-node eighths and 16-node
// blocks (a node spans n - 0.5 .. n + 0.5, so faces lie at 8k - 0.5), found
// from points on the same faces with radii from 0 to infinite.
TEST(ObjectRadiusTest, OnEighthAndBlockFacesEveryRadiusMatchesBruteForce) {
    FakeWorld w;
    w.add_kind<RecordingEntity>("test:thing");
    ObjectManager m(w);
    const double tiny = 1e-9;
    std::vector<double> coords;
    for (int k = -3; k <= 3; ++k)
        for (double d : {-tiny, 0.0, tiny, 0.5}) coords.push_back(8 * k - 0.5 + d);
    std::vector<std::shared_ptr<ServerObject>> all;
    std::mt19937 rng(77);
    std::uniform_int_distribution<std::size_t> pick(0, coords.size() - 1);
    for (int i = 0; i < 600; ++i) all.push_back(m.add_entity({coords[pick(rng)], coords[pick(rng)], coords[pick(rng)]}, "test:thing"));
    // Many at the very same point, found by radius 0.
    for (int i = 0; i < 3; ++i) all.push_back(m.add_entity({7.5, -0.5, 15.5}, "test:thing"));
    const double inf = std::numeric_limits<double>::infinity();
    const double radii[] = {0, tiny, 0.5, 1, 2, 7.5, 8, 8 + tiny, 16, 23.9, 100, 1e6, inf};
    auto check_all = [&](const char* when) {
        for (double r : radii)
            for (int q = 0; q < 25; ++q) {
                const Pos p = q == 0 ? Pos{7.5, -0.5, 15.5} : Pos{coords[pick(rng)], coords[pick(rng)], coords[pick(rng)]};
                ASSERT_EQ(sorted(query_ids(m, p, r)), brute_force_ids(all, p, r))
                    << when << " at " << pos_to_string(p) << " r=" << r;
            }
        const auto at_point = std::count_if(all.begin(), all.end(), [](const auto& o) {
            return o->is_valid() && o->get_pos() == Pos{7.5, -0.5, 15.5};
        });
        EXPECT_EQ(query_ids(m, {7.5, -0.5, 15.5}, 0).size(), static_cast<std::size_t>(at_point)) << when;
    };
    check_all("placed");
    // Up onto a face from just below it (into the next eighth), and down
    // from a face to just below it (back into the one before).
    std::uniform_int_distribution<int> face(-3, 3);
    // One axis at a time, so that each axis's test of the faces is what
    // decides.
    auto on_axis = [](Pos p, std::size_t axis, double v) {
        (axis == 0 ? p.x : axis == 1 ? p.y : p.z) = v;
        return p;
    };
    for (std::size_t i = 0; i < all.size(); i += 2) {
        const double f = 8.0 * face(rng) - 0.5;
        const Pos at = all[i]->get_pos();
        all[i]->set_pos(on_axis(at, i / 2 % 3, f - tiny));
        all[i]->set_pos(on_axis(at, i / 2 % 3, f));
    }
    check_all("moved onto faces");
    for (std::size_t i = 0; i < all.size(); i += 4) {
        const Pos at = all[i]->get_pos();
        const std::size_t axis = i / 4 % 3;
        all[i]->set_pos(on_axis(at, axis, (axis == 0 ? at.x : axis == 1 ? at.y : at.z) - tiny));
    }
    check_all("moved off faces");
    for (std::size_t i = 0; i < all.size(); i += 5) all[i]->remove();
    check_all("after removals");
    m.flush_removed();
    check_all("after the flush");
    EXPECT_TRUE(m.objects_inside_radius({0, 0, 0}, -1).empty());
    EXPECT_TRUE(m.objects_inside_radius({0, 0, 0}, std::nan("")).empty());
    EXPECT_TRUE(m.objects_inside_radius({std::nan(""), 0, 0}, 5).empty());
}

// Objects that, in their own step, fly across cells, move and remove others
// and query around themselves: every query answers what a scan of every
// object answers at that moment, and one that removes objects while visiting
// never sees them afterwards.
struct Busy : RecordingEntity {
    struct Script {
        ObjectManager* m = nullptr;
        std::vector<std::shared_ptr<ServerObject>>* all = nullptr;
        std::mt19937 rng{4321};
        int queries = 0, removed_while_visiting = 0;
    };
    static inline Script* script = nullptr;
    void on_step(double) override {
        Script& s = *script;
        auto& all = *s.all;
        std::uniform_real_distribution<double> coord(-40, 40), speed(-200, 200), radius(0, 12);
        std::uniform_int_distribution<int> what(0, 9);
        std::uniform_int_distribution<std::size_t> any(0, all.size() - 1);
        object->set_velocity({speed(s.rng), speed(s.rng), speed(s.rng)});   // crosses cells every step
        const int w = what(s.rng);
        if (w == 0) all[any(s.rng)]->remove();
        else if (w < 3) all[any(s.rng)]->set_pos({coord(s.rng), coord(s.rng), coord(s.rng)});
        const Pos p = object->get_pos();
        const double r = w == 9 ? 1e5 : radius(s.rng);
        ++s.queries;
        ASSERT_EQ(sorted(query_ids(*s.m, p, r)), brute_force_ids(all, p, r)) << pos_to_string(p) << " r=" << r;
        // Removing the next found object while visiting: it is skipped.
        std::vector<unsigned> found = query_ids(*s.m, p, r), visited;
        std::set<unsigned> removed;
        s.m->for_each_inside_radius(p, r, [&](ServerObject& o) {
            visited.push_back(o.id());
            const auto at = std::find(found.begin(), found.end(), o.id());
            if (w >= 7 && at != found.end() && at + 1 != found.end()) {
                auto next = s.m->get(*(at + 1));
                if (next && next.get() != &o && next->id() != object->id()) {
                    next->remove();
                    removed.insert(next->id());
                    ++s.removed_while_visiting;
                }
            }
            return true;
        });
        for (unsigned id : visited) EXPECT_EQ(removed.count(id), 0u) << "visited " << id << " after removing it";
    }
};

TEST(ObjectRadiusTest, QueriesDuringAStepMatchBruteForceWhileObjectsCrossCellsAndAreRemoved) {
    FakeWorld w;
    w.add_kind<Busy>("test:busy");
    ObjectManager m(w);
    std::vector<std::shared_ptr<ServerObject>> all;
    Busy::Script script;
    script.m = &m;
    script.all = &all;
    Busy::script = &script;
    std::uniform_real_distribution<double> coord(-40, 40);
    for (int i = 0; i < 150; ++i) all.push_back(m.add_entity({coord(script.rng), coord(script.rng), coord(script.rng)}, "test:busy"));
    for (int round = 0; round < 40; ++round) {
        m.step(0.05);
        std::erase_if(all, [](const auto& o) { return !o->is_valid(); });
        while (all.size() < 150)
            all.push_back(m.add_entity({coord(script.rng), coord(script.rng), coord(script.rng)}, "test:busy"));
        for (int q = 0; q < 10; ++q) {
            const Pos p{coord(script.rng), coord(script.rng), coord(script.rng)};
            ASSERT_EQ(sorted(query_ids(m, p, 6)), brute_force_ids(all, p, 6)) << "round " << round;
            const BlockPos b = block_of(p);
            const auto in_block =
                std::count_if(all.begin(), all.end(), [&](const auto& o) { return block_of(o->get_pos()) == b; });
            ASSERT_EQ(m.count_in_block(b), static_cast<std::size_t>(in_block)) << "round " << round;
        }
    }
    Busy::script = nullptr;
    EXPECT_GT(script.queries, 1000);
    EXPECT_GT(script.removed_while_visiting, 10);
}

// The visiting form: it stops when asked, does not visit what was added
// during the visit, may query again inside, and keeps every found object
// alive until it returns, even when something flushes removals meanwhile.
TEST(ObjectRadiusTest, VisitingStopsWhenAskedAndOutlivesRemovalsAndFlushes) {
    FakeWorld w;
    w.add_kind<RecordingEntity>("test:thing");
    ObjectManager m(w);
    std::vector<unsigned> ids_near;
    for (int i = 0; i < 6; ++i) ids_near.push_back(m.add_entity({0.25 * i, 1, 1}, "test:thing")->id());   // no reference kept
    const int alive_before = RecordingEntity::alive;

    int visits = 0;
    m.for_each_inside_radius({0, 1, 1}, 5, [&](ServerObject&) { return ++visits < 2; });
    EXPECT_EQ(visits, 2);

    // Each visit removes every other found object, adds one, queries again
    // and flushes: the next visits find no freed object (the sanitizers
    // would say so) and neither the removed nor the added ones.
    std::vector<unsigned> visited;
    m.for_each_inside_radius({0, 1, 1}, 5, [&](ServerObject& o) {
        visited.push_back(o.id());
        for (unsigned id : ids_near)
            if (auto other = m.get(id); other && other.get() != &o) other->remove();
        m.add_entity({0, 1, 1}, "test:thing");
        std::vector<unsigned> inner;
        m.for_each_inside_radius({0, 1, 1}, 5, [&](ServerObject& n) {
            inner.push_back(n.id());
            return true;
        });
        EXPECT_EQ(inner.size(), 2u);   // itself and the one just added
        m.flush_removed();
        return true;
    });
    EXPECT_EQ(visited.size(), 1u);
    EXPECT_EQ(RecordingEntity::alive, alive_before + 1);   // nothing let go of during the visit
    m.flush_removed();
    EXPECT_EQ(RecordingEntity::alive, alive_before + 1 - 5);
    EXPECT_EQ(m.objects_inside_radius({0, 1, 1}, 5).size(), 2u);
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

// One object in each eighth of a block, made in a scrambled order, with a
// second one filed later in one of them: a query reaching the whole block
// gives them by eighth, x first, then y, then z, and inside an eighth in the
// order of filing; the walk of a huge radius orders a block's eighths alike.
TEST(ObjectRadiusTest, ABlocksEighthsComeByXThenYThenZ) {
    FakeWorld w;
    w.add_kind<RecordingEntity>("test:thing");
    ObjectManager m(w);
    // Eighth (ex, ey, ez) of block (0, 0, 0) holds nodes 8e .. 8e + 7; these
    // lie 1.5 nodes either side of the block's middle (7.5) on every axis.
    auto in_eighth = [](int ex, int ey, int ez) { return Pos{6.0 + 3 * ex, 6.0 + 3 * ey, 6.0 + 3 * ez}; };
    const int made[8] = {5, 2, 7, 0, 3, 6, 1, 4};   // eighth index x * 4 + y * 2 + z, in creation order
    unsigned id_of[8] = {};
    for (int e : made) id_of[e] = m.add_entity(in_eighth(e >> 2, e >> 1 & 1, e & 1), "test:thing")->id();
    const unsigned later = m.add_entity(in_eighth(0, 1, 1) + Pos{0.2, 0, 0}, "test:thing")->id();
    std::vector<unsigned> expected;
    for (int e = 0; e < 8; ++e) {
        expected.push_back(id_of[e]);
        if (e == 3) expected.push_back(later);   // (0, 1, 1): filed after the first one there
    }
    const Pos middle{7.5, 7.5, 7.5};
    EXPECT_EQ(query_ids(m, middle, 4), expected) << "the eighths of one block";
    EXPECT_EQ(query_ids(m, middle, 1e5), expected) << "the walk of the occupied blocks";
}

// An object walking through every eighth of a block and on into the next
// block, a tenth of a node a step: at every step the query at its position
// finds it, and the one at the last eighth it left finds nothing, whichever
// way it left (the index skips eighths it thinks are empty unread).
TEST(ObjectRadiusTest, AnObjectWalkingThroughTheEighthsIsFoundWhereverItIs) {
    FakeWorld w;
    w.add_kind<RecordingEntity>("test:thing");
    ObjectManager m(w);
    const Pos legs[] = {{-0.4, -0.4, -0.4}, {7.6, -0.4, -0.4}, {7.6, 7.6, -0.4}, {7.6, 7.6, 7.6},
                        {-0.4, 7.6, 7.6}, {-0.4, -0.4, 7.6}, {15.6, -0.4, 7.6}, {15.6, 15.6, 15.6}};
    auto o = m.add_entity(legs[0], "test:thing");
    const auto other = m.add_entity({3, 3, 11}, "test:thing");   // keeps the block's cell from emptying
    auto eighth = [](Pos p) {
        return std::array<int, 3>{int(std::floor((p.x + 0.5) / 8)), int(std::floor((p.y + 0.5) / 8)),
                                  int(std::floor((p.z + 0.5) / 8))};
    };
    Pos at = legs[0];
    std::optional<Pos> left;   // a point in the last eighth it left, away from the other object
    for (std::size_t leg = 1; leg < std::size(legs); ++leg) {
        const Pos step = (legs[leg] - legs[leg - 1]) * (1.0 / 80);
        for (int i = 0; i < 80; ++i) {
            const Pos before = at;
            at = legs[leg - 1] + step * double(i + 1);
            o->set_pos(at);
            if (eighth(at) != eighth(before)) left = before;
            ASSERT_EQ(ids(m.objects_inside_radius(at, 0.05)), std::set<unsigned>{o->id()})
                << "leg " << leg << " at " << pos_to_string(at);
            if (left && (*left - at).length() > 0.5 && (*left - other->get_pos()).length() > 0.5) {
                ASSERT_TRUE(m.objects_inside_radius(*left, 0.05).empty()) << "left " << pos_to_string(*left);
            }
        }
    }
}

}  // namespace
}  // namespace tolvane

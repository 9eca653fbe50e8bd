// The active blocks kept as players move, against the set rebuilt from the
// players' positions.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/active_block_set.h"
#include "engine/engine.h"
#include "engine/engine_content.h"
#include "tests/support/world_fixture.h"

namespace {

using engine::ActiveBlockSet;
using engine::BlockPos;

using Key = std::tuple<int, int, int>;

std::set<Key> rebuilt(const std::vector<BlockPos>& centres, int range) {
    std::set<Key> out;
    for (const BlockPos& c : centres)
        for (int z = -range; z <= range; ++z)
            for (int y = -range; y <= range; ++y)
                for (int x = -range; x <= range; ++x) out.insert({c.x + x, c.y + y, c.z + z});
    return out;
}

// The blocks as a set; false in `once` when one is listed twice.
std::set<Key> as_set(const std::vector<BlockPos>& blocks, bool& once) {
    std::set<Key> out;
    once = true;
    for (const BlockPos& b : blocks) once = out.insert({b.x, b.y, b.z}).second && once;
    return out;
}

// Players walk across block edges, jump far, share blocks, join and leave,
// and the range changes; after every step the kept set is the rebuilt one.
TEST(ActiveBlockSetTest, FollowsPlayersAsARebuildWould) {
    std::mt19937 rng(7);
    std::vector<BlockPos> players(6, BlockPos{0, 0, 0});
    ActiveBlockSet set;
    int range = 2;
    for (int step = 0; step < 400; ++step) {
        for (BlockPos& p : players) {
            const int what = static_cast<int>(rng() % 20);
            if (what < 12) continue;   // stays in its block
            if (what < 18) {
                p.x += static_cast<int>(rng() % 3) - 1;
                p.z += static_cast<int>(rng() % 3) - 1;
                p.y += static_cast<int>(rng() % 3) - 1;
            } else {
                p = {static_cast<int>(rng() % 40) - 20, 0, static_cast<int>(rng() % 40) - 20};
            }
        }
        if (step % 37 == 0 && players.size() > 1) players.pop_back();        // one leaves
        if (step % 23 == 0) players.push_back(players.front());              // one joins beside another
        if (step == 150) range = 3;
        if (step == 300) range = 0;
        set.move_to(players, range);
        bool once = false;
        const std::set<Key> kept = as_set(set.blocks(), once);
        ASSERT_TRUE(once) << "step " << step;
        ASSERT_EQ(kept, rebuilt(players, range)) << "step " << step;
        for (const BlockPos& p : players) ASSERT_TRUE(set.contains(p));
    }
    players.clear();
    set.move_to(players, range);
    EXPECT_EQ(set.size(), 0u);
}

// The set as it was kept before cubes that came were paired with cubes that
// went: every block of every such cube counted in, then out. The modifier
// runner's random draws follow the order of the blocks, so the kept set must
// list them in just this order.
class CountEveryBlock {
public:
    void move_to(const std::vector<BlockPos>& centres, int range) {
        if (range != range_) {
            range_ = range;
            centres_.clear();
            slot_.clear();
            blocks_.clear();
        }
        std::unordered_map<BlockPos, int, engine::BlockPosHash> now;
        now.reserve(centres.size());
        for (const BlockPos& c : centres) ++now[c];
        for (const auto& [c, n] : now) {
            auto it = centres_.find(c);
            for (int k = it == centres_.end() ? 0 : it->second; k < n; ++k) cube(c, +1);
        }
        for (const auto& [c, n] : centres_) {
            auto it = now.find(c);
            for (int k = it == now.end() ? 0 : it->second; k < n; ++k) cube(c, -1);
        }
        centres_.swap(now);
    }
    const std::vector<BlockPos>& blocks() const { return blocks_; }

private:
    void cube(BlockPos c, int sign) {
        for (int z = -range_; z <= range_; ++z)
            for (int y = -range_; y <= range_; ++y)
                for (int x = -range_; x <= range_; ++x) {
                    const BlockPos bp{c.x + x, c.y + y, c.z + z};
                    if (sign > 0) {
                        auto [it, fresh] = slot_.try_emplace(bp, std::pair<std::size_t, int>{blocks_.size(), 0});
                        if (fresh) blocks_.push_back(bp);
                        ++it->second.second;
                        continue;
                    }
                    auto it = slot_.find(bp);
                    if (it == slot_.end() || --it->second.second > 0) continue;
                    const std::size_t i = it->second.first;
                    const BlockPos last = blocks_.back();
                    blocks_[i] = last;
                    blocks_.pop_back();
                    if (!(last == bp)) slot_[last].first = i;
                    slot_.erase(it);
                }
    }
    int range_ = -1;
    std::unordered_map<BlockPos, int, engine::BlockPosHash> centres_;
    std::unordered_map<BlockPos, std::pair<std::size_t, int>, engine::BlockPosHash> slot_;
    std::vector<BlockPos> blocks_;
};

// Crowds crossing block edges together (several into and out of the same
// blocks in one step, some back and forth, some far), joining and leaving:
// the blocks come in the order the block-by-block count gives.
TEST(ActiveBlockSetTest, ListsTheBlocksInTheOrderOfCountingEveryBlock) {
    for (const int range : {0, 1, 3}) {
        std::mt19937 rng(static_cast<unsigned>(40 + range));
        std::vector<BlockPos> players;
        for (int i = 0; i < 30; ++i) players.push_back({static_cast<int>(rng() % 6), 0, static_cast<int>(rng() % 6)});
        ActiveBlockSet set;
        CountEveryBlock model;
        for (int step = 0; step < 300; ++step) {
            for (BlockPos& p : players) {
                const int what = static_cast<int>(rng() % 20);
                if (what < 14) continue;
                if (what < 19) {
                    (rng() % 2 ? p.x : p.z) += rng() % 2 ? 1 : -1;
                    if (rng() % 4 == 0) p.y += rng() % 2 ? 1 : -1;
                } else {
                    p = {static_cast<int>(rng() % 12), 0, static_cast<int>(rng() % 12)};
                }
            }
            if (step % 17 == 0) players.push_back(players[rng() % players.size()]);
            if (step % 29 == 0) players.erase(players.begin() + static_cast<long>(rng() % players.size()));
            set.move_to(players, range);
            model.move_to(players, range);
            ASSERT_EQ(set.blocks(), model.blocks()) << "range " << range << ", step " << step;
        }
    }
}

// Players that stay in their blocks cost no block changes.
TEST(ActiveBlockSetTest, PlayersStayingInTheirBlocksChangeNothing) {
    ActiveBlockSet set;
    const std::vector<BlockPos> players{{0, 0, 0}, {1, 0, 0}, {10, 0, 10}};
    set.move_to(players, 3);
    const auto changes = set.changes();
    for (int i = 0; i < 10; ++i) set.move_to(players, 3);
    EXPECT_EQ(set.changes(), changes);
    // One step across an edge: one face of 7 x 7 blocks out and one in.
    set.move_to({{0, 0, 0}, {1, 0, 0}, {11, 0, 10}}, 3);
    EXPECT_EQ(set.changes() - changes, 2u * 49u);
}

// Through the engine: the blocks its modifier runner walks are the loaded
// blocks the runner would find from the players' positions, the force-loaded
// ones included, as players walk, leave and blocks load.
TEST(ActiveBlockSetTest, TheEngineWalksTheLoadedBlocksAroundThePlayers) {
    test::WorldFixture w({.packages = {"default"}, .settings = {{"active_block_range", "2"}}});
    auto alice = w.add_player("alice", {0, 0, 0});
    auto bob = w.add_player("bob", {40, 0, 0});
    engine::ContentServices& content = w.engine().content();
    content.abm_runner().set_forceloaded({-20, 0, 0}, true);
    const auto check = [&](const char* when) {
        std::vector<tolvane::Pos> at;
        for (const auto& p : w.engine().get_players())
            if (p && p->is_valid()) at.push_back(p->get_pos());
        bool once = false, once_ref = false;
        const std::set<Key> walked = as_set(content.active_blocks(), once);
        const std::set<Key> expected = as_set(content.abm_runner().active_blocks(at), once_ref);
        EXPECT_TRUE(once) << when;
        EXPECT_EQ(walked, expected) << when;
        EXPECT_FALSE(walked.empty()) << when;
    };
    w.step(2);
    check("both standing");
    for (int i = 1; i <= 12; ++i) {
        alice->set_pos({i * 7.0, 0, -i * 3.0});
        w.step(1);
        check("alice walking");
    }
    w.engine().disconnect_player("bob", false);
    w.step(1);
    check("bob gone");
    bob = w.add_player("bob", {0, 60, 0});
    w.step(1);
    check("bob back, higher up");
}

}  // namespace

namespace {

// With every player standing still, the blocks walked still follow what is
// loaded and what is force-loaded.
TEST(ActiveBlockSetTest, TheWalkedBlocksFollowLoadingAndForceLoadingWhilePlayersStandStill) {
    test::WorldFixture w({.packages = {"default"}, .settings = {{"active_block_range", "1"}}});
    auto alice = w.add_player("alice", {0, 0, 0});
    engine::ContentServices& content = w.engine().content();
    const auto walked = [&] {
        bool once = false;
        return as_set(content.active_blocks(), once);
    };
    const auto expected = [&] {
        std::vector<tolvane::Pos> at{alice->get_pos()};
        bool once = false;
        return as_set(content.abm_runner().active_blocks(at), once);
    };
    w.engine().map().emerge_block({1, 0, 0});
    w.step(2);
    ASSERT_EQ(walked(), expected());
    const Key beside{1, 0, 0};
    ASSERT_TRUE(walked().count(beside));
    w.unload({16, 0, 0});   // block (1, 0, 0) held unloaded
    w.step(1);
    EXPECT_FALSE(walked().count(beside));
    EXPECT_EQ(walked(), expected());
    w.load({16, 0, 0});
    w.engine().map().emerge_block({1, 0, 0});
    w.step(1);
    EXPECT_TRUE(walked().count(beside));
    EXPECT_EQ(walked(), expected());
    const Key far{30, 0, 0};
    w.engine().map().emerge_block({30, 0, 0});
    content.abm_runner().set_forceloaded({30, 0, 0}, true);
    w.step(1);
    EXPECT_TRUE(walked().count(far));
    content.abm_runner().set_forceloaded({30, 0, 0}, false);
    w.step(1);
    EXPECT_FALSE(walked().count(far));
    EXPECT_EQ(walked(), expected());
}

}  // namespace

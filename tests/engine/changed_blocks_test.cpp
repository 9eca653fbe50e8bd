// The map's list of changed blocks against a walk over every loaded block:
// whatever happens to the blocks (nodes, light, metadata, whole arrays,
// blocks added, replaced, unloaded and held), the list gives exactly the
// blocks the walk finds newer than the revision asked about.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "engine/item_registry.h"
#include "engine/map/map.h"
#include "tests/support/item_table.h"

namespace {

using engine::BlockPos;
using engine::MapBlock;
using engine::MapNode;

using Key = std::tuple<int, int, int>;

std::set<Key> keys(const std::vector<MapBlock*>& blocks) {
    std::set<Key> out;
    for (const MapBlock* b : blocks) out.insert({b->pos().x, b->pos().y, b->pos().z});
    return out;
}

class ChangedBlocksTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto def = std::make_shared<tolvane::ItemDef>();
        def->name = "test:stone";
        def->type = tolvane::ItemType::node;
        defs.add(def);
        stone = ids.id_of("test:stone");
        map.set_load_on_demand(false);
    }

    // What the walk over every block gives.
    std::set<Key> scanned(std::uint32_t since) {
        std::set<Key> out;
        map.for_each_block([&](MapBlock& b) {
            if (static_cast<std::int32_t>(b.revision() - since) > 0) out.insert({b.pos().x, b.pos().y, b.pos().z});
        });
        return out;
    }

    void add(BlockPos bp) {
        auto b = std::make_unique<MapBlock>(bp);
        b->fill(MapNode{stone, 0, 0});
        map.insert_block(std::move(b));
    }

    engine::ItemRegistry ids;
    test::ItemTable defs{ids};
    engine::Map map{ids};
    engine::content_t stone = 0;
};

// A random run of changes; after each round the list is asked as the block
// streamer asks it (since the latest revision of its last question), and now
// and then with an older revision, which the list alone cannot answer.
TEST_F(ChangedBlocksTest, GivesExactlyTheBlocksAWalkOverEveryBlockFinds) {
    std::mt19937 rng(21);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    auto somewhere = [&] { return BlockPos{pick(6) - 3, pick(3) - 1, pick(6) - 3}; };
    for (int x = -3; x < 3; ++x)
        for (int z = -3; z < 3; ++z) add({x, 0, z});
    std::uint32_t since = MapBlock::latest_revision();
    std::vector<std::uint32_t> earlier{since};
    std::vector<MapBlock*> out;
    // A block made and changed outside the map, before it comes in: its
    // revision may be older or newer than what was asked.
    std::unique_ptr<MapBlock> outside;
    for (int round = 0; round < 600; ++round) {
        for (int k = pick(6); k > 0; --k) {
            const BlockPos bp = somewhere();
            MapBlock* b = map.get_block(bp);
            switch (pick(11)) {
            case 0:
            case 1:
            case 2: {
                const tolvane::NodePos p{bp.x * 16 + pick(16), bp.y * 16 + pick(16), bp.z * 16 + pick(16)};
                map.set_node(p, MapNode{pick(2) ? stone : engine::CONTENT_AIR, 0, 0});
                break;
            }
            case 3:
                if (b) b->bump_revision();
                break;
            case 4:
                if (b) pick(2) ? (void)b->meta(pick(4096), nullptr) : b->remove_meta(pick(4096));
                break;
            case 5:
                if (b) (void)b->nodes();
                break;
            case 6:
                add(bp);   // new or replacing the one there
                break;
            case 7:
                // Unloaded, often just after a change (the newest on the
                // list), maybe changed while out (that must not list it),
                // maybe back.
                if (b && pick(2)) b->bump_revision();
                if (auto gone = map.unload_block(bp)) {
                    gone->bump_revision();
                    if (pick(2)) map.insert_block(std::move(gone));
                }
                break;
            case 8:
                map.hold_unloaded(bp, pick(3) != 0);
                break;
            case 9:
                if (!outside) {
                    outside = std::make_unique<MapBlock>(bp);
                } else {
                    if (pick(2)) outside->bump_revision();
                    map.insert_block(std::move(outside));
                }
                break;
            default:
                if (b) b->fill(MapNode{stone, 0, 0});
                break;
            }
        }
        const bool older = pick(8) == 0;
        const std::uint32_t asked = older ? earlier[static_cast<std::size_t>(pick(static_cast<int>(earlier.size())))] : since;
        const std::set<Key> want = scanned(asked);
        const std::uint32_t latest = MapBlock::latest_revision();
        map.changed_blocks_since(asked, out);
        ASSERT_EQ(out.size(), want.size()) << "round " << round << (older ? " (an older revision)" : "");
        ASSERT_EQ(keys(out), want) << "round " << round << (older ? " (an older revision)" : "");
        since = latest;
        earlier.push_back(latest);
    }
}

// Unchanged blocks cost nothing: with nothing new the list is empty, and one
// node set lists its block once, however often it changes.
TEST_F(ChangedBlocksTest, ABlockChangedOftenIsListedOnce) {
    for (int x = 0; x < 50; ++x) add({x, 0, 0});
    std::vector<MapBlock*> out;
    std::uint32_t since = MapBlock::latest_revision();
    map.changed_blocks_since(since, out);
    EXPECT_TRUE(out.empty());
    for (int i = 0; i < 10; ++i) map.set_node({3 * 16 + i, 0, 0}, MapNode{engine::CONTENT_AIR, 0, 0});
    map.changed_blocks_since(since, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]->pos(), (BlockPos{3, 0, 0}));
    since = MapBlock::latest_revision();
    map.changed_blocks_since(since, out);
    EXPECT_TRUE(out.empty());
}

}  // namespace

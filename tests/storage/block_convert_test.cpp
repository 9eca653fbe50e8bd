// A live map block and its stored record: the record reads back as the block
// was, whether the block is of one content (written without the per-node name
// table) or mixed, and the record made in place is the one made by value.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>

#include "engine/item_registry.h"
#include "engine/map/block_convert.h"
#include "engine/map/map_block.h"
#include "engine/storage/block_data.h"

namespace {

using engine::MapBlock;
using engine::MapNode;

TEST(BlockConvertTest, RecordReadsBackAsTheBlockWas) {
    engine::ItemRegistry ids;
    const engine::content_t air = ids.id_of("air"), stone = ids.id_of("bt:stone"), sand = ids.id_of("bt:sand");
    std::mt19937 rng(3);
    auto params = [&](MapBlock& b, engine::content_t c) {
        // Light and facing differ from node to node while the content stays.
        b.fill(MapNode{c, 0, 0});
        for (int i = 0; i < engine::NODES_PER_BLOCK; ++i)
            b.set(i, MapNode{c, static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng())});
    };
    struct Case {
        const char* what;
        std::function<void(MapBlock&)> make;
        std::size_t names;   // in the record's table
    };
    const Case cases[] = {
        {"air with its light", [&](MapBlock& b) { params(b, air); }, 1},
        {"stone only", [&](MapBlock& b) { params(b, stone); }, 1},
        {"one node of sand in stone",
         [&](MapBlock& b) {
             params(b, stone);
             b.set(1234, MapNode{sand, 7, 9});
         },
         2},
        {"stone again after a node was dug and refilled",
         [&](MapBlock& b) {
             params(b, stone);
             b.set(5, MapNode{air, 0, 0});
             b.set(5, MapNode{stone, 1, 2});
         },
         1},
        {"three contents in turn",
         [&](MapBlock& b) {
             for (int i = 0; i < engine::NODES_PER_BLOCK; ++i)
                 b.set(i, MapNode{i % 2 ? air : (i % 3 ? stone : sand), 3, 4});
         },
         3},
    };
    for (const Case& c : cases) {
        MapBlock block({2, -1, 5});
        c.make(block);
        const engine::storage::BlockData record = engine::block_to_data(block, ids);
        EXPECT_EQ(record.id_names.size(), c.names) << c.what;
        engine::storage::BlockData in_place;
        engine::block_to_data(block, ids, in_place);
        EXPECT_EQ(in_place, record) << c.what;
        const auto back = engine::block_from_data(block.pos(), record, ids);
        ASSERT_TRUE(back) << c.what;
        int differing = 0;
        for (int i = 0; i < engine::NODES_PER_BLOCK; ++i) differing += !(back->get(i) == block.get(i));
        EXPECT_EQ(differing, 0) << c.what;
    }
}

}  // namespace

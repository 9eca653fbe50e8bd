// Blocks saved before param1 held light come back lit; blocks saved with
// their light keep it as stored. On both back ends.
#include <gtest/gtest.h>

#include "builtin/game/core.h"
#include "builtin/game/core_game.h"
#include "engine/engine.h"
#include "engine/storage/block_codec.h"
#include "engine/storage/world_database.h"
#include "tests/storage/storage_fixture.h"

namespace engine::storage {
namespace {

// The lamp at (8, 1, 8) gets (8 * 16 + 1) * 16 + 8 = 2072.
int index_of(int x, int y, int z) { return (z * 16 + y) * 16 + x; }

// A floor of stone at the bottom layer, air above, a lamp on the floor at
// (8, 1, 8); every param1 as given.
BlockData floor_block(bool lit, std::uint8_t air_param1) {
    BlockData b;
    for (int z = 0; z < 16; ++z)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                b.set_node(index_of(x, y, z), y == 0 ? "t:stone" : "air", y == 0 ? 0 : air_param1);
    b.set_node(index_of(8, 1, 8), "t:lamp");
    b.lit = lit;
    return b;
}

class UnlitBlockTest : public testing::BackendTest {
protected:
    void SetUp() override {
        testing::BackendTest::SetUp();
        if (IsSkipped()) return;
        write_world_conf_for_backend();
    }
};

TEST_P(UnlitBlockTest, ABlockSavedBeforeLightIsLitWhenLoadedAndALitOneKeepsItsLight) {
    {
        // The scope ends this connection before the engine opens the same world.
        auto db = open();
        ASSERT_TRUE(db);
        WriteBatch batch;
        // Positions here count blocks of 16 nodes: block z 4 starts at node z 64 and block x 4 at
        // node x 64, which is where the checks below look.
        batch.blocks.emplace_back(BlockPos{0, 0, 0}, encode_block(floor_block(false, 0)));
        batch.blocks.emplace_back(BlockPos{0, 0, 4}, encode_block(floor_block(false, 0), 1));   // version 1
        batch.blocks.emplace_back(BlockPos{4, 0, 0}, encode_block(floor_block(true, 0x07)));
        ASSERT_TRUE(db->write(batch).ok());
    }
    engine::EngineOptions o;
    o.make_game = tolvane::make_core_game;
    o.world_dir = dir_.path();
    tolvane::PackageInfo p;
    p.name = "t";
    p.load = [](tolvane::Core& core) {
        core.register_node("t:stone", tolvane::ItemDef{});
        tolvane::ItemDef lamp;
        lamp.light_source = 10;
        core.register_node("t:lamp", lamp);
    };
    o.packages = {p};
    o.settings = {{"mg_name", "empty"}, {"fixed_map_seed", "1"}};
    o.log_to_stderr = false;
    engine::Engine e(std::move(o));
    ASSERT_TRUE(e.start().ok());
    auto light = [&](int x, int y, int z, engine::LightBank bank) {
        e.get_node({x, y, z});   // loads the block
        // Reads param1 from the map itself, which needs the block loaded by the line above. A
        // missing node gives -1, which matches no expected level.
        const auto n = e.map().get_node({x, y, z});
        EXPECT_TRUE(n);
        return n ? engine::light_of(n->param1, bank) : -1;
    };
    // Nothing stands above either point at x 3, so full sunlight reaches down to y 1. The lamp
    // gives 10 and loses one per node: two nodes above it, and two nodes beside it, 8 is left. The
    // point (3, 5, 3) is 5 + 4 + 5 = 14 steps away, too far for any lamp light.
    for (const int z0 : {0, 64}) {
        SCOPED_TRACE(z0 == 0 ? "saved unlit" : "version 1");
        EXPECT_EQ(light(3, 5, z0 + 3, engine::LightBank::day), engine::LIGHT_SUN);
        EXPECT_EQ(light(3, 1, z0 + 3, engine::LightBank::day), engine::LIGHT_SUN);
        EXPECT_EQ(light(8, 3, z0 + 8, engine::LightBank::night), 8);
        EXPECT_EQ(light(8, 1, z0 + 10, engine::LightBank::night), 8);
        EXPECT_EQ(light(3, 5, z0 + 3, engine::LightBank::night), 0);
    }
    // Saved with its light: taken as it is.
    EXPECT_EQ(light(67, 5, 3, engine::LightBank::day), 7);
    e.shutdown();
}

INSTANTIATE_TEST_SUITE_P(Backends, UnlitBlockTest, ::testing::Values(testing::Backend::sqlite, testing::Backend::postgres),
                         testing::backend_label);

}  // namespace
}  // namespace engine::storage

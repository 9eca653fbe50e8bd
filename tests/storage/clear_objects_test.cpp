// Clearing all objects reaches the blocks that only the database holds: the
// objects stored with them are gone after the command and after a restart,
// while their nodes and metadata stay, on both database back ends.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "builtin/game/chatcommands.h"
#include "builtin/game/core.h"
#include "builtin/game/core_game.h"
#include "engine/engine.h"
#include "engine/storage/block_codec.h"
#include "engine/storage/world_database.h"
#include "engine/storage/world_store.h"
#include "games/tolvane_game/game.h"
#include "tests/storage/storage_fixture.h"

namespace engine::storage {
namespace {

using namespace tolvane;   // these tests drive the whole engine and game

class ClearObjectsTest : public testing::BackendTest {
protected:
    void SetUp() override {
        testing::BackendTest::SetUp();
        if (IsSkipped()) return;
        write_world_conf_for_backend();
    }
    std::unique_ptr<engine::Engine> start() {
        engine::EngineOptions o;
        o.make_game = tolvane::make_core_game;
        o.world_dir = dir_.path();
        // Without the gauges: the admin's head gauge would be an object of its own.
        for (tolvane::PackageInfo& p : tolvane_game_packages())
            if (p.name != "gauges") o.packages.push_back(std::move(p));
        o.settings = {{"mg_name", "flat"}, {"name", "admin"}};
        o.log_to_stderr = false;
        o.capture_log = true;
        o.random_seed = 3;
        auto e = std::make_unique<engine::Engine>(std::move(o));
        const tolvane::Result<void> s = e->start();
        EXPECT_TRUE(s.ok()) << s.error().message;
        return e;
    }
    // The block as the database holds it now.
    static BlockData stored(engine::Engine& e, BlockPos bp) {
        auto blob = e.world_store()->database().load_block(bp);
        EXPECT_TRUE(blob && blob.value()) << "block not in the database";
        if (!blob || !blob.value()) return {};
        return testing::decoded_ok(*blob.value());
    }
    static std::string stored_blob(engine::Engine& e, BlockPos bp) {
        auto blob = e.world_store()->database().load_block(bp);
        return blob && blob.value() ? *blob.value() : std::string();
    }
};

TEST_P(ClearObjectsTest, ObjectsOfUnloadedBlocksAreGoneAfterTheCommandAndARestart) {
    // Far apart, so each sits in a block of its own and none is near a player.
    const Pos with_items[] = {{-300, 1, -300}, {-300, 2, -301}, {400, 1, 400}};
    const Pos marker{400, 3, 402};           // a node beside the items
    const Pos plain{-500, 3, 500};           // a block with a node and no object
    const Pos near_admin{2, 1, 2};           // a loaded block with an item
    {
        auto e = start();
        for (const Pos& p : with_items) ASSERT_TRUE(e->add_item(p, ItemStack::parse("default:dirt 2")));
        e->set_node(marker, Node{"default:mese", 0, 0});
        e->get_meta(marker)->set_string("infotext", "kept");
        e->set_node(plain, Node{"default:mese", 0, 0});
        e->step(0.1);
        e->unload_unused_blocks(true);
        ASSERT_TRUE(e->save_world());
        ASSERT_FALSE(e->map().get_block(block_of(marker)));
        ASSERT_EQ(stored(*e, block_of(with_items[0])).objects.size(), 2u);
        ASSERT_EQ(stored(*e, block_of(marker)).objects.size(), 1u);
        const std::string plain_blob = stored_blob(*e, block_of(plain));

        ASSERT_TRUE(e->connect_player("admin").player);
        ASSERT_TRUE(e->add_item(near_admin, ItemStack::parse("default:dirt 1")));
        e->step(0.1);
        ASSERT_TRUE(e->save_world());
        ASSERT_EQ(stored(*e, block_of(near_admin)).objects.size(), 1u);
        EXPECT_TRUE(tolvane::core_of(e->game()).chatcommands->dispatch("admin", "/clearobjects"));

        for (const Pos& p : with_items) EXPECT_TRUE(stored(*e, block_of(p)).objects.empty()) << pos_to_string(p);
        const BlockData far = stored(*e, block_of(marker));
        EXPECT_EQ(far.name_at(node_index(400 & 15, 3, 402 & 15)), "default:mese");
        ASSERT_EQ(far.meta.count(node_index(400 & 15, 3, 402 & 15)), 1u);
        EXPECT_EQ(far.meta.at(node_index(400 & 15, 3, 402 & 15)).fields.at("infotext"), "kept");
        EXPECT_EQ(stored_blob(*e, block_of(plain)), plain_blob) << "a block without objects is not rewritten";
        EXPECT_TRUE(stored(*e, block_of(near_admin)).objects.empty()) << "the loaded block was written too";
        for (const auto& o : e->get_objects_inside_radius(near_admin, 10)) EXPECT_TRUE(o->is_player());
        e->shutdown();
    }
    auto e = start();
    for (const Pos& p : with_items) {
        EXPECT_EQ(e->get_node(p).name, "air");   // loads the block
        e->step(0.1);
        EXPECT_TRUE(e->get_objects_inside_radius(p, 3).empty()) << pos_to_string(p);
    }
    EXPECT_EQ(e->get_node(marker).name, "default:mese");
    EXPECT_EQ(e->get_meta(marker)->get_string("infotext"), "kept");
    EXPECT_EQ(e->get_node(plain).name, "default:mese");
    e->get_node(near_admin);
    e->step(0.1);
    EXPECT_TRUE(e->get_objects_inside_radius(near_admin, 3).empty());
}

TEST_P(ClearObjectsTest, ManyStoredBlocksAreClearedAcrossSeveralTransactions) {
    auto e = start();
    // More blocks than one transaction takes.
    constexpr int kBlocks = 150;
    for (int i = 0; i < kBlocks; ++i)
        ASSERT_TRUE(e->add_item({-1000.0 - 16 * i, 1, 1000}, ItemStack::parse("default:dirt 1")));
    e->step(0.1);
    e->unload_unused_blocks(true);
    auto cleared = e->world_store()->clear_stored_objects(nullptr);
    ASSERT_TRUE(cleared) << cleared.error().message;
    EXPECT_EQ(cleared.value().objects, static_cast<std::size_t>(kBlocks));
    EXPECT_EQ(cleared.value().blocks, static_cast<std::size_t>(kBlocks));
    for (int i = 0; i < kBlocks; i += 37)
        EXPECT_TRUE(stored(*e, block_of(Pos{-1000.0 - 16 * i, 1, 1000})).objects.empty()) << i;
    // Nothing is left to clear a second time.
    auto again = e->world_store()->clear_stored_objects(nullptr);
    ASSERT_TRUE(again);
    EXPECT_EQ(again.value().objects, 0u);
    EXPECT_EQ(again.value().blocks, 0u);
}

INSTANTIATE_TEST_SUITE_P(Backends, ClearObjectsTest,
                         ::testing::Values(testing::Backend::sqlite, testing::Backend::postgres),
                         testing::backend_label);

}  // namespace
}  // namespace engine::storage

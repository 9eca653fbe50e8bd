// Stored blocks wanted around players are read and decoded on the store's
// loader thread and join the map at the start of a step. What the store
// gives is what is stored when it is taken (a block saved or deleted while
// its read was under way is read again), and the engine never lets an older
// stored copy replace a block that came into the map meanwhile. On both back
// ends.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "builtin/game/core_game.h"
#include "engine/engine.h"
#include "engine/storage/block_codec.h"
#include "engine/storage/world_store.h"
#include "games/tolvane_game/game.h"
#include "tests/storage/storage_fixture.h"

namespace engine::storage {
namespace {

using testing::Backend;
using testing::BackendTest;
using testing::sample_block;

// ------------------------------------------------------------ the store

class LoaderStoreTest : public BackendTest {
protected:
    std::unique_ptr<WorldStore> open_store() {
        auto s = WorldStore::open(dir_.path(), [this](LogLevel, const std::string& l) { log_.push_back(l); }, config());
        if (!s) {
            ADD_FAILURE() << s.error().message;
            return nullptr;
        }
        return std::move(s.value());
    }
    // Everything the loader was asked for, taken (reads asked again while
    // taking are waited for too).
    static std::vector<std::pair<BlockPos, BlockData>> take_all(WorldStore& store) {
        std::vector<std::pair<BlockPos, BlockData>> out;
        for (int i = 0; i < 10 && store.loads_in_flight() > 0; ++i) {
            store.wait_for_loader();
            for (auto& e : store.take_loaded()) out.push_back(std::move(e));
        }
        return out;
    }
    std::vector<std::string> log_;
};

TEST_P(LoaderStoreTest, ABlockComesAsStoredWhenTakenWhateverHappenedWhileItWasRead) {
    const BlockPos bp{3, -1, 2};
    struct Case {
        const char* what;
        // Runs after the loader has read the stored copy (sample 1), before
        // it is taken; gives the block expected from the store then, if any.
        std::function<std::optional<BlockData>(WorldStore&)> meanwhile;
    };
    const std::vector<Case> cases = {
        {"nothing happened", [](WorldStore&) { return sample_block(1); }},
        {"saved, waiting to be written",
         [&](WorldStore& s) {
             s.save_block(bp, sample_block(2));
             return sample_block(2);
         }},
        {"saved, handed to the save thread",
         [&](WorldStore& s) {
             s.save_block(bp, sample_block(2));
             s.save_round();
             return sample_block(2);
         }},
        {"saved and written",
         [&](WorldStore& s) {
             s.save_block(bp, sample_block(2));
             EXPECT_TRUE(s.save_and_wait());
             return sample_block(2);
         }},
        {"saved twice, written in between",
         [&](WorldStore& s) {
             s.save_block(bp, sample_block(2));
             EXPECT_TRUE(s.save_and_wait());
             s.save_block(bp, sample_block(3));
             return sample_block(3);
         }},
        {"deleted",
         [&](WorldStore& s) -> std::optional<BlockData> {
             EXPECT_TRUE(s.delete_blocks({bp}));
             return std::nullopt;
         }},
    };
    auto store = open_store();
    ASSERT_TRUE(store);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(store->save_block(bp, sample_block(1)));
        ASSERT_TRUE(store->save_and_wait());
        const auto here = store->blocks_read_here();
        ASSERT_TRUE(store->request_block(bp));
        EXPECT_TRUE(store->request_block(bp)) << "asked twice, read once";
        store->wait_for_loader();
        const std::optional<BlockData> expected = c.meanwhile(*store);
        auto taken = take_all(*store);
        if (expected) {
            ASSERT_EQ(taken.size(), 1u);
            EXPECT_EQ(taken[0].first, bp);
            EXPECT_TRUE(taken[0].second == *expected) << "an older copy came back";
        } else {
            EXPECT_TRUE(taken.empty());
            EXPECT_TRUE(store->known_absent(bp));
        }
        EXPECT_EQ(store->loads_in_flight(), 0u);
        EXPECT_EQ(store->blocks_read_here(), here) << "nothing was read on this thread";
    }
}

TEST_P(LoaderStoreTest, AbsentAndDamagedBlocksAreRememberedAndNotReadAgain) {
    auto store = open_store();
    ASSERT_TRUE(store);
    std::string blob = encode_block(sample_block());
    blob[blob.size() - 3] ^= 0x5a;
    WriteBatch w;
    w.blocks = {{{0, 0, 1}, blob}};
    ASSERT_TRUE(store->database().write(w));

    ASSERT_TRUE(store->request_block({0, 0, 0}));   // never saved
    ASSERT_TRUE(store->request_block({0, 0, 1}));   // damaged
    EXPECT_TRUE(take_all(*store).empty());
    EXPECT_TRUE(store->known_absent({0, 0, 0}));
    EXPECT_TRUE(store->is_corrupt({0, 0, 1}));
    bool named = false;
    for (const auto& l : log_) named = named || l.find("(0,0,1)") != std::string::npos;
    EXPECT_TRUE(named) << "the damaged block is logged with its position";
    const auto loader_reads = store->blocks_read_by_loader();
    EXPECT_EQ(loader_reads, 2u);
    EXPECT_FALSE(store->request_block({0, 0, 0}));
    EXPECT_FALSE(store->request_block({0, 0, 1}));
    EXPECT_EQ(store->load_block({0, 0, 0}).status, BlockLoad::Status::absent);
    EXPECT_EQ(store->blocks_read_here(), 0u);
    EXPECT_EQ(store->blocks_read_by_loader(), loader_reads);
    // Saved: no longer absent, and it comes back as saved.
    ASSERT_TRUE(store->save_block({0, 0, 0}, sample_block(5)));
    EXPECT_FALSE(store->known_absent({0, 0, 0}));
    ASSERT_TRUE(store->save_and_wait());
    ASSERT_TRUE(store->request_block({0, 0, 0}));
    auto taken = take_all(*store);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_TRUE(taken[0].second == sample_block(5)) << "not the copy saved last";
}

INSTANTIATE_TEST_SUITE_P(Backends, LoaderStoreTest, ::testing::Values(Backend::sqlite, Backend::postgres),
                         testing::backend_label);

// ------------------------------------------------------------ the engine

using tolvane::Node;
using tolvane::Pos;

class AsyncLoadTest : public BackendTest {
public:
    void SetUp() override {
        BackendTest::SetUp();
        if (IsSkipped()) return;
        write_world_conf_for_backend();
    }
    std::unique_ptr<engine::Engine> start(const std::string& mapgen = "flat") {
        engine::EngineOptions o;
        o.make_game = tolvane::make_core_game;
        o.world_dir = dir_.path();
        o.packages = tolvane::tolvane_game_packages();
        o.settings = {{"mg_name", mapgen}, {"emerge_threads", "1"}, {"server_map_save_interval", "3600"}};
        o.log_to_stderr = false;
        o.random_seed = 3;
        auto e = std::make_unique<engine::Engine>(std::move(o));
        const tolvane::Result<void> s = e->start();
        EXPECT_TRUE(s.ok()) << s.error().message;
        return e;
    }
    // Steps until the loader has nothing left to give (a bounded number).
    static void settle(engine::Engine& e) {
        for (int i = 0; i < 50; ++i) {
            e.world_store()->wait_for_loader();
            e.step(0.05);
            if (e.world_store()->loads_in_flight() == 0) return;
        }
        ADD_FAILURE() << "the loader did not finish";
    }
};

// A marker every block along x, 20 blocks long, at the height players walk.
Pos marker(int i) { return {i * 16.0 + 5, 2, 3}; }

// Builds the markers, restarts and walks a player along them.
void walk_into_stored_ground(AsyncLoadTest& t, const std::string& mapgen) {
    {
        auto e = t.start(mapgen);
        for (int i = 0; i < 20; ++i) e->set_node(marker(i), Node{"default:mese", 0, 0});
        e->shutdown();
    }
    auto e = t.start(mapgen);
    auto walker = e->connect_player("walker").player;
    ASSERT_TRUE(walker);
    walker->set_pos({0, 2, 3});
    AsyncLoadTest::settle(*e);
    WorldStore& store = *e->world_store();
    const auto here = store.blocks_read_here(), loader = store.blocks_read_by_loader();
    for (int x = 0; x <= 19 * 16; ++x) {
        walker->set_pos({static_cast<double>(x), 2, 3});
        e->step(0.05);
        store.wait_for_loader();   // the loader keeps pace here; in play it runs ahead of the walk
    }
    e->step(0.05);
    EXPECT_EQ(store.blocks_read_here(), here) << "the game thread read blocks during the walk";
    EXPECT_GT(store.blocks_read_by_loader(), loader + 19);
    for (int i = 1; i < 20; ++i) {
        ASSERT_TRUE(e->map().get_block(block_of(marker(i)))) << "block " << i << " came along the walk";
        EXPECT_EQ(e->get_node(marker(i)).name, "default:mese") << "block " << i;
    }
    EXPECT_EQ(store.blocks_read_here(), here);
    e->shutdown();
}

TEST_P(AsyncLoadTest, AWalkIntoStoredBlocksLoadsThemWithoutTheGameThreadReadingTheDatabase) {
    walk_into_stored_ground(*this, "flat");   // blocks generated on their own
}

TEST_P(AsyncLoadTest, AWalkIntoStoredChunksLoadsThemWithoutTheGameThreadReadingTheDatabase) {
    walk_into_stored_ground(*this, "singlenode");   // whole chunks, generated on workers
}

TEST_P(AsyncLoadTest, AClientsViewIsSentStoredBlocksOnceTheLoaderHasReadThem) {
    const Pos far{400, 2, 3};
    {
        auto e = start();
        e->set_node(far, Node{"default:mese", 0, 0});
        e->shutdown();
    }
    auto e = start();
    const BlockPos bp = block_of(far);
    const auto here = e->world_store()->blocks_read_here();
    EXPECT_EQ(e->block_for_client(bp), nullptr) << "read on the loader thread, not now";
    EXPECT_EQ(e->block_for_client(bp), nullptr);
    settle(*e);
    MapBlock* block = e->block_for_client(bp);
    ASSERT_TRUE(block);
    EXPECT_EQ(e->get_node(far).name, "default:mese");
    EXPECT_EQ(e->world_store()->blocks_read_here(), here);
    // Ground the database never had is generated at once, as before.
    const BlockPos fresh{-40, -1, 40};
    EXPECT_EQ(e->block_for_client(fresh), nullptr);
    settle(*e);
    EXPECT_TRUE(e->block_for_client(fresh));
    EXPECT_EQ(e->world_store()->blocks_read_here(), here);
}

TEST_P(AsyncLoadTest, EditsMadeWhileAStoredCopyIsReadAreKeptThroughUnloadAndRestart) {
    const Pos p{200, 2, 3};
    const BlockPos bp = block_of(p);
    {
        auto e = start();
        e->set_node(p, Node{"default:stone", 0, 0});
        e->shutdown();
    }
    struct Case {
        const char* what;
        const char* edit;
        // After the edit, before the loader's copy is taken.
        std::function<void(engine::Engine&)> then;
    };
    const std::vector<Case> cases = {
        {"read at once for a rule and edited", "default:cobble", [](engine::Engine&) {}},
        {"edited and unloaded (waiting to be written)", "default:wood",
         [](engine::Engine& e) { e.unload_unused_blocks(true); }},
        {"edited, unloaded and written", "default:brick",
         [](engine::Engine& e) {
             e.unload_unused_blocks(true);
             EXPECT_TRUE(e.save_world());
         }},
    };
    std::string last;
    {
        auto e = start();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            e->unload_unused_blocks(true);
            ASSERT_TRUE(e->save_world());
            ASSERT_FALSE(e->map().get_block(bp));
            EXPECT_EQ(e->block_for_client(bp), nullptr);
            e->world_store()->wait_for_loader();   // the older copy is read, not yet taken
            e->set_node(p, Node{c.edit, 0, 0});    // loads the block on this thread
            c.then(*e);
            settle(*e);
            ASSERT_TRUE(e->map().get_block(bp));
            EXPECT_EQ(e->get_node(p).name, c.edit);
            last = c.edit;
        }
        e->shutdown();
    }
    auto e = start();
    EXPECT_EQ(e->block_for_client(bp), nullptr);
    settle(*e);
    ASSERT_TRUE(e->map().get_block(bp));
    EXPECT_EQ(e->get_node(p).name, last);
}

INSTANTIATE_TEST_SUITE_P(Backends, AsyncLoadTest, ::testing::Values(Backend::sqlite, Backend::postgres),
                         testing::backend_label);

}  // namespace
}  // namespace engine::storage

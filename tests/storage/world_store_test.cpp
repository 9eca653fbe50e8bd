// The world's storage as the engine sees it: locking, damaged blocks, saving
// rounds, and reading back what has not reached the disk yet.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <memory>

#include "engine/storage/block_codec.h"
#include "engine/storage/world_store.h"
#include "tests/storage/storage_fixture.h"

namespace engine::storage {
namespace {

using testing::Backend;
using testing::BackendTest;
using testing::sample_block;
using testing::TempDir;

// Collects the store's log output in memory. The function from fn() holds a pointer to this
// object, so the object must outlive each store that was given it.
struct LogLines {
    std::vector<std::string> lines;
    WorldStore::LogFn fn() {
        return [this](LogLevel, const std::string& line) { lines.push_back(line); };
    }
    bool mentions(const std::string& text) const {
        for (const auto& l : lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
};

class WorldStoreTest : public BackendTest {
protected:
    // Opens the fixture's own directory each time, so a second call, made once the first store is
    // gone, reopens the same world. On failure it returns null after recording the error, so
    // callers assert on the result.
    std::unique_ptr<WorldStore> open_store() {
        auto s = WorldStore::open(dir_.path(), log_.fn(), config());
        if (!s) {
            ADD_FAILURE() << s.error().message;
            return nullptr;
        }
        return std::move(s.value());
    }
    LogLines log_;
};

// Puts one of each kind of record into a store, lets its destructor save them, and reads them
// through a second store, so nothing can be answered from the first one's memory.
TEST_P(WorldStoreTest, EverythingSavedComesBackAfterReopening) {
    PlayerRecord alice;
    alice.name = "alice";
    alice.pos = {1, 2, 3};
    alice.inventory["main"] = {8, {"default:torch 99", "", "default:apple 3"}};
    {
        auto store = open_store();
        ASSERT_TRUE(store);
        // This block is never passed to save_block; it reaches the database only because a saving
        // round asks the source for it.
        store->set_block_source([] {
            return std::vector<std::pair<BlockPos, std::shared_ptr<const BlockData>>>{
                {{1, 0, -1}, std::make_shared<const BlockData>(sample_block(4))}};
        });
        store->save_player(alice);
        store->kv_put("castle:gate", "{\"open\":true}");
        store->kv_put("temp", "1");
        // Put and deleted before any round, so the key must be absent after reopening as well.
        store->kv_delete("temp");
        store->stat_add("player|dig|alice", 3);
        // Adds to the counter and does not replace it: 3 + 2 is the 5 read back below.
        store->stat_add("player|dig|alice", 2);
        store->record_action({1700000000, "player:alice", {5, 6, 7}, Node{"air", 0, 0}, Node{"default:stone", 0, 0}});
    }   // closing saves
    auto store = open_store();
    ASSERT_TRUE(store);
    BlockLoad b = store->load_block({1, 0, -1});
    ASSERT_EQ(b.status, BlockLoad::Status::loaded) << b.message;
    // sample_block gives equal blocks for equal seeds, so a new one can serve as the expected
    // value.
    EXPECT_EQ(b.data, sample_block(4));
    EXPECT_EQ(store->load_block({9, 9, 9}).status, BlockLoad::Status::absent);
    EXPECT_EQ(store->load_player("alice"), alice);
    EXPECT_EQ(store->kv_get("castle:gate"), "{\"open\":true}");
    EXPECT_FALSE(store->kv_get("temp"));
    EXPECT_EQ(store->stat_get("player|dig|alice"), 5);
    EXPECT_EQ(store->rollback_near({5, 6, 7}, 0, 0, 5).size(), 1u);
}

// A player's events are counted through counters the store keeps per player
// and stat; they are the same counters as those by key, and a count made
// after a save round goes out with the next one.
TEST_P(WorldStoreTest, CountsByPlayerAreTheCountersByKeyAndEachChangeIsSaved) {
    {
        auto store = open_store();
        ASSERT_TRUE(store);
        // The amounts in this test are whole numbers, halves and quarters, which a double holds
        // exactly, so sums can be compared with EXPECT_EQ.
        for (int i = 0; i < 3; ++i) store->stat_count("alice", "dig", 1);
        store->stat_add("player|dig|alice", 2);
        store->stat_count("bob", "dig", 0.5);
        store->stat_count("alice", "move", 1.25);
        EXPECT_EQ(store->stat_get("player|dig|alice"), 5);
        // stat_count raises the player's counter and the total together, while stat_add by key
        // touches only the key named: 3 * 1 + 0.5 is 3.5, without the 2 added to alice's counter.
        EXPECT_EQ(store->stat_get("total|dig"), 3.5);
        // Setting by key must also reach the counter that stat_count uses: the next count has to
        // go on from 10 and give 11, not 4.5.
        store->stat_set("total|dig", 10);
        store->stat_count("alice", "dig", 1);
        EXPECT_EQ(store->stat_get("player|dig|alice"), 6);
        EXPECT_EQ(store->stat_get("total|dig"), 11);
        ASSERT_TRUE(store->save_and_wait());
        store->stat_count("bob", "dig", 1);   // after the round: in the next one
        ASSERT_TRUE(store->save_and_wait());
        store->stat_count("alice", "move", 1);   // saved as the store closes
    }
    auto store = open_store();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->stat_get("player|dig|alice"), 6);
    EXPECT_EQ(store->stat_get("player|dig|bob"), 1.5);
    // 11 at the first round plus bob's 1 before the second. His own counter is 0.5 + 1, and
    // alice's moves are 1.25 + 1, the last part saved by closing.
    EXPECT_EQ(store->stat_get("total|dig"), 12);
    EXPECT_EQ(store->stat_get("player|move|alice"), 2.25);
    EXPECT_EQ(store->stat_get("total|move"), 2.25);
    store->stat_count("alice", "dig", 1);   // counters read back count on
    EXPECT_EQ(store->stat_get("player|dig|alice"), 7);
    EXPECT_EQ(store->stat_get("total|dig"), 13);
}

TEST_P(WorldStoreTest, ABlockSavedButNotYetWrittenLoadsAsSaved) {
    auto store = open_store();
    ASSERT_TRUE(store);
    // Unloaded and needed again at once, before and after its round starts:
    // either way the newest copy comes back, never the older stored one.
    ASSERT_TRUE(store->save_block({0, 0, 0}, sample_block(1)));
    // Puts seed 1 in the database, so that a load which wrongly went there would return a visibly
    // different block.
    ASSERT_TRUE(store->save_and_wait());
    ASSERT_TRUE(store->save_block({0, 0, 0}, sample_block(2)));
    EXPECT_EQ(store->load_block({0, 0, 0}).data, sample_block(2));
    // The load after this must give seed 2 whether or not the round has reached the database by
    // then.
    store->save_round();
    EXPECT_EQ(store->load_block({0, 0, 0}).data, sample_block(2));
    PlayerRecord p;
    p.name = "bob";
    p.hp = 3;
    store->save_player(p);
    store->save_round();
    EXPECT_EQ(store->load_player("bob"), p);
}

TEST_P(WorldStoreTest, DeletedBlocksLeaveTheDatabase) {
    auto store = open_store();
    ASSERT_TRUE(store);
    store->save_block({0, 0, 0}, sample_block());
    store->save_block({0, 1, 0}, sample_block());
    ASSERT_TRUE(store->save_and_wait());
    ASSERT_TRUE(store->delete_blocks({{0, 0, 0}}));
    EXPECT_EQ(store->load_block({0, 0, 0}).status, BlockLoad::Status::absent);
    // Asks the database directly, past the store, to show that the row itself is gone. The outer
    // value() is the query's result; the optional inside it is empty when there is no such block.
    EXPECT_FALSE(store->database().load_block({0, 0, 0}).value().has_value());
    EXPECT_EQ(store->load_block({0, 1, 0}).status, BlockLoad::Status::loaded);
}

TEST_P(WorldStoreTest, ADamagedBlockStaysUnloadedAndUnchanged) {
    auto store = open_store();
    ASSERT_TRUE(store);
    std::string blob = encode_block(sample_block());
    // XOR with a nonzero value is certain to change the byte, whatever the encoder put there.
    blob[blob.size() - 3] ^= 0x5a;
    WriteBatch w;
    w.blocks = {{{2, -1, 3}, blob}};
    // Goes straight to the database because save_block takes a decoded block and so cannot be
    // handed damaged bytes.
    ASSERT_TRUE(store->database().write(w));

    BlockLoad b = store->load_block({2, -1, 3});
    EXPECT_EQ(b.status, BlockLoad::Status::corrupt);
    EXPECT_TRUE(log_.mentions("(2,-1,3)")) << "the log line names the block";
    EXPECT_TRUE(log_.mentions("checksum"));
    // The engine's save of its placeholder is refused, and saving goes on.
    EXPECT_FALSE(store->save_block({2, -1, 3}, BlockData{}));
    store->save_block({0, 0, 0}, sample_block());
    ASSERT_TRUE(store->save_and_wait());
    // The stored bytes must still be the damaged ones exactly, neither replaced by the placeholder
    // nor encoded again by the round.
    EXPECT_EQ(*store->database().load_block({2, -1, 3}).value(), blob);
    EXPECT_EQ(store->load_block({0, 0, 0}).status, BlockLoad::Status::loaded);
    // Deleting it is the operator's way out.
    ASSERT_TRUE(store->delete_blocks({{2, -1, 3}}));
    // The refusal ends with the deletion: the same save that failed above is now accepted.
    EXPECT_TRUE(store->save_block({2, -1, 3}, BlockData{}));
}

INSTANTIATE_TEST_SUITE_P(Backends, WorldStoreTest, ::testing::Values(Backend::sqlite, Backend::postgres),
                         testing::backend_label);

TEST(WorldLockTest, ASecondServerOnTheSameWorldIsRefused) {
    TempDir dir;
    auto first = WorldStore::open(dir.path(), nullptr);
    ASSERT_TRUE(first) << first.error().message;
    auto second = WorldStore::open(dir.path(), nullptr);
    ASSERT_FALSE(second);
    EXPECT_NE(second.error().message.find("already in use by another server"), std::string::npos)
        << second.error().message;
    // Destroys the store inside the result, which gives up the lock while `first` is still in
    // scope.
    first.value().reset();
    EXPECT_TRUE(WorldStore::open(dir.path(), nullptr)) << "the lock goes with the server";
}

TEST(WorldConfigTest, TheWorldFileChoosesTheBackend) {
    TempDir dir;
    // A case with an error text expects open to fail with that text somewhere in its message. In
    // the last one the host begins with a slash, which libpq takes as a socket directory; it does
    // not exist, so no server is needed to make the connection fail.
    struct Case {
        const char* text;
        const char* error;   // nullptr: opens
    } cases[] = {
        {"game = tolvane_game\n", nullptr},
        {"backend = sqlite3\n", nullptr},
        {"backend = oracle\n", "unknown backend \"oracle\""},
        {"backend = postgresql\n", "needs pgsql_connection"},
        {"backend = postgresql\npgsql_connection = host=/nonexistent password=hunter2 connect_timeout=1\n",
         "cannot connect to PostgreSQL"},
    };
    for (const auto& c : cases) {
        // The unnamed stream replaces the previous case's file and is closed at the end of this
        // statement, so the text is on disk before open reads it.
        std::ofstream(dir.path() + "/world.conf") << c.text;
        // Lives for one turn of the loop, so its lock on the directory is gone before the next
        // case opens it.
        auto s = WorldStore::open(dir.path(), nullptr);
        if (!c.error) {
            EXPECT_TRUE(s) << c.text << s.error().message;
            continue;
        }
        ASSERT_FALSE(s) << c.text;
        EXPECT_NE(s.error().message.find(c.error), std::string::npos) << s.error().message;
        // The password from the connection string must not appear in the error, which may end up
        // in a log.
        EXPECT_EQ(s.error().message.find("hunter2"), std::string::npos) << s.error().message;
    }
}

// WAL mode is recorded in the database file itself, so a plain SQLite connection opened after the
// store has closed still reports it.
TEST(WorldStoreSqliteTest, ANewWorldGetsItsDatabaseFileInWalMode) {
    TempDir dir;
    { ASSERT_TRUE(WorldStore::open(dir.path(), nullptr)); }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir.path() + "/map.sqlite").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    // The text belongs to the statement, so it has to be compared before the finalize.
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "wal");
    sqlite3_finalize(st);
    sqlite3_close(db);
}

}  // namespace
}  // namespace engine::storage

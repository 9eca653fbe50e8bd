// The tables behind WorldDatabase, run against both back ends.

#include <gtest/gtest.h>

#include "engine/storage/block_codec.h"
#include "tests/storage/storage_fixture.h"

namespace engine::storage {
namespace {

using testing::Backend;
using testing::BackendTest;
using testing::decoded_ok;
using testing::sample_block;

class DatabaseTest : public BackendTest {};

PlayerRecord sample_player(const std::string& name) {
    PlayerRecord p;
    p.name = name;
    p.pos = {12.5, -3.25, 1e4 + 0.125};
    p.pitch = -0.5;
    p.yaw = 3.0;
    p.hp = 7;
    p.breath = 4;
    p.wield_index = 31;
    auto& main = p.inventory["main"];
    main.width = 8;
    for (int i = 0; i < 32; ++i) main.items.push_back("default:dirt " + std::to_string(i + 1));
    main.items[3] = "";   // an empty slot in the middle
    main.items[31] = "default:book_written 1 0 \"a \\\"quoted\\\" text\"";
    p.inventory["craft"] = {3, std::vector<std::string>(9)};
    p.inventory["hunger"] = {0, {"hud:hunger 17"}};
    return p;
}

TEST_P(DatabaseTest, BlocksAreStoredByPositionReplacedAndDeleted) {
    auto db = open();
    ASSERT_TRUE(db);
    const BlockPos a{0, 0, 0}, b{-1, 2047, -2048}, c{5, -3, 7};
    WriteBatch w;
    w.blocks = {{a, encode_block(sample_block(1))}, {b, encode_block(sample_block(2))}, {c, "x"}};
    ASSERT_TRUE(db->write(w)) << db->write(w).error().message;

    auto got = db->load_block(b);
    ASSERT_TRUE(got && got.value());
    EXPECT_EQ(decoded_ok(*got.value()), sample_block(2));

    WriteBatch replace;
    replace.blocks = {{a, encode_block(sample_block(9))}};
    replace.deleted_blocks = {c};
    ASSERT_TRUE(db->write(replace));
    EXPECT_EQ(decoded_ok(*db->load_block(a).value()), sample_block(9));
    EXPECT_FALSE(db->load_block(c).value().has_value());
    EXPECT_FALSE(db->load_block({1, 1, 1}).value().has_value());
    EXPECT_EQ(db->list_blocks().value().size(), 2u);
}

TEST_P(DatabaseTest, BlobsKeepEveryByte) {
    auto db = open();
    ASSERT_TRUE(db);
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
    bytes += std::string("\0\0'\";--", 7);
    WriteBatch w;
    w.blocks = {{{3, 3, 3}, bytes}};
    ASSERT_TRUE(db->write(w));
    EXPECT_EQ(*db->load_block({3, 3, 3}).value(), bytes);
}

TEST_P(DatabaseTest, PlayersComeBackWithInventoriesAndCanBeRemoved) {
    auto db = open();
    ASSERT_TRUE(db);
    WriteBatch w;
    w.players = {sample_player("alice"), sample_player("bob'; DROP TABLE players; --")};
    ASSERT_TRUE(db->write(w));
    EXPECT_EQ(db->load_player("alice").value(), sample_player("alice"));
    EXPECT_EQ(db->load_player("bob'; DROP TABLE players; --").value(), sample_player("bob'; DROP TABLE players; --"));

    // Saving again replaces the inventory instead of adding to it.
    PlayerRecord smaller = sample_player("alice");
    smaller.inventory.erase("craft");
    smaller.inventory["main"].items.resize(8);
    WriteBatch again;
    again.players = {smaller};
    again.removed_players = {"bob'; DROP TABLE players; --"};
    ASSERT_TRUE(db->write(again));
    EXPECT_EQ(db->load_player("alice").value(), smaller);
    EXPECT_FALSE(db->load_player("bob'; DROP TABLE players; --").value().has_value());
    EXPECT_EQ(db->list_players().value(), std::vector<std::string>{"alice"});
}

TEST_P(DatabaseTest, KeyValuesAndStatisticsPersistAcrossReopening) {
    {
        auto db = open();
        ASSERT_TRUE(db);
        WriteBatch w;
        w.kv = {{"castle:owner", "{\"name\":\"alice\"}"}, {"gone", "1"}, {"gone", std::nullopt}, {"empty", ""}};
        w.stats = {{"player|dig|alice", 12}, {"total|move", 12.25}};
        ASSERT_TRUE(db->write(w));
    }
    auto db = open();
    ASSERT_TRUE(db);
    std::map<std::string, std::string> kv{{"castle:owner", "{\"name\":\"alice\"}"}, {"empty", ""}};
    EXPECT_EQ(db->load_kv().value(), kv);
    std::map<std::string, double> stats{{"player|dig|alice", 12}, {"total|move", 12.25}};
    EXPECT_EQ(db->load_stats().value(), stats);
}

TEST_P(DatabaseTest, RollbackLogAnswersByPlaceAndByActorNewestFirst) {
    auto db = open();
    ASSERT_TRUE(db);
    auto action = [](std::int64_t t, std::string actor, Pos p, std::string from, std::string to) {
        return RollbackAction{t, std::move(actor), p, Node{std::move(from), 0, 0}, Node{std::move(to), 0, 3}};
    };
    WriteBatch w;
    w.rollback = {
        action(100, "player:alice", {0, 0, 0}, "air", "default:stone"),
        action(200, "player:bob", {1, 0, 0}, "default:stone", "air"),
        action(200, "player:alice", {0, 2, 0}, "air", "default:wood"),   // same second, recorded later
        action(300, "liquid", {5, 0, 0}, "air", "default:water_flowing"),
        action(50, "player:alice", {0, 0, 0}, "default:dirt", "air"),
    };
    ASSERT_TRUE(db->write(w));

    auto near = db->rollback_near({0, 0, 0}, 2, 60, 10).value();
    ASSERT_EQ(near.size(), 3u);
    EXPECT_EQ(near[0].newnode.name, "default:wood");   // newest first; ties by order of recording
    EXPECT_EQ(near[0].newnode.param2, 3);
    EXPECT_EQ(near[1].actor, "player:bob");
    EXPECT_EQ(near[2].time, 100);
    EXPECT_EQ(db->rollback_near({0, 0, 0}, 0, 0, 10).value().size(), 2u);
    EXPECT_EQ(db->rollback_near({0, 0, 0}, 2, 0, 1).value().size(), 1u);

    auto alice = db->rollback_by_actor("player:alice", 100).value();
    ASSERT_EQ(alice.size(), 2u);
    EXPECT_EQ(alice[0].time, 200);
    EXPECT_EQ(alice[1].time, 100);
}

INSTANTIATE_TEST_SUITE_P(Backends, DatabaseTest, ::testing::Values(Backend::sqlite, Backend::postgres),
                         testing::backend_label);

TEST(DatabaseOpenTest, UnopenableDatabasesGiveTheReason) {
    testing::TempDir dir;
    {
        std::FILE* f = std::fopen((dir.path() + "/garbage.sqlite").c_str(), "wb");
        std::fputs("this is not an SQLite database, just some text that fills the header page......", f);
        std::fclose(f);
    }
    struct Case {
        DatabaseConfig config;
        const char* expected;
    } cases[] = {
        {{"sqlite3", dir.path() + "/no/such/dir/map.sqlite", ""}, "cannot open the world database"},
        {{"sqlite3", dir.path() + "/garbage.sqlite", ""}, "not a database"},
        {{"postgresql", "", "host=/nonexistent-socket-dir user=u password=hunter2 connect_timeout=2"},
         "cannot connect to PostgreSQL"},
        {{"mysql", "", ""}, "unknown database backend"},
    };
    for (const auto& c : cases) {
        auto db = open_database(c.config);
        ASSERT_FALSE(db) << c.expected;
        EXPECT_NE(db.error().message.find(c.expected), std::string::npos) << db.error().message;
        EXPECT_EQ(db.error().message.find("hunter2"), std::string::npos) << db.error().message;
    }
}

TEST(DatabaseOpenTest, PasswordsAreRedactedFromConnectionStrings) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"host=db password=s3cret dbname=w", "host=db password=*** dbname=w"},
        {"password = 'it\\'s \\\\ secret' user=x", "password=*** user=x"},
        {"postgresql://tolvane:s3cret@db.example:5432/world", "postgresql://tolvane:***@db.example:5432/world"},
        {"postgresql://db/world?user=a&password=s3cret&sslmode=require",
         "postgresql://db/world?user=a&password=***&sslmode=require"},
        {"host=db dbname=w", "host=db dbname=w"},
    };
    for (const auto& c : cases) EXPECT_EQ(redact_connection_string(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace engine::storage

/*
 * Builds what the storage tests stand on: temporary directories, a repeatable sample block, a
 * decoding helper that reports through gtest, and a database for either back end.
 * BackendTest::SetUp turns the test parameter into a config, which open() and
 * write_world_conf_for_backend() then read, so SetUp has to run first. For PostgreSQL the fixture
 * also owns a PgTestDatabase, whose destructor drops the database when the fixture goes.
 */
#include "tests/storage/storage_fixture.h"

#include "engine/storage/block_codec.h"
#include "engine/storage/postgres_backend.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <cstdlib>
#include <filesystem>

namespace engine::storage::testing {

TempDir::TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "tolvane-storage-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX in place, so it needs the string's own writable buffer.
    char* made = ::mkdtemp(templ.data());
    path_ = made ? made : templ;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

BlockData sample_block(int seed) {
    BlockData b;
    for (int i = 0; i < kNodesPerBlock; ++i) {
        // x runs fastest, then y, then z: i = 1105 is 4 * 256 + 5 * 16 + 1, so y is 5 and the node
        // is air.
        int y = (i / 16) % 16;
        if (y < 4) b.set_node(i, "default:stone");
        else if (y == 4) b.set_node(i, "default:dirt_with_grass", 0, static_cast<std::uint8_t>(i % 4));
        else b.set_node(i, "air", 15);
    }
    // Replaces an air node set by the loop, so it must come after it. Seeds 1 and 2 give different
    // param2 values here; seeds 0 and 4 differ only in the timestamp.
    b.set_node(node_index(3, 5, 3), "default:chest", 0, static_cast<std::uint8_t>(seed % 4));
    StoredNodeMeta chest;
    chest.fields["infotext"] = "Chest";
    chest.fields["formspec"] = "size[8,9]list[current_name;main;0,0;8,4;]";
    chest.inventory["main"].width = 8;
    chest.inventory["main"].items.assign(32, "");
    chest.inventory["main"].items[0] = "default:cobble 99";
    chest.inventory["main"].items[5] = "default:pick_steel 1 1200";
    chest.inventory["main"].items[31] = "default:book_written 1 0 \"text with \\\"quotes\\\"\"";
    b.meta[node_index(3, 5, 3)] = chest;
    b.objects.push_back({"__builtin:item", {1.5, 5.2, 2.25}, "return {itemstring=\"default:dirt 3\", age=12.5}"});
    // The explicit length 14 keeps the zero byte: 12 characters of name, then the bytes 0 and
    // 0xff. Without it the string would end at the zero.
    b.objects.push_back({"__builtin:falling_node", {7, 9.75, 7}, std::string("default:sand\0\xff", 14)});
    b.timestamp = 1700000000 + seed;
    return b;
}

BlockData decoded_ok(const std::string& blob) {
    auto r = decode_block(blob);
    if (!r) {
        ADD_FAILURE() << r.error().message;
        return {};
    }
    return std::move(r).value();
}

std::optional<std::string> test_pg_conninfo() {
    const char* env = std::getenv("TOLVANE_TEST_PG");
    if (!env || !*env) return std::nullopt;
    return std::string(env);
}

Result<std::unique_ptr<PgTestDatabase>> PgTestDatabase::create() {
    auto admin = test_pg_conninfo();
    if (!admin)
        return Error("TOLVANE_TEST_PG is not set: no PostgreSQL test server could be started "
                     "(see tools/start-test-postgres.sh)");
    static std::atomic<int> counter{0};
    auto db = std::unique_ptr<PgTestDatabase>(new PgTestDatabase);
    db->admin_ = *admin;
    // The process id keeps test programs running at once apart, the counter the databases within
    // one.
    db->name_ = "tolvane_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    // On failure db is destroyed on return and still sends its drop, which IF EXISTS lets pass.
    if (auto made = postgres_execute(db->admin_, "CREATE DATABASE " + db->name_); !made)
        return Error("cannot create a test database on the PostgreSQL server: " + made.error().message);
    // A keyword given twice takes its last value, so this picks the new database.
    db->conninfo_ = db->admin_ + " dbname=" + db->name_;
    return db;
}

// PostgreSQL will not drop a database that has open sessions, so FORCE ends them first.
PgTestDatabase::~PgTestDatabase() {
    // A database left behind goes with the throw-away server.
    (void)postgres_execute(admin_, "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
}

std::string backend_label(const ::testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::sqlite ? "SQLite" : "PostgreSQL";
}

void BackendTest::SetUp() {
    if (GetParam() == Backend::sqlite) {
        config_.backend = "sqlite3";
        config_.sqlite_path = dir_.path() + "/map.sqlite";
        return;
    }
    auto pg = PgTestDatabase::create();
    // GTEST_SKIP returns from this function only, so a derived SetUp must check IsSkipped() before
    // it goes on.
    if (!pg) GTEST_SKIP() << pg.error().message;
    pg_ = std::move(pg).value();
    config_.backend = "postgresql";
    config_.pg_connection = pg_->conninfo();
}

void BackendTest::write_world_conf_for_backend() {
    if (config_.backend != "postgresql") return;
    std::ofstream conf(dir_.path() + "/world.conf");
    conf << "game = tolvane_game\nbackend = postgresql\npgsql_connection = " << config_.pg_connection << "\n";
}

std::unique_ptr<WorldDatabase> BackendTest::open() {
    auto db = open_database(config_);
    if (!db) {
        ADD_FAILURE() << db.error().message;
        return nullptr;
    }
    return std::move(db.value());
}

}  // namespace engine::storage::testing

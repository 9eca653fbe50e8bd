#pragma once
// Shared pieces of the storage tests: temporary world directories, sample
// blocks, and the two back ends under one parameter so every database test
// runs against SQLite and against a real PostgreSQL server.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "engine/storage/block_data.h"
#include "engine/storage/world_database.h"

namespace engine::storage::testing {

// A fresh directory, removed with its contents afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A block with some nodes, a chest's metadata and two stored objects.
BlockData sample_block(int seed = 0);

// The block a blob holds; a test failure naming the fault, and an empty
// block, when it does not decode.
BlockData decoded_ok(const std::string& blob);

// The connection string of the test PostgreSQL server, or nothing when the
// test run has none (TOLVANE_TEST_PG unset).
std::optional<std::string> test_pg_conninfo();

// A database of its own on the test server for one test, dropped afterwards.
class PgTestDatabase {
public:
    // An error saying why when no server is available.
    static Result<std::unique_ptr<PgTestDatabase>> create();
    ~PgTestDatabase();
    const std::string& conninfo() const { return conninfo_; }

private:
    std::string admin_, name_, conninfo_;
};

enum class Backend { sqlite, postgres };
std::string backend_label(const ::testing::TestParamInfo<Backend>& info);

// Gives each test a database config for its back end; PostgreSQL tests skip,
// saying why, when no server could be started.
class BackendTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override;
    DatabaseConfig config() const { return config_; }
    std::unique_ptr<WorldDatabase> open();
    // Writes the world directory's "world.conf" so that an engine started
    // on dir_ uses this backend (SQLite needs none: it is the default).
    void write_world_conf_for_backend();
    TempDir dir_;

private:
    DatabaseConfig config_;
    std::unique_ptr<PgTestDatabase> pg_;
};

}  // namespace engine::storage::testing

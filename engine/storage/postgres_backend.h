#pragma once
// The PostgreSQL back end: the same tables as the SQLite one, on a server
// named by a libpq connection string (the world's "pgsql_connection").

#include <memory>
#include <string>

#include "engine/storage/world_database.h"

namespace engine::storage {

// Connects and creates the tables on first use. Error messages never carry
// the connection string's password.
Result<std::unique_ptr<WorldDatabase>> open_postgres_database(const std::string& conninfo);

// Runs one statement outside any world (creating or dropping a database for
// tests and tools). The statement is the caller's own text, never input.
Result<void> postgres_execute(const std::string& conninfo, const std::string& sql);

}  // namespace engine::storage

#pragma once
// Reads which database a world uses from "world.conf" in its directory:
//   backend = sqlite3                      (default; the file "map.sqlite")
//   backend = postgresql
//   pgsql_connection = host=db.example port=5432 dbname=world user=tolvane password=...
// Lines are "key = value"; "#" starts a comment; other keys are left to
// whoever reads them.

#include <string>

#include "engine/storage/world_database.h"

namespace engine::storage {

constexpr const char* kWorldConfigFile = "world.conf";
constexpr const char* kSqliteFile = "map.sqlite";

Result<DatabaseConfig> read_database_config(const std::string& world_dir);

}  // namespace engine::storage

#pragma once
// The embedded back end: one SQLite file in the world directory, in WAL mode
// so a crash at any moment leaves the last committed save intact.

#include <memory>
#include <string>

#include "engine/storage/world_database.h"

namespace engine::storage {

// Opens or creates the database file at `path`.
Result<std::unique_ptr<WorldDatabase>> open_sqlite_database(const std::string& path);

}  // namespace engine::storage

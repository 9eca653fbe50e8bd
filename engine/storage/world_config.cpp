#include "engine/storage/world_config.h"

#include <fstream>

namespace engine::storage {

namespace {

std::string trim(const std::string& s) {
    std::size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return {};
    std::size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

}  // namespace

Result<DatabaseConfig> read_database_config(const std::string& world_dir) {
    DatabaseConfig config;
    config.sqlite_path = world_dir + "/" + kSqliteFile;
    std::ifstream in(world_dir + "/" + kWorldConfigFile);
    if (!in) return config;   // no file: the defaults
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::string t = trim(line);
        if (t.empty() || t[0] == '#') continue;
        auto eq = t.find('=');
        if (eq == std::string::npos) continue;
        std::string key = trim(t.substr(0, eq));
        std::string value = trim(t.substr(eq + 1));
        if (key == "backend") config.backend = value;
        else if (key == "pgsql_connection") config.pg_connection = value;
    }
    if (config.backend != "sqlite3" && config.backend != "postgresql")
        return Error{std::string(kWorldConfigFile) + ": unknown backend \"" + config.backend +
                     "\" (use \"sqlite3\" or \"postgresql\")"};
    if (config.backend == "postgresql" && config.pg_connection.empty())
        return Error{std::string(kWorldConfigFile) + ": backend postgresql needs pgsql_connection"};
    return config;
}

}  // namespace engine::storage

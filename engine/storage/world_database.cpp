#include "engine/storage/world_database.h"

#include <cctype>

#include "engine/storage/postgres_backend.h"
#include "engine/storage/sqlite_backend.h"

namespace engine::storage {

namespace {

template <typename T>
void append(std::vector<T>& to, std::vector<T>&& from) {
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

}  // namespace

void WriteBatch::merge(WriteBatch&& later) {
    // Entries apply in order, so a later save of the same block or key simply
    // comes after the earlier one and wins.
    append(blocks, std::move(later.blocks));
    append(deleted_blocks, std::move(later.deleted_blocks));
    append(players, std::move(later.players));
    append(removed_players, std::move(later.removed_players));
    append(kv, std::move(later.kv));
    append(stats, std::move(later.stats));
    append(rollback, std::move(later.rollback));
    if (later.after_commit) after_commit = std::move(later.after_commit);
}

Result<std::unique_ptr<WorldDatabase>> open_database(const DatabaseConfig& config) {
    if (config.backend == "sqlite3") return open_sqlite_database(config.sqlite_path);
    if (config.backend == "postgresql") return open_postgres_database(config.pg_connection);
    return Error{"unknown database backend \"" + config.backend + "\" (use \"sqlite3\" or \"postgresql\")"};
}

std::string redact_connection_string(const std::string& conninfo) {
    // URI form: postgresql://user:secret@host/db
    std::string out = conninfo;
    if (auto scheme = out.find("://"); scheme != std::string::npos) {
        std::size_t start = scheme + 3;
        std::size_t at = out.find('@', start);
        std::size_t colon = out.find(':', start);
        if (at != std::string::npos && colon != std::string::npos && colon < at)
            out.replace(colon + 1, at - colon - 1, "***");
        // A password may also come as a query parameter.
        if (auto q = out.find("password=", start); q != std::string::npos) {
            std::size_t end = out.find('&', q);
            out.replace(q + 9, (end == std::string::npos ? out.size() : end) - q - 9, "***");
        }
        return out;
    }
    // key=value form: password may be bare or single-quoted with escapes.
    std::string result;
    std::size_t i = 0;
    while (i < out.size()) {
        std::size_t key_start = i;
        while (i < out.size() && out[i] != '=' && !std::isspace(static_cast<unsigned char>(out[i]))) ++i;
        std::string key = out.substr(key_start, i - key_start);
        std::size_t j = i;
        while (j < out.size() && std::isspace(static_cast<unsigned char>(out[j]))) ++j;
        if (j >= out.size() || out[j] != '=') {
            result += out.substr(key_start, j - key_start);
            i = j;
            if (i < out.size()) result += out[i++];
            continue;
        }
        ++j;
        while (j < out.size() && std::isspace(static_cast<unsigned char>(out[j]))) ++j;
        std::size_t value_start = j;
        if (j < out.size() && out[j] == '\'') {
            ++j;
            while (j < out.size() && out[j] != '\'') j += (out[j] == '\\' && j + 1 < out.size()) ? 2 : 1;
            if (j < out.size()) ++j;
        } else {
            while (j < out.size() && !std::isspace(static_cast<unsigned char>(out[j]))) ++j;
        }
        result += key + "=";
        result += (key == "password") ? std::string("***") : out.substr(value_start, j - value_start);
        i = j;
        while (i < out.size() && std::isspace(static_cast<unsigned char>(out[i]))) result += out[i++];
    }
    return result;
}

}  // namespace engine::storage

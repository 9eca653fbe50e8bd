/*
 * Stores the world in one SQLite file through two connections, one for loads under read_mutex_ and
 * one for saves under write_mutex_. open() has to come first: it creates the file and tables,
 * reads the next rollback sequence number and prepares the statements that the other methods
 * share. A load binds its values, steps through the rows and copies them out before the statement
 * is reset. write() applies a whole batch in one transaction and rolls it back at the first
 * failing statement. Failures come back as an Error carrying SQLite's own message.
 */
#include "engine/storage/sqlite_backend.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "engine/storage/sql_schema.h"

namespace engine::storage {

namespace {

// One prepared statement, reset after each use.
class Statement {
public:
    Statement() = default;
    // A copy would finalize the same handle a second time.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { sqlite3_finalize(stmt_); }

    // Finalizes what was held before, so one object can serve several queries in turn, as in
    // create_schema(); finalizing null does nothing. When SQLite rejects the text, stmt_ is left
    // null.
    bool prepare(sqlite3* db, const char* sql) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        return sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) == SQLITE_OK;
    }
    sqlite3_stmt* get() const { return stmt_; }
    void bind(int i, long long v) { sqlite3_bind_int64(stmt_, i, v); }
    void bind(int i, double v) { sqlite3_bind_double(stmt_, i, v); }
    // SQLITE_TRANSIENT makes SQLite take its own copy, so the string may go away right after the
    // call. Parameter numbers start at 1, while the column numbers of the col_ methods start at 0.
    void bind(int i, const std::string& s) {
        sqlite3_bind_text(stmt_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
    // SQLITE_STATIC makes no copy, which spares duplicating whole blocks. The string must
    // therefore stay alive and unchanged until reset(); in write_in_transaction() it belongs to
    // the batch, and run() resets before returning.
    void bind_blob(int i, const std::string& s) {
        sqlite3_bind_blob(stmt_, i, s.data(), static_cast<int>(s.size()), SQLITE_STATIC);
    }
    int step() { return sqlite3_step(stmt_); }
    // sqlite3_reset keeps the bound values, so they are cleared separately. That also drops the
    // pointer left by bind_blob().
    void reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    long long col_int(int i) const { return sqlite3_column_int64(stmt_, i); }
    double col_double(int i) const { return sqlite3_column_double(stmt_, i); }
    // Serves text and blobs alike: the length comes from SQLite, so zero bytes inside the data
    // survive. A NULL or zero-length value gives a null pointer and becomes an empty string.
    std::string col_text(int i) const {
        const void* p = sqlite3_column_blob(stmt_, i);
        int n = sqlite3_column_bytes(stmt_, i);
        return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// Resets a statement on every way out of a scope.
struct ResetOnExit {
    Statement& s;
    // A SELECT left unreset would keep its read transaction open, holding the connection to an old
    // snapshot and keeping the WAL from being fully checkpointed.
    ~ResetOnExit() { s.reset(); }
};

// Fills in the column type for SQLite. Only the first placeholder is replaced, so a schema
// statement may hold at most one; text without any passes through unchanged.
std::string replace_blob_type(std::string sql) {
    auto at = sql.find("{BLOB}");
    if (at != std::string::npos) sql.replace(at, 6, "BLOB");
    return sql;
}

// Rounds to the nearest whole node, halves upwards: 2.5 gives 3, -2.5 gives -2 and -0.6 gives -1.
// A bare cast would cut towards zero and turn -0.6 into 0. Writing and searching the rollback log
// both use it, so they agree on the node a position belongs to.
long long rounded_coord(double v) { return static_cast<long long>(std::floor(v + 0.5)); }

class SqliteDatabase final : public WorldDatabase {
public:
    ~SqliteDatabase() override {
        // close_v2 waits for the statement members, finalized after this body.
        for (sqlite3* db : {read_db_, write_db_})
            if (db) sqlite3_close_v2(db);
    }

    // The order matters: the write connection creates the file and tables, the read connection
    // expects the file to exist, and preparing a statement fails if its table is missing. After a
    // failure the object is only fit to be destroyed, which closes what was opened.
    Result<void> open(const std::string& path) {
        if (auto st = open_connection(path, write_db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE); !st) return st;
        // WAL keeps the last committed transaction whole when the process dies
        // mid-write, and lets the game thread read while the save thread
        // writes. synchronous=NORMAL is durable against process crashes; only
        // a power cut can lose the very last commits, never consistency.
        if (auto st = exec(write_db_, "PRAGMA journal_mode=WAL"); !st) return st;
        if (auto st = exec(write_db_, "PRAGMA synchronous=NORMAL"); !st) return st;
        if (auto st = create_schema(); !st) return st;
        if (auto st = open_connection(path, read_db_, SQLITE_OPEN_READWRITE); !st) return st;
        return prepare_all();
    }

    std::string backend_name() const override { return "sqlite3"; }

    // Three outcomes are kept apart: the stored bytes, an empty optional when there is no such
    // block, and an Error. A caller can thus tell a block never saved from one that could not be
    // read.
    Result<std::optional<std::string>> load_block(BlockPos pos) override {
        std::lock_guard lock(read_mutex_);
        Statement& s = reader_.load_block;
        ResetOnExit r{s};
        s.bind(1, static_cast<long long>(pos.x));
        s.bind(2, static_cast<long long>(pos.y));
        s.bind(3, static_cast<long long>(pos.z));
        int rc = s.step();
        if (rc == SQLITE_DONE) return std::optional<std::string>{};
        if (rc != SQLITE_ROW) return error(read_db_, "loading a block");
        return std::optional<std::string>{s.col_text(0)};
    }

    Result<std::vector<BlockPos>> list_blocks() override {
        std::lock_guard lock(read_mutex_);
        Statement& s = reader_.list_blocks;
        ResetOnExit r{s};
        std::vector<BlockPos> out;
        // The last code tells a finished list from a broken one: SQLITE_DONE means all rows were
        // seen, anything else discards the partial result. The other list and map loaders follow
        // the same pattern.
        int rc;
        while ((rc = s.step()) == SQLITE_ROW)
            out.push_back({static_cast<int>(s.col_int(0)), static_cast<int>(s.col_int(1)), static_cast<int>(s.col_int(2))});
        if (rc != SQLITE_DONE) return error(read_db_, "listing blocks");
        return out;
    }

    // Builds the record from three tables in turn. The lists have to be read before the items,
    // because each list row creates the slots that the item rows then fill.
    Result<std::optional<PlayerRecord>> load_player(const std::string& name) override {
        std::lock_guard lock(read_mutex_);
        PlayerRecord p;
        {
            Statement& s = reader_.load_player;
            ResetOnExit r{s};
            s.bind(1, name);
            int rc = s.step();
            // An unknown name ends here, before the inventory queries; it is an empty optional and
            // not an error.
            if (rc == SQLITE_DONE) return std::optional<PlayerRecord>{};
            if (rc != SQLITE_ROW) return error(read_db_, "loading player " + name);
            p.name = name;
            p.pos = {s.col_double(0), s.col_double(1), s.col_double(2)};
            p.pitch = s.col_double(3);
            p.yaw = s.col_double(4);
            p.hp = static_cast<int>(s.col_int(5));
            p.breath = static_cast<int>(s.col_int(6));
            p.wield_index = static_cast<int>(s.col_int(7));
        }
        {
            Statement& s = reader_.load_lists;
            ResetOnExit r{s};
            s.bind(1, name);
            int rc;
            while ((rc = s.step()) == SQLITE_ROW) {
                StoredInventoryList& list = p.inventory[s.col_text(0)];
                list.width = static_cast<int>(s.col_int(1));
                // Makes every slot an empty string first, since only filled slots have item rows.
                // A negative size counts as 0.
                list.items.assign(static_cast<std::size_t>(std::max<long long>(0, s.col_int(2))), std::string());
            }
            if (rc != SQLITE_DONE) return error(read_db_, "loading inventory of " + name);
        }
        {
            Statement& s = reader_.load_items;
            ResetOnExit r{s};
            s.bind(1, name);
            int rc;
            while ((rc = s.step()) == SQLITE_ROW) {
                auto it = p.inventory.find(s.col_text(0));
                long long slot = s.col_int(1);
                // An item whose list has no row, or whose slot lies outside the list, is skipped.
                // With size 4 the slots 0 to 3 are accepted and 4 is ignored.
                if (it != p.inventory.end() && slot >= 0 && static_cast<std::size_t>(slot) < it->second.items.size())
                    it->second.items[static_cast<std::size_t>(slot)] = s.col_text(2);
            }
            if (rc != SQLITE_DONE) return error(read_db_, "loading inventory of " + name);
        }
        return std::optional<PlayerRecord>{std::move(p)};
    }

    Result<std::vector<std::string>> list_players() override {
        std::lock_guard lock(read_mutex_);
        Statement& s = reader_.list_players;
        ResetOnExit r{s};
        std::vector<std::string> out;
        int rc;
        while ((rc = s.step()) == SQLITE_ROW) out.push_back(s.col_text(0));
        if (rc != SQLITE_DONE) return error(read_db_, "listing players");
        return out;
    }

    Result<std::map<std::string, std::string>> load_kv() override {
        std::lock_guard lock(read_mutex_);
        Statement& s = reader_.load_kv;
        ResetOnExit r{s};
        std::map<std::string, std::string> out;
        int rc;
        while ((rc = s.step()) == SQLITE_ROW) out[s.col_text(0)] = s.col_text(1);
        if (rc != SQLITE_DONE) return error(read_db_, "loading key-value storage");
        return out;
    }

    Result<std::map<std::string, double>> load_stats() override {
        std::lock_guard lock(read_mutex_);
        Statement& s = reader_.load_stats;
        ResetOnExit r{s};
        std::map<std::string, double> out;
        int rc;
        while ((rc = s.step()) == SQLITE_ROW) out[s.col_text(0)] = s.col_double(1);
        if (rc != SQLITE_DONE) return error(read_db_, "loading statistics");
        return out;
    }

    // Searches a cube around the rounded position, edges included: x = 10.4 with range 5 covers 5
    // to 15. Actions at or after `since` come newest first, so `limit` cuts off the oldest ones.
    Result<std::vector<RollbackAction>> rollback_near(Pos pos, int range, std::int64_t since,
                                                      int limit) override {
        std::lock_guard lock(read_mutex_);
        Statement& s = reader_.rollback_near;
        ResetOnExit r{s};
        long long x = rounded_coord(pos.x), y = rounded_coord(pos.y), z = rounded_coord(pos.z);
        s.bind(1, x - range);
        s.bind(2, x + range);
        // The query takes z before y, in the column order of the rollback_by_pos index. Keep these
        // numbers in step with the SQL in prepare_all().
        s.bind(3, z - range);
        s.bind(4, z + range);
        s.bind(5, y - range);
        s.bind(6, y + range);
        s.bind(7, static_cast<long long>(since));
        s.bind(8, static_cast<long long>(limit));
        return read_actions(s, "reading the rollback log");
    }

    // Gives the actor's whole log from `since` on, newest first and with no limit on the number of
    // rows. The name has to match exactly.
    Result<std::vector<RollbackAction>> rollback_by_actor(const std::string& actor,
                                                          std::int64_t since) override {
        std::lock_guard lock(read_mutex_);
        Statement& s = reader_.rollback_actor;
        ResetOnExit r{s};
        s.bind(1, actor);
        s.bind(2, static_cast<long long>(since));
        return read_actions(s, "reading the rollback log");
    }

    Result<void> write(const WriteBatch& b) override {
        std::lock_guard lock(write_mutex_);
        // Spares an empty batch the write lock and a pointless commit.
        if (b.empty()) return {};
        // IMMEDIATE takes the write lock at once, so waiting for another writer happens here and
        // not halfway through the batch.
        if (auto st = exec(write_db_, "BEGIN IMMEDIATE"); !st) return st;
        Result<void> st = write_in_transaction(b);
        if (!st) {
            (void)exec(write_db_, "ROLLBACK");   // the first failure is the one to report
            return st;
        }
        return exec(write_db_, "COMMIT");
    }

private:
    struct ReadStatements {
        Statement load_block, list_blocks, load_player, load_lists, load_items, list_players, load_kv, load_stats,
            rollback_near, rollback_actor;
    };
    struct WriteStatements {
        Statement put_block, delete_block, put_player, delete_player, delete_lists, delete_items, put_list, put_item,
            put_kv, delete_kv, put_stat, put_rollback;
    };

    // Reads the message of the latest failed call on `db`, so call it before that connection is
    // used again. A null handle means SQLite could not even allocate the connection.
    static Error error(sqlite3* db, const std::string& what) {
        return Error{"SQLite error while " + what + ": " + (db ? sqlite3_errmsg(db) : "out of memory")};
    }

    static Result<void> exec(sqlite3* db, const std::string& sql) {
        char* msg = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
            std::string text = msg ? msg : sqlite3_errmsg(db);
            // SQLite allocated the message, so it is copied into `text` first and then released
            // here; freeing null does nothing.
            sqlite3_free(msg);
            return Error{"SQLite error in \"" + sql + "\": " + text};
        }
        return {};
    }

    // `db` refers to the member itself. SQLite usually hands out a handle even when opening fails;
    // it supplies the reason here, and the destructor closes it later. SQLITE_OPEN_NOMUTEX turns
    // off SQLite's own locking of the connection, so read_mutex_ and write_mutex_ must cover its
    // use once loads and saves begin.
    static Result<void> open_connection(const std::string& path, sqlite3*& db, int flags) {
        if (sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
            std::string reason = db ? sqlite3_errmsg(db) : "out of memory";
            return Error{"cannot open the world database \"" + path + "\": " + reason};
        }
        // Extended codes only refine the errors; SQLITE_OK, SQLITE_ROW and SQLITE_DONE stay the
        // same, so the comparisons in this class still hold.
        sqlite3_extended_result_codes(db, 1);
        // Another connection holding the write lock (a checkpoint, the save
        // thread) is waited for rather than failed on.
        sqlite3_busy_timeout(db, 10000);
        // Fail early on a file that is not a database at all.
        if (auto st = exec(db, "SELECT count(*) FROM sqlite_master"); !st)
            return Error{"cannot open the world database \"" + path + "\": " + st.error().message};
        return {};
    }

    // Runs at every open, in one transaction, so a failure halfway leaves no partly created
    // schema. The statements use IF NOT EXISTS and leave existing tables alone. It also sets
    // next_seq_, which write() relies on.
    Result<void> create_schema() {
        if (auto st = exec(write_db_, "BEGIN IMMEDIATE"); !st) return st;
        for (const char* sql : kSchemaStatements) {
            if (auto st = exec(write_db_, replace_blob_type(sql)); !st) {
                (void)exec(write_db_, "ROLLBACK");
                return st;
            }
        }
        Statement s;
        if (!s.prepare(write_db_, "SELECT value FROM world_meta WHERE key = 'schema_version'")) {
            (void)exec(write_db_, "ROLLBACK");
            return error(write_db_, "reading the schema version");
        }
        if (s.step() == SQLITE_ROW) {
            int version = std::atoi(s.col_text(0).c_str());
            s.reset();
            // Only a higher number is refused: with kSchemaVersion at 1, a stored 2 stops the open
            // while a stored 1 goes on.
            if (version > kSchemaVersion) {
                (void)exec(write_db_, "ROLLBACK");
                return Error{"the world database has schema version " + std::to_string(version) +
                             ", newer than this server's " + std::to_string(kSchemaVersion)};
            }
        } else {
            // A new database has no version row yet, so it is stamped with the current version.
            s.reset();
            if (auto st = exec(write_db_, "INSERT INTO world_meta (key, value) VALUES ('schema_version', '" +
                                              std::to_string(kSchemaVersion) + "')");
                !st) {
                (void)exec(write_db_, "ROLLBACK");
                return st;
            }
        }
        // MAX over an empty table is NULL, which COALESCE turns into 0, so the query gives one row
        // either way. An empty log starts next_seq_ at 1, and one whose highest seq is 41
        // continues at 42.
        if (!s.prepare(write_db_, "SELECT COALESCE(MAX(seq), 0) FROM rollback") || s.step() != SQLITE_ROW) {
            (void)exec(write_db_, "ROLLBACK");
            return error(write_db_, "reading the rollback log");
        }
        next_seq_ = s.col_int(0) + 1;
        // `s` lives until the function returns, so the finished query is reset by hand before the
        // commit.
        s.reset();
        return exec(write_db_, "COMMIT");
    }

    // Pairs each shared statement with its connection and SQL text. A new statement needs a row
    // here as well as its member, and its ?N numbers must match the bind calls that use it.
    Result<void> prepare_all() {
        struct Prep {
            sqlite3* db;
            Statement& s;
            const char* sql;
        };
        // read_actions() picks these columns by position: time is 0, actor 1, the position 2 to 4,
        // the old node 5 to 7 and the new node 8 to 10. Change both together. seq only sorts and
        // is not returned.
        const char* action_columns =
            "time, actor, x, y, z, old_name, old_param1, old_param2, new_name, new_param1, new_param2";
        // Kept in named strings because the table below stores only their c_str() pointers, which
        // must stay valid until the loop has prepared them. seq breaks ties between actions with
        // the same time.
        std::string near_sql = std::string("SELECT ") + action_columns +
                   " FROM rollback WHERE x BETWEEN ?1 AND ?2 AND z BETWEEN ?3 AND ?4 AND y BETWEEN ?5 AND ?6"
                   " AND time >= ?7 ORDER BY time DESC, seq DESC LIMIT ?8";
        std::string actor_sql = std::string("SELECT ") + action_columns +
                    " FROM rollback WHERE actor = ?1 AND time >= ?2 ORDER BY time DESC, seq DESC";
        Prep preps[] = {
            {read_db_, reader_.load_block, "SELECT data FROM blocks WHERE x = ?1 AND y = ?2 AND z = ?3"},
            {read_db_, reader_.list_blocks, "SELECT x, y, z FROM blocks"},
            {read_db_, reader_.load_player,
             "SELECT pos_x, pos_y, pos_z, pitch, yaw, hp, breath, wield_index FROM players WHERE name = ?1"},
            {read_db_, reader_.load_lists, "SELECT list, width, size FROM player_inventories WHERE player = ?1"},
            {read_db_, reader_.load_items, "SELECT list, slot, item FROM player_inventory_items WHERE player = ?1"},
            {read_db_, reader_.list_players, "SELECT name FROM players ORDER BY name"},
            {read_db_, reader_.load_kv, "SELECT key, value FROM kv"},
            {read_db_, reader_.load_stats, "SELECT key, value FROM stats"},
            {read_db_, reader_.rollback_near, near_sql.c_str()},
            {read_db_, reader_.rollback_actor, actor_sql.c_str()},
            {write_db_, writer_.put_block, "INSERT OR REPLACE INTO blocks (x, y, z, data) VALUES (?1, ?2, ?3, ?4)"},
            {write_db_, writer_.delete_block, "DELETE FROM blocks WHERE x = ?1 AND y = ?2 AND z = ?3"},
            {write_db_, writer_.put_player,
             "INSERT OR REPLACE INTO players (name, pos_x, pos_y, pos_z, pitch, yaw, hp, breath, wield_index)"
             " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"},
            {write_db_, writer_.delete_player, "DELETE FROM players WHERE name = ?1"},
            {write_db_, writer_.delete_lists, "DELETE FROM player_inventories WHERE player = ?1"},
            {write_db_, writer_.delete_items, "DELETE FROM player_inventory_items WHERE player = ?1"},
            {write_db_, writer_.put_list,
             "INSERT INTO player_inventories (player, list, width, size) VALUES (?1, ?2, ?3, ?4)"},
            {write_db_, writer_.put_item,
             "INSERT INTO player_inventory_items (player, list, slot, item) VALUES (?1, ?2, ?3, ?4)"},
            {write_db_, writer_.put_kv, "INSERT OR REPLACE INTO kv (key, value) VALUES (?1, ?2)"},
            {write_db_, writer_.delete_kv, "DELETE FROM kv WHERE key = ?1"},
            {write_db_, writer_.put_stat, "INSERT OR REPLACE INTO stats (key, value) VALUES (?1, ?2)"},
            {write_db_, writer_.put_rollback,
             "INSERT INTO rollback (time, seq, actor, x, y, z, old_name, old_param1, old_param2, new_name,"
             " new_param1, new_param2) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)"},
        };
        for (auto& p : preps)
            if (!p.s.prepare(p.db, p.sql)) return error(p.db, std::string("preparing \"") + p.sql + "\"");
        return {};
    }

    // Expects the caller to hold read_mutex_, to have bound the parameters and to reset the
    // statement afterwards. Both rollback queries share it because they select the same columns.
    Result<std::vector<RollbackAction>> read_actions(Statement& s, const char* what) {
        std::vector<RollbackAction> out;
        int rc;
        while ((rc = s.step()) == SQLITE_ROW) {
            RollbackAction a;
            a.time = s.col_int(0);
            a.actor = s.col_text(1);
            a.pos = {double(s.col_int(2)), double(s.col_int(3)), double(s.col_int(4))};
            a.oldnode = {s.col_text(5), static_cast<std::uint8_t>(s.col_int(6)), static_cast<std::uint8_t>(s.col_int(7))};
            a.newnode = {s.col_text(8), static_cast<std::uint8_t>(s.col_int(9)), static_cast<std::uint8_t>(s.col_int(10))};
            out.push_back(std::move(a));
        }
        if (rc != SQLITE_DONE) return error(read_db_, what);
        return out;
    }

    // Runs one statement to completion.
    Result<void> run(Statement& s, const char* what) {
        ResetOnExit r{s};
        // The error text is built before `r` resets the statement. These statements return no
        // rows, so SQLITE_DONE is the one good result.
        if (s.step() != SQLITE_DONE) return error(write_db_, what);
        return {};
    }

    // Needs write_mutex_ held and a transaction open. It returns at the first failure and leaves
    // the rollback to write(). Removals come before saves, so a block or player named in both ends
    // up stored.
    Result<void> write_in_transaction(const WriteBatch& b) {
        for (const auto& pos : b.deleted_blocks) {
            Statement& s = writer_.delete_block;
            s.bind(1, static_cast<long long>(pos.x));
            s.bind(2, static_cast<long long>(pos.y));
            s.bind(3, static_cast<long long>(pos.z));
            if (auto st = run(s, "deleting a block"); !st) return st;
        }
        for (const auto& [pos, blob] : b.blocks) {
            Statement& s = writer_.put_block;
            s.bind(1, static_cast<long long>(pos.x));
            s.bind(2, static_cast<long long>(pos.y));
            s.bind(3, static_cast<long long>(pos.z));
            s.bind_blob(4, blob);
            if (auto st = run(s, "saving a block"); !st) return st;
        }
        for (const auto& name : b.removed_players) {
            // The schema declares no foreign keys, so deleting the player row would leave the
            // lists and items behind; each table is cleared by name.
            for (Statement* s : {&writer_.delete_player, &writer_.delete_lists, &writer_.delete_items}) {
                s->bind(1, name);
                if (auto st = run(*s, "removing a player"); !st) return st;
            }
        }
        for (const auto& p : b.players)
            if (auto st = write_player(p); !st) return st;
        for (const auto& [key, value] : b.kv) {
            // A missing value means the key is to be deleted. An empty string is still a value and
            // gets stored.
            Statement& s = value ? writer_.put_kv : writer_.delete_kv;
            s.bind(1, key);
            if (value) s.bind(2, *value);
            if (auto st = run(s, "writing key-value storage"); !st) return st;
        }
        // The value replaces the stored one and is not added to it, so the batch has to carry
        // totals.
        for (const auto& [key, value] : b.stats) {
            Statement& s = writer_.put_stat;
            s.bind(1, key);
            s.bind(2, value);
            if (auto st = run(s, "writing statistics"); !st) return st;
        }
        for (const auto& a : b.rollback) {
            Statement& s = writer_.put_rollback;
            s.bind(1, static_cast<long long>(a.time));
            // Numbers rise in batch order, so of two actions with the same time, 41 and 42, the
            // searches return 42 first. A rolled-back batch leaves a gap, which does no harm since
            // seq is used only for sorting.
            s.bind(2, next_seq_++);
            s.bind(3, a.actor);
            s.bind(4, rounded_coord(a.pos.x));
            s.bind(5, rounded_coord(a.pos.y));
            s.bind(6, rounded_coord(a.pos.z));
            s.bind(7, a.oldnode.name);
            s.bind(8, static_cast<long long>(a.oldnode.param1));
            s.bind(9, static_cast<long long>(a.oldnode.param2));
            s.bind(10, a.newnode.name);
            s.bind(11, static_cast<long long>(a.newnode.param1));
            s.bind(12, static_cast<long long>(a.newnode.param2));
            if (auto st = run(s, "writing the rollback log"); !st) return st;
        }
        return {};
    }

    // Replaces the whole record. The old lists and items go first: lists no longer in the record
    // would otherwise linger, and the plain INSERTs below would clash with the primary keys of
    // those that remain.
    Result<void> write_player(const PlayerRecord& p) {
        for (Statement* s : {&writer_.delete_lists, &writer_.delete_items}) {
            s->bind(1, p.name);
            if (auto st = run(*s, "saving a player"); !st) return st;
        }
        Statement& s = writer_.put_player;
        s.bind(1, p.name);
        s.bind(2, p.pos.x);
        s.bind(3, p.pos.y);
        s.bind(4, p.pos.z);
        s.bind(5, p.pitch);
        s.bind(6, p.yaw);
        s.bind(7, static_cast<long long>(p.hp));
        s.bind(8, static_cast<long long>(p.breath));
        s.bind(9, static_cast<long long>(p.wield_index));
        if (auto st = run(s, "saving a player"); !st) return st;
        for (const auto& [list, inv] : p.inventory) {
            Statement& l = writer_.put_list;
            l.bind(1, p.name);
            l.bind(2, list);
            l.bind(3, static_cast<long long>(inv.width));
            // The full length is stored because empty slots get no row. Items "a", "", "b", ""
            // give size 4 and rows for slots 0 and 2, from which load_player() rebuilds all four,
            // the trailing empty one included.
            l.bind(4, static_cast<long long>(inv.items.size()));
            if (auto st = run(l, "saving a player's inventory"); !st) return st;
            for (std::size_t slot = 0; slot < inv.items.size(); ++slot) {
                if (inv.items[slot].empty()) continue;   // empty slots are implied by the size
                Statement& it = writer_.put_item;
                it.bind(1, p.name);
                it.bind(2, list);
                it.bind(3, static_cast<long long>(slot));
                it.bind(4, inv.items[slot]);
                if (auto st = run(it, "saving a player's inventory"); !st) return st;
            }
        }
        return {};
    }

    sqlite3* write_db_ = nullptr;
    sqlite3* read_db_ = nullptr;
    // Separate locks let a load go on while a batch is being written. Each covers one connection
    // together with its statements, whose bindings and current row are shared state; write_mutex_
    // also guards next_seq_ during saves.
    std::mutex write_mutex_, read_mutex_;
    ReadStatements reader_;
    WriteStatements writer_;
    // create_schema() overwrites this with one more than the highest number in the log.
    long long next_seq_ = 1;
};

}  // namespace

// The caller gets either a database ready for use or the Error; on failure `db` goes out of scope
// and its destructor closes the connections opened so far.
Result<std::unique_ptr<WorldDatabase>> open_sqlite_database(const std::string& path) {
    auto db = std::make_unique<SqliteDatabase>();
    if (auto st = db->open(path); !st) return st.error();
    return std::unique_ptr<WorldDatabase>(std::move(db));
}

}  // namespace engine::storage

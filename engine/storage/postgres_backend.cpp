/*
 * Keeps a world in PostgreSQL over two connections, so that a load need not wait for a save: loads
 * use reader_ under read_mutex_, batches use writer_ under write_mutex_. Opening creates the
 * tables through the writer first, because the statements prepared afterwards on both connections
 * refer to them. From then on a load or a changed row runs a prepared statement by name, with its
 * values collected in a Params, and results are turned back into records cell by cell. A batch is
 * one transaction and is stored whole or not at all.
 */
#include "engine/storage/postgres_backend.h"

#include <libpq-fe.h>

#include <cmath>
#include <cstdlib>
#include <mutex>

#include "engine/storage/sql_schema.h"

namespace engine::storage {

namespace {

// Frees a result when its owner goes out of scope, so the early error returns need no clean-up of
// their own.
struct PgResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using PgResult = std::unique_ptr<PGresult, PgResultDeleter>;

// Parameters of one statement; every value is sent as text except blobs,
// which go as binary so no escaping is involved.
class Params {
public:
    // Values are matched to the statement by position: the first one added is $1, the next $2.
    // Each call adds one value and one format, which keeps the two lists the same length.
    Params& text(std::string v) {
        values_.push_back(std::move(v));
        formats_.push_back(0);
        return *this;
    }
    Params& num(long long v) { return text(std::to_string(v)); }
    Params& real(double v) {
        char buf[64];
        // 17 significant digits are enough for a double to come back exactly: 0.1 is sent as
        // 0.10000000000000001, which strtod reads as the same number.
        std::snprintf(buf, sizeof buf, "%.17g", v);
        return text(buf);
    }
    Params& blob(const std::string& v) {
        values_.push_back(v);
        formats_.push_back(1);
        return *this;
    }
    int count() const { return static_cast<int>(values_.size()); }
    // Collects the pointers libpq wants. This waits until all values are in, because a growing
    // vector moves its strings and would leave earlier pointers dangling; a value added later
    // needs another finish().
    void finish() {
        ptrs_.clear();
        lengths_.clear();
        for (const auto& v : values_) {
            ptrs_.push_back(v.data());
            // libpq heeds the length of binary values only. Text is read up to its terminating
            // zero, which data() of a std::string provides.
            lengths_.push_back(static_cast<int>(v.size()));
        }
    }
    const char* const* values() const { return ptrs_.data(); }
    const int* lengths() const { return lengths_.data(); }
    const int* formats() const { return formats_.data(); }

private:
    std::vector<std::string> values_;
    std::vector<const char*> ptrs_;
    std::vector<int> lengths_, formats_;
};

// Rounds to the nearest node, halves upwards: 2.5 gives 3, -2.5 gives -2 and -0.6 gives -1.
// Writing the log and searching it both go through here, so they agree on the node a position
// belongs to.
long long node_coord(double v) { return static_cast<long long>(std::floor(v + 0.5)); }

std::string trim_message(const char* msg) {
    // libpq ends its messages with a line break, which would split the error text they are put
    // into. A null message becomes an empty one.
    std::string s = msg ? msg : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

// One connection with its prepared statements.
class Connection {
public:
    ~Connection() {
        // A failed connection attempt also leaves an object that has to be released, so this does
        // not ask whether connecting worked.
        if (conn_) PQfinish(conn_);
    }

    // To be called once per object, since conn_ is simply overwritten.
    Result<void> connect(const std::string& conninfo) {
        conn_ = PQconnectdb(conninfo.c_str());
        if (!conn_ || PQstatus(conn_) != CONNECTION_OK)
            return Error{"cannot connect to PostgreSQL (" + redact_connection_string(conninfo) +
                         "): " + trim_message(conn_ ? PQerrorMessage(conn_) : "out of memory")};
        // Notices (such as "relation already exists, skipping") are not errors.
        PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
        return {};
    }

    Result<void> exec(const std::string& sql) {
        PgResult r(PQexec(conn_, sql.c_str()));
        auto status = PQresultStatus(r.get());
        // Rows count as success too, because create_schema takes its lock with a SELECT. The rows
        // themselves are dropped; a caller that needs them goes through raw().
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            return Error{"PostgreSQL error in \"" + sql + "\": " + trim_message(PQerrorMessage(conn_))};
        return {};
    }

    Result<void> prepare(const char* name, const char* sql) {
        // No parameter types are given, so the server derives them from the columns each $n is
        // used with. The prepared name belongs to this connection alone.
        PgResult r(PQprepare(conn_, name, sql, 0, nullptr));
        if (PQresultStatus(r.get()) != PGRES_COMMAND_OK)
            return Error{std::string("PostgreSQL error preparing \"") + sql +
                         "\": " + trim_message(PQerrorMessage(conn_))};
        return {};
    }

    // Runs a prepared statement; `binary_result` asks for binary columns.
    Result<PgResult> run(const char* name, Params& p, const std::string& what, bool binary_result = false) {
        // Done at the last moment, when the caller has added all its values.
        p.finish();
        // The last argument switches the whole result, not single columns. Binary suits
        // load_block, whose only column is the blob; numbers must arrive as text, since cell_int
        // and cell_double parse digits.
        PgResult r(PQexecPrepared(conn_, name, p.count(), p.values(), p.lengths(), p.formats(), binary_result ? 1 : 0));
        auto status = PQresultStatus(r.get());
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            if (PQstatus(conn_) == CONNECTION_BAD) PQreset(conn_);   // try to be usable for the next call
            return Error{"PostgreSQL error while " + what + ": " + trim_message(PQerrorMessage(conn_))};
        }
        return PgResult(std::move(r));
    }

    PGconn* raw() const { return conn_; }

private:
    PGconn* conn_ = nullptr;
};

// The length is taken from the result rather than from a terminating zero, so blobs containing
// zero bytes stay whole. A NULL column reads as an empty string.
std::string cell(PGresult* r, int row, int col) {
    return std::string(PQgetvalue(r, row, col), static_cast<std::size_t>(PQgetlength(r, row, col)));
}
// An empty cell, and so a NULL, gives 0.
long long cell_int(PGresult* r, int row, int col) { return std::strtoll(PQgetvalue(r, row, col), nullptr, 10); }
double cell_double(PGresult* r, int row, int col) { return std::strtod(PQgetvalue(r, row, col), nullptr); }

class PostgresDatabase final : public WorldDatabase {
public:
    // The first step that fails ends the opening with its error, so a database with too new a
    // schema is refused before the reader connects or a statement is prepared.
    Result<void> open(const std::string& conninfo) {
        if (auto st = writer_.connect(conninfo); !st) return st;
        if (auto st = create_schema(); !st) return st;
        if (auto st = reader_.connect(conninfo); !st) return st;
        return prepare_all();
    }

    std::string backend_name() const override { return "postgresql"; }

    Result<std::optional<std::string>> load_block(BlockPos pos) override {
        // A libpq connection must not be used by two threads at once, and blocks are read from the
        // loader's thread as well as from others. Each load therefore holds this lock until it
        // returns.
        std::lock_guard lock(read_mutex_);
        Params p;
        p.num(pos.x).num(pos.y).num(pos.z);
        auto r = reader_.run("load_block", p, "loading a block", true);
        if (!r) return r.error();
        PGresult* res = r.value().get();
        // A block that was never stored is not an error: the caller gets an empty optional, which
        // BlockLoader reports as absent.
        if (PQntuples(res) == 0) return std::optional<std::string>{};
        return std::optional<std::string>{cell(res, 0, 0)};
    }

    Result<std::vector<BlockPos>> list_blocks() override {
        std::lock_guard lock(read_mutex_);
        Params p;
        auto r = reader_.run("list_blocks", p, "listing blocks");
        if (!r) return r.error();
        // Borrowed from `r`, which keeps the result alive until the function returns; cells are
        // copied out before that.
        PGresult* res = r.value().get();
        std::vector<BlockPos> out;
        for (int i = 0; i < PQntuples(res); ++i)
            out.push_back({static_cast<int>(cell_int(res, i, 0)), static_cast<int>(cell_int(res, i, 1)),
                           static_cast<int>(cell_int(res, i, 2))});
        return out;
    }

    // Puts a player together from three queries: the player's row, the inventory lists with their
    // sizes, and the filled slots. The lists have to come before the items, which are placed into
    // slots that already exist.
    Result<std::optional<PlayerRecord>> load_player(const std::string& name) override {
        std::lock_guard lock(read_mutex_);
        Params p;
        p.text(name);
        auto r = reader_.run("load_player", p, "loading player " + name);
        if (!r) return r.error();
        PGresult* res = r.value().get();
        if (PQntuples(res) == 0) return std::optional<PlayerRecord>{};
        PlayerRecord rec;
        rec.name = name;
        // The column numbers here and below follow the SELECT of "load_player" in prepare_all, so
        // a column added there in the middle shifts them.
        rec.pos = {cell_double(res, 0, 0), cell_double(res, 0, 1), cell_double(res, 0, 2)};
        rec.pitch = cell_double(res, 0, 3);
        rec.yaw = cell_double(res, 0, 4);
        rec.hp = static_cast<int>(cell_int(res, 0, 5));
        rec.breath = static_cast<int>(cell_int(res, 0, 6));
        rec.wield_index = static_cast<int>(cell_int(res, 0, 7));

        Params lp;
        lp.text(name);
        auto lists = reader_.run("load_lists", lp, "loading inventory of " + name);
        if (!lists) return lists.error();
        for (int i = 0; i < PQntuples(lists.value().get()); ++i) {
            StoredInventoryList& list = rec.inventory[cell(lists.value().get(), i, 0)];
            list.width = static_cast<int>(cell_int(lists.value().get(), i, 1));
            // Creates every slot empty, since only filled ones have a row of their own. A list of
            // size 32 with items in slots 0 and 5 gets 32 strings, two of them filled below. A
            // negative size counts as 0.
            list.items.assign(static_cast<std::size_t>(std::max(0LL, cell_int(lists.value().get(), i, 2))), "");
        }
        Params ip;
        ip.text(name);
        auto items = reader_.run("load_items", ip, "loading inventory of " + name);
        if (!items) return items.error();
        for (int i = 0; i < PQntuples(items.value().get()); ++i) {
            // Uses find() and not [], so that an item row whose list has no row does not create
            // one. Such items, and slots beyond the list's size, are passed over.
            auto it = rec.inventory.find(cell(items.value().get(), i, 0));
            long long slot = cell_int(items.value().get(), i, 1);
            if (it != rec.inventory.end() && slot >= 0 && static_cast<std::size_t>(slot) < it->second.items.size())
                it->second.items[static_cast<std::size_t>(slot)] = cell(items.value().get(), i, 2);
        }
        return std::optional<PlayerRecord>{std::move(rec)};
    }

    Result<std::vector<std::string>> list_players() override {
        std::lock_guard lock(read_mutex_);
        Params p;
        auto r = reader_.run("list_players", p, "listing players");
        if (!r) return r.error();
        std::vector<std::string> out;
        for (int i = 0; i < PQntuples(r.value().get()); ++i) out.push_back(cell(r.value().get(), i, 0));
        return out;
    }

    Result<std::map<std::string, std::string>> load_kv() override {
        std::lock_guard lock(read_mutex_);
        Params p;
        auto r = reader_.run("load_kv", p, "loading key-value storage");
        if (!r) return r.error();
        std::map<std::string, std::string> out;
        for (int i = 0; i < PQntuples(r.value().get()); ++i)
            out[cell(r.value().get(), i, 0)] = cell(r.value().get(), i, 1);
        return out;
    }

    Result<std::map<std::string, double>> load_stats() override {
        std::lock_guard lock(read_mutex_);
        Params p;
        auto r = reader_.run("load_stats", p, "loading statistics");
        if (!r) return r.error();
        std::map<std::string, double> out;
        for (int i = 0; i < PQntuples(r.value().get()); ++i)
            out[cell(r.value().get(), i, 0)] = cell_double(r.value().get(), i, 1);
        return out;
    }

    Result<std::vector<RollbackAction>> rollback_near(Pos pos, int range, std::int64_t since,
                                                      int limit) override {
        std::lock_guard lock(read_mutex_);
        // The search area is a box around the rounded position with its borders included: x 10.4
        // with range 3 covers nodes 7 to 13. A negative range matches nothing.
        long long x = node_coord(pos.x), y = node_coord(pos.y), z = node_coord(pos.z);
        Params p;
        // The order is x, z, y, as near_sql numbers its parameters. Swapping two pairs would still
        // run, but search another box.
        p.num(x - range).num(x + range).num(z - range).num(z + range).num(y - range).num(y + range).num(since).num(limit);
        auto r = reader_.run("rollback_near", p, "reading the rollback log");
        if (!r) return r.error();
        return read_actions(r.value().get());
    }

    Result<std::vector<RollbackAction>> rollback_by_actor(const std::string& actor,
                                                          std::int64_t since) override {
        std::lock_guard lock(read_mutex_);
        Params p;
        // The name must match exactly, and unlike rollback_near there is no limit on the number of
        // rows.
        p.text(actor).num(since);
        auto r = reader_.run("rollback_actor", p, "reading the rollback log");
        if (!r) return r.error();
        return read_actions(r.value().get());
    }

    Result<void> write(const WriteBatch& b) override {
        std::lock_guard lock(write_mutex_);
        // An empty batch costs no round trip to the server.
        if (b.empty()) return {};
        if (auto st = writer_.exec("BEGIN"); !st) return st;
        // The transaction must be ended on both paths; left open, it would swallow the next
        // batch's BEGIN and hold its locks.
        Result<void> st = write_in_transaction(b);
        if (!st) {
            (void)writer_.exec("ROLLBACK");   // the first failure is the one to report
            return st;
        }
        return writer_.exec("COMMIT");
    }

private:
    // Expects the columns in the order of `columns` in prepare_all, from 0 for the time to 10 for
    // the new param2. Both rollback queries share that list, so a change there has to be followed
    // here.
    static std::vector<RollbackAction> read_actions(PGresult* r) {
        std::vector<RollbackAction> out;
        for (int i = 0; i < PQntuples(r); ++i) {
            RollbackAction a;
            a.time = cell_int(r, i, 0);
            a.actor = cell(r, i, 1);
            // The log holds whole node coordinates, so a position comes back rounded, not as it
            // was handed in.
            a.pos = {double(cell_int(r, i, 2)), double(cell_int(r, i, 3)), double(cell_int(r, i, 4))};
            a.oldnode = {cell(r, i, 5), static_cast<std::uint8_t>(cell_int(r, i, 6)),
                         static_cast<std::uint8_t>(cell_int(r, i, 7))};
            a.newnode = {cell(r, i, 8), static_cast<std::uint8_t>(cell_int(r, i, 9)),
                         static_cast<std::uint8_t>(cell_int(r, i, 10))};
            out.push_back(std::move(a));
        }
        return out;
    }

    // Creates what is missing, checks the schema version and finds the next rollback number, all
    // in one transaction, so a failure halfway leaves no half-made schema behind.
    Result<void> create_schema() {
        if (auto st = writer_.exec("BEGIN"); !st) return st;
        // Two servers creating the tables of one fresh database at once would
        // race on CREATE TABLE; a transaction-scoped advisory lock orders them.
        if (auto st = writer_.exec("SELECT pg_advisory_xact_lock(7401)"); !st) return fail_schema(st);
        // These statements run at every opening, so they have to accept tables that already exist.
        for (const char* sql : kSchemaStatements) {
            std::string s = sql;
            // The schema text is shared and names the blob type by a placeholder, 6 characters
            // long, which becomes PostgreSQL's BYTEA. Only the first one in a statement is
            // replaced.
            if (auto at = s.find("{BLOB}"); at != std::string::npos) s.replace(at, 6, "BYTEA");
            if (auto st = writer_.exec(s); !st) return fail_schema(st);
        }
        // Goes around exec() because the row is needed.
        PgResult r(PQexec(writer_.raw(), "SELECT value FROM world_meta WHERE key = 'schema_version'"));
        if (PQresultStatus(r.get()) != PGRES_TUPLES_OK)
            return fail_schema(Error{"PostgreSQL error reading the schema version: " +
                                     trim_message(PQerrorMessage(writer_.raw()))});
        // A database without a version row is new and gets the current number. An equal or lower
        // stored number is accepted and left as it is; a higher one stops the opening.
        if (PQntuples(r.get()) > 0) {
            int version = std::atoi(PQgetvalue(r.get(), 0, 0));
            if (version > kSchemaVersion)
                return fail_schema(Error{"the world database has schema version " + std::to_string(version) +
                                         ", newer than this server's " + std::to_string(kSchemaVersion)});
        } else if (auto st = writer_.exec("INSERT INTO world_meta (key, value) VALUES ('schema_version', '" +
                                          std::to_string(kSchemaVersion) + "')");
                   !st) {
            return fail_schema(st);
        }
        PgResult seq(PQexec(writer_.raw(), "SELECT COALESCE(MAX(seq), 0) FROM rollback"));
        if (PQresultStatus(seq.get()) != PGRES_TUPLES_OK)
            return fail_schema(Error{"PostgreSQL error reading the rollback log: " +
                                     trim_message(PQerrorMessage(writer_.raw()))});
        // Continues after the highest number stored: 41 in the table makes the next one 42.
        // COALESCE turns the NULL of an empty log into 0, so numbering starts at 1.
        next_seq_ = std::strtoll(PQgetvalue(seq.get(), 0, 0), nullptr, 10) + 1;
        // Committing also releases the advisory lock, which lets a waiting server go on and find
        // the tables made.
        return writer_.exec("COMMIT");
    }

    // The error is built before this is called, which matters because ROLLBACK replaces the
    // message kept by the connection.
    Result<void> fail_schema(Result<void> st) {
        (void)writer_.exec("ROLLBACK");   // the first failure is the one to report
        return st;
    }

    Result<void> prepare_all() {
        // One list for both rollback queries, in the order read_actions counts on.
        const std::string columns =
            "time, actor, x, y, z, old_name, old_param1, old_param2, new_name, new_param1, new_param2";
        // Newest first; `seq` settles the order of actions that share the same time, so the later
        // of two changes to a node comes first.
        const std::string near_sql = "SELECT " + columns +
                                     " FROM rollback WHERE x BETWEEN $1 AND $2 AND z BETWEEN $3 AND $4"
                                     " AND y BETWEEN $5 AND $6 AND time >= $7 ORDER BY time DESC, seq DESC LIMIT $8";
        const std::string actor_sql =
            "SELECT " + columns + " FROM rollback WHERE actor = $1 AND time >= $2 ORDER BY time DESC, seq DESC";
        // The SQL is held as a string because two of the statements are put together at run time;
        // it lives until the loop below has prepared them all.
        struct Prep {
            Connection& c;
            const char* name;
            std::string sql;
        };
        // The numbering of $1, $2 and so on is a contract with the functions that fill the Params,
        // and each name must be run on the connection it is listed with.
        Prep preps[] = {
            {reader_, "load_block", "SELECT data FROM blocks WHERE x = $1 AND y = $2 AND z = $3"},
            {reader_, "list_blocks", "SELECT x, y, z FROM blocks"},
            {reader_, "load_player",
             "SELECT pos_x, pos_y, pos_z, pitch, yaw, hp, breath, wield_index FROM players WHERE name = $1"},
            {reader_, "load_lists", "SELECT list, width, size FROM player_inventories WHERE player = $1"},
            {reader_, "load_items", "SELECT list, slot, item FROM player_inventory_items WHERE player = $1"},
            {reader_, "list_players", "SELECT name FROM players ORDER BY name"},
            {reader_, "load_kv", "SELECT key, value FROM kv"},
            {reader_, "load_stats", "SELECT key, value FROM stats"},
            {reader_, "rollback_near", near_sql},
            {reader_, "rollback_actor", actor_sql},
            {writer_, "put_block",
             "INSERT INTO blocks (x, y, z, data) VALUES ($1, $2, $3, $4)"
             " ON CONFLICT (x, y, z) DO UPDATE SET data = EXCLUDED.data"},
            {writer_, "delete_block", "DELETE FROM blocks WHERE x = $1 AND y = $2 AND z = $3"},
            {writer_, "put_player",
             "INSERT INTO players (name, pos_x, pos_y, pos_z, pitch, yaw, hp, breath, wield_index)"
             " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9) ON CONFLICT (name) DO UPDATE SET"
             " pos_x = EXCLUDED.pos_x, pos_y = EXCLUDED.pos_y, pos_z = EXCLUDED.pos_z, pitch = EXCLUDED.pitch,"
             " yaw = EXCLUDED.yaw, hp = EXCLUDED.hp, breath = EXCLUDED.breath, wield_index = EXCLUDED.wield_index"},
            {writer_, "delete_player", "DELETE FROM players WHERE name = $1"},
            {writer_, "delete_lists", "DELETE FROM player_inventories WHERE player = $1"},
            {writer_, "delete_items", "DELETE FROM player_inventory_items WHERE player = $1"},
            {writer_, "put_list", "INSERT INTO player_inventories (player, list, width, size) VALUES ($1, $2, $3, $4)"},
            {writer_, "put_item",
             "INSERT INTO player_inventory_items (player, list, slot, item) VALUES ($1, $2, $3, $4)"},
            {writer_, "put_kv",
             "INSERT INTO kv (key, value) VALUES ($1, $2) ON CONFLICT (key) DO UPDATE SET value = EXCLUDED.value"},
            {writer_, "delete_kv", "DELETE FROM kv WHERE key = $1"},
            {writer_, "put_stat",
             "INSERT INTO stats (key, value) VALUES ($1, $2) ON CONFLICT (key) DO UPDATE SET value = EXCLUDED.value"},
            {writer_, "put_rollback",
             "INSERT INTO rollback (time, seq, actor, x, y, z, old_name, old_param1, old_param2, new_name,"
             " new_param1, new_param2) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12)"},
        };
        // Preparing everything at opening makes a missing table or column show up here, not in the
        // middle of a game.
        for (auto& p : preps)
            if (auto st = p.c.prepare(p.name, p.sql.c_str()); !st) return st;
        return {};
    }

    // For statements whose rows do not matter. Deleting something that is not there also succeeds.
    Result<void> run(const char* name, Params& p, const char* what) {
        auto r = writer_.run(name, p, what);
        if (!r) return r.error();
        return {};
    }

    Result<void> write_in_transaction(const WriteBatch& b) {
        // Deletions go before the inserts, so a position found in both lists ends up stored. The
        // same holds for players further down.
        for (const auto& pos : b.deleted_blocks) {
            Params p;
            p.num(pos.x).num(pos.y).num(pos.z);
            if (auto st = run("delete_block", p, "deleting a block"); !st) return st;
        }
        for (const auto& [pos, blob] : b.blocks) {
            Params p;
            p.num(pos.x).num(pos.y).num(pos.z).blob(blob);
            if (auto st = run("put_block", p, "saving a block"); !st) return st;
        }
        for (const auto& name : b.removed_players) {
            // A player is spread over three tables, and each is cleared by name.
            for (const char* stmt : {"delete_player", "delete_lists", "delete_items"}) {
                Params p;
                p.text(name);
                if (auto st = run(stmt, p, "removing a player"); !st) return st;
            }
        }
        for (const auto& rec : b.players) {
            // The old inventory is removed first, so lists and items the player no longer has
            // disappear. It also clears the way for put_list and put_item, which are plain inserts
            // without a conflict clause.
            for (const char* stmt : {"delete_lists", "delete_items"}) {
                Params p;
                p.text(rec.name);
                if (auto st = run(stmt, p, "saving a player"); !st) return st;
            }
            Params p;
            p.text(rec.name).real(rec.pos.x).real(rec.pos.y).real(rec.pos.z).real(rec.pitch).real(rec.yaw);
            // Continues the same Params with $7 to $9, after the name and five real numbers.
            p.num(rec.hp).num(rec.breath).num(rec.wield_index);
            if (auto st = run("put_player", p, "saving a player"); !st) return st;
            for (const auto& [list, inv] : rec.inventory) {
                Params lp;
                // The size is stored with the list, because the item rows alone do not show how
                // many empty slots it has.
                lp.text(rec.name).text(list).num(inv.width).num(static_cast<long long>(inv.items.size()));
                if (auto st = run("put_list", lp, "saving a player's inventory"); !st) return st;
                for (std::size_t slot = 0; slot < inv.items.size(); ++slot) {
                    // Empty slots get no row; load_player fills them in from the size. Of 32 slots
                    // with two in use, two rows are written.
                    if (inv.items[slot].empty()) continue;
                    Params ip;
                    ip.text(rec.name).text(list).num(static_cast<long long>(slot)).text(inv.items[slot]);
                    if (auto st = run("put_item", ip, "saving a player's inventory"); !st) return st;
                }
            }
        }
        for (const auto& [key, value] : b.kv) {
            Params p;
            p.text(key);
            // A key without a value is to be deleted. The number of values has to match the
            // statement, and delete_kv takes only the key, so nothing is added for it.
            if (value) p.text(*value);
            if (auto st = run(value ? "put_kv" : "delete_kv", p, "writing key-value storage"); !st) return st;
        }
        for (const auto& [key, value] : b.stats) {
            Params p;
            // The value replaces the stored one and is not added to it, so a batch carries totals,
            // not increases.
            p.text(key).real(value);
            if (auto st = run("put_stat", p, "writing statistics"); !st) return st;
        }
        for (const auto& a : b.rollback) {
            Params p;
            // Numbers used by a batch that is rolled back are not given out again. The gap does
            // not matter to the queries, which only sort by them.
            p.num(a.time).num(next_seq_++).text(a.actor);
            p.num(node_coord(a.pos.x)).num(node_coord(a.pos.y)).num(node_coord(a.pos.z));
            p.text(a.oldnode.name).num(a.oldnode.param1).num(a.oldnode.param2);
            p.text(a.newnode.name).num(a.newnode.param1).num(a.newnode.param2);
            if (auto st = run("put_rollback", p, "writing the rollback log"); !st) return st;
        }
        return {};
    }

    // Each connection goes with the mutex of the same role. create_schema and prepare_all use them
    // without locking, as they run before the object is handed to anyone.
    Connection writer_, reader_;
    std::mutex write_mutex_, read_mutex_;
    // The next free rollback number, set while opening and afterwards changed only under
    // write_mutex_.
    long long next_seq_ = 1;
};

}  // namespace

Result<std::unique_ptr<WorldDatabase>> open_postgres_database(const std::string& conninfo) {
    auto db = std::make_unique<PostgresDatabase>();
    // On failure the half-opened database is destroyed here, which closes its connections; the
    // caller gets the error alone.
    if (auto st = db->open(conninfo); !st) return st.error();
    return std::unique_ptr<WorldDatabase>(std::move(db));
}

// Runs one piece of SQL on a connection of its own, closed on return. It neither creates the
// world's tables nor checks their version, and rows the SQL returns are dropped.
Result<void> postgres_execute(const std::string& conninfo, const std::string& sql) {
    Connection c;
    if (auto st = c.connect(conninfo); !st) return st;
    return c.exec(sql);
}

}  // namespace engine::storage

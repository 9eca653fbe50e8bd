#pragma once
// The tables every back end keeps. The statements are plain SQL that SQLite
// and PostgreSQL both accept, apart from the blob type, which each back end
// substitutes for "{BLOB}".

namespace engine::storage {

// Raised when the layout of the tables changes; a database whose version is
// newer than this was written by a newer server and is not opened.
constexpr int kSchemaVersion = 1;

inline constexpr const char* kSchemaStatements[] = {
    "CREATE TABLE IF NOT EXISTS world_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS blocks (x INTEGER NOT NULL, y INTEGER NOT NULL, z INTEGER NOT NULL,"
    " data {BLOB} NOT NULL, PRIMARY KEY (x, y, z))",
    "CREATE TABLE IF NOT EXISTS players (name TEXT PRIMARY KEY, pos_x DOUBLE PRECISION NOT NULL,"
    " pos_y DOUBLE PRECISION NOT NULL, pos_z DOUBLE PRECISION NOT NULL, pitch DOUBLE PRECISION NOT NULL,"
    " yaw DOUBLE PRECISION NOT NULL, hp INTEGER NOT NULL, breath INTEGER NOT NULL,"
    " wield_index INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS player_inventories (player TEXT NOT NULL, list TEXT NOT NULL,"
    " width INTEGER NOT NULL, size INTEGER NOT NULL, PRIMARY KEY (player, list))",
    "CREATE TABLE IF NOT EXISTS player_inventory_items (player TEXT NOT NULL, list TEXT NOT NULL,"
    " slot INTEGER NOT NULL, item TEXT NOT NULL, PRIMARY KEY (player, list, slot))",
    "CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS stats (key TEXT PRIMARY KEY, value DOUBLE PRECISION NOT NULL)",
    "CREATE TABLE IF NOT EXISTS rollback (time BIGINT NOT NULL, seq BIGINT NOT NULL, actor TEXT NOT NULL,"
    " x INTEGER NOT NULL, y INTEGER NOT NULL, z INTEGER NOT NULL,"
    " old_name TEXT NOT NULL, old_param1 INTEGER NOT NULL, old_param2 INTEGER NOT NULL,"
    " new_name TEXT NOT NULL, new_param1 INTEGER NOT NULL, new_param2 INTEGER NOT NULL)",
    "CREATE INDEX IF NOT EXISTS rollback_by_pos ON rollback (x, z, y, time)",
    "CREATE INDEX IF NOT EXISTS rollback_by_actor ON rollback (actor, time)",
};

}  // namespace engine::storage

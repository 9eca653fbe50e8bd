#pragma once
// The engine: one server run. It owns the settings store, the log, the item
// registry, the map, the objects and players, the crafting registry and the
// core table, and it is the Host through which the game reaches all of them.
//
//     engine::Engine e({.world_dir = "worlds/w", .packages = tolvane_game_packages()});
//     if (auto s = e.start(); !s.ok()) { ...s.error().message... }
//     e.step(0.05);           // one server step, at whatever pace the caller keeps
//     e.shutdown();
//
// Everything here runs on the game thread. The server program keeps the real
// time and hands console lines in between steps.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/chat_history.h"
#include "engine/chat_receiver.h"
#include "engine/cpu_clock.h"
#include "engine/craft/craft_registry.h"
#include "engine/item_registry.h"
#include "engine/log.h"
#include "engine/map/liquids.h"
#include "engine/map/map.h"
#include "engine/mapgen/chunk_workers.h"
#include "engine/mapgen/mapgen.h"
#include "engine/mapgen/mapgen_registry.h"
#include "engine/objects/host_object_environment.h"
#include "engine/objects/object_manager.h"
#include "engine/services/ban_list.h"
#include "engine/services/password_hash.h"
#include "engine/player_condition.h"
#include "engine/settings.h"
#include "platform/game.h"
#include "platform/host.h"
#include "platform/result.h"

namespace engine {

namespace storage {
class WorldStore;
struct BlockData;
}

class ContentServices;   // engine/engine_content.h
struct EngineStorage;    // engine/engine_storage.h
class RollbackRecorder;  // engine/services/rollback.h

struct EngineOptions {
    std::filesystem::path world_dir;                 // created when missing
    std::optional<std::filesystem::path> config_file;  // default: world_dir / "tolvane.conf"
    bool singleplayer = false;
    // The server has a console: when the setting "name" is absent, the
    // administrator of this run is "console_name" (not written back).
    bool console = false;
    std::string game = "tolvane_game";
    // Makes the game the engine runs, given the engine's services and its raw
    // item registry (the server passes tolvane::make_core_game).
    std::function<std::unique_ptr<tolvane::Game>(tolvane::Host&, tolvane::RawItemRegistry&)> make_game;
    std::vector<tolvane::PackageInfo> packages;      // every package of the game
    // Packages to load. Absent: the world's "world.conf" decides (written on
    // the first start with every package enabled). Given: world.conf is left alone.
    std::optional<std::vector<std::string>> enabled_packages;
    // Settings that win over the file and are never written back.
    std::vector<std::pair<std::string, std::string>> settings;
    // Packages' directories: game_dir/mods/<name>. Empty: "games/tolvane_game"
    // below the working directory when it is there, otherwise the one in the
    // source tree this engine was built from (tests and benchmarks run in the
    // build directory).
    std::filesystem::path game_dir;
    bool log_to_stderr = true;
    bool capture_log = false;                        // keep log lines in memory (tests)
    std::optional<std::uint64_t> random_seed;        // fixed seed for random numbers (tests)
};

// What the engine keeps of a connected player besides its object (the object
// manager's player list is the one list of players, in joining order).
struct PlayerSession {
    std::string address;                           // where the player connected from
    bool console = false;                          // the administrator at the server's console
    ChatHistory chat;                              // received chat lines, oldest first (the last 1,000)
    std::vector<std::pair<std::string, std::string>> forms;   // shown forms: (form name, form)
    ChatReceiver* receiver = nullptr;              // the network's client of the player, if any
};

class Engine final : public tolvane::Host {
public:
    explicit Engine(EngineOptions options);
    ~Engine() override;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Reads the settings and world files, runs the core's start-up sequence and
    // loads the packages in dependency order. Any fault is fatal: the answer
    // names the file and line, the packages, or the item.
    tolvane::Result<void> start();
    // One server step of `dtime` seconds: server-step hooks (timers first),
    // then the objects. A fault inside is logged; the step goes on.
    void step(double dtime);
    // Players leave, shutdown hooks run, changed settings are written back.
    void shutdown();
    bool started() const { return started_; }

    // --- players and chat (what the network and the console call) ---
    struct JoinResult {
        tolvane::ObjectRef player;   // null when refused
        std::string refusal;         // why, when refused
    };
    JoinResult connect_player(const std::string& name, const std::string& address = "127.0.0.1",
                              bool console = false);
    void disconnect_player(const std::string& name, bool timed_out = false);
    // A chat line typed by a connected player: chat hooks first (commands),
    // otherwise "<name> message" to everyone.
    void handle_chat_message(const std::string& name, const std::string& message);
    const PlayerSession* session(const std::string& name) const;
    // Hands a connected player's chat lines to `receiver` as well (null:
    // no more); it must outlive the player's session or be taken back
    // first. False for no such player.
    bool set_chat_receiver(const std::string& name, ChatReceiver* receiver);

    // What a client's actions do, as the network hands them in: the wielded
    // item's on_place (aiming at a node or an object) or on_secondary_use
    // (aiming at nothing); its on_use, else punching the node aimed at; and
    // the aimed node's on_dig. Each falls back to the core's operation when
    // the definition has none, and an item stack answer replaces the
    // wielded item. A fault is logged; nothing is thrown.
    void player_place(const std::string& name, const tolvane::PointedThing& pointed);
    void player_use(const std::string& name, const tolvane::PointedThing& pointed);
    void player_dig(const std::string& name, tolvane::Pos pos);
    // Drops `count` of the wielded items through on_drop or the core's item_drop.
    void player_drop(const std::string& name, int count);
    // Called for every chat line delivered: (player name, message).
    void set_chat_sink(std::function<void(const std::string&, const std::string&)> sink) {
        chat_sink_ = std::move(sink);
    }
    // Called for every form shown: (player name, form name, form).
    void set_form_sink(std::function<void(const std::string&, const std::string&, const std::string&)> sink) {
        form_sink_ = std::move(sink);
    }
    // Called when a player is kicked or banned, before the player leaves:
    // (player name, reason shown to the player). The network closes the
    // connection there.
    void set_kick_sink(std::function<void(const std::string&, const std::string&)> sink) {
        kick_sink_ = std::move(sink);
    }
    // Where Host::print goes (standard output unless replaced).
    void set_print_sink(std::function<void(const std::string&)> sink) { print_sink_ = std::move(sink); }

    bool shutdown_requested() const { return shutdown_requested_; }
    const std::string& shutdown_message() const { return shutdown_message_; }
    // The step length from "dedicated_server_step", in seconds.
    double step_length() const;
    double game_time() const { return game_time_; }
    double uptime() const { return uptime_; }   // seconds of steps since this server started
    // Wall seconds the slowest of the last 200 steps took (0 before the first).
    double max_step_seconds() const;
    // The administrator's name: the setting "name", or nothing.
    std::optional<std::string> admin_name() const;

    // --- parts, for the server, storage, the network and tests ---
    tolvane::Game& game() { return *game_; }
    // The profiler's timer while it measures, else null.
    tolvane::CallTimer* call_timer() const { return *game_->call_timer_slot(); }
    Settings& settings() { return settings_; }
    const Settings& settings() const { return settings_; }
    Log& logger() { return log_; }
    Map& map() { return map_; }
    PasswordCost password_cost() const { return password_cost_; }
    ItemRegistry& items() { return items_; }
    engine::objects::ObjectManager& objects() { return *objects_; }
    CraftRegistry& crafts() { return crafts_; }
    // The block-modifier runner, sounds, detached inventories, open node forms.
    ContentServices& content() { return *content_; }
    const std::vector<const tolvane::PackageInfo*>& loaded_packages() const { return load_order_; }

    // --- world storage (engine_storage.cpp) ---
    // Hands every change (blocks, players, key-value storage, statistics,
    // rollback log) to the database and waits for it; false when it failed.
    bool save_world();
    // Why the world could not be saved whole when the engine shut down (a
    // full disk, a lost database); nothing when it was.
    const std::optional<std::string>& shutdown_save_error() const { return shutdown_save_error_; }
    // Saves and unloads the blocks no player is near and nothing used for
    // "server_unload_unused_data_timeout" seconds; every block when `all`.
    std::size_t unload_unused_blocks(bool all = false);
    // Counts one event of `stat` for `player` and for the whole server.
    void count_stat(const std::string& player, const std::string& stat, double amount = 1);
    RollbackRecorder& rollback();
    // The open world store; null before start and after shutdown.
    storage::WorldStore* world_store();
    // A block for a client's view: the loaded one, or null with `pending`
    // set while a stored block is read on the loader thread (it joins the map
    // at the start of a later step, as a changed block). A block the database
    // does not have is generated now, as emerge_block does.
    MapBlock* block_for_client(BlockPos bp, bool* pending = nullptr);

    // Node names and content ids in one place, for map code.
    MapNode to_map_node(const tolvane::Node& n);
    tolvane::Node to_node(MapNode n) const;

    // ---------------------------------------------------------------- Host
    tolvane::Translator get_translator(const std::string& textdomain) const override;
    std::optional<std::string> setting_get(const std::string& name) const override;
    bool setting_get_bool(const std::string& name, bool fallback = false) const override;
    tolvane::Result<void> setting_set(const std::string& name, const std::string& value) override;

    void log(tolvane::LogLevel level, const std::string& line) override;
    void print(const std::string& line) override;

    double clock_ms() const override;
    std::int64_t time_now() const override;
    std::uint64_t clock_us() const override;
    double random_unit() override;
    int random_int(int lo, int hi) override;

    tolvane::Node get_node(tolvane::NodePos p) const override;
    std::optional<tolvane::Node> get_node_or_nil(tolvane::NodePos p) const override;
    std::optional<const tolvane::ItemDef*> get_node_def_or_nil(tolvane::NodePos p) const override;
    bool set_node(tolvane::NodePos p, const tolvane::Node& n) override;
    bool remove_node(tolvane::NodePos p) override;
    bool swap_node(tolvane::NodePos p, const tolvane::Node& n) override;
    tolvane::NodeMeta* get_meta(tolvane::NodePos p) override;
    int get_node_level(tolvane::NodePos p) const override;
    int get_node_max_level(tolvane::NodePos p) const override;
    void set_node_level(tolvane::NodePos p, int level) override;
    int add_node_level(tolvane::NodePos p, int amount) override;
    std::optional<tolvane::Pos> find_node_near(tolvane::NodePos p, int radius,
                                               const std::vector<std::string>& names) const override;
    std::vector<tolvane::Pos> find_nodes_in_area(tolvane::NodePos minp, tolvane::NodePos maxp,
                                                 const std::vector<std::string>& names) const override;
    int get_node_light(tolvane::NodePos p, std::optional<double> time_of_day = std::nullopt) const override;
    std::optional<tolvane::Node> peek_node(tolvane::NodePos p) const override;
    std::optional<int> peek_node_light(tolvane::NodePos p,
                                       std::optional<double> time_of_day = std::nullopt) const override;
    std::optional<tolvane::Pos> peek_node_near(tolvane::NodePos p, int radius,
                                               const std::vector<std::string>& names) const override;
    std::optional<tolvane::RawNode> get_raw_node(tolvane::NodePos p) const override;
    std::optional<tolvane::ContentId> get_node_content(tolvane::NodePos p) const override;
    tolvane::NodeArea read_area(tolvane::NodePos minp, tolvane::NodePos maxp) const override;
    std::optional<tolvane::ContentId> content_id(const std::string& name) const override { return items_.find_id(name); }
    const std::string& content_name(tolvane::ContentId id) const override { return items_.name_of(id); }
    const tolvane::ItemDef* content_def(tolvane::ContentId id) const override { return items_.node_def(id); }

    const tolvane::ItemDefs& item_defs() const override { return items_; }
    tolvane::DigParams get_dig_params(const tolvane::Groups& groups,
                                      const tolvane::ToolCapabilities& caps) const override;
    tolvane::ToolCapabilities get_tool_capabilities(const tolvane::ItemStack& stack) const override;
    void register_craft(const tolvane::CraftDef& recipe) override;
    tolvane::CraftResult get_craft_result(const std::string& method, int width,
                                          const std::vector<tolvane::ItemStack>& items) const override;
    std::optional<tolvane::CraftDef> get_craft_recipe(const std::string& output) const override;
    std::vector<tolvane::CraftDef> get_all_craft_recipes(const std::string& output) const override;

    tolvane::ObjectRef add_entity(tolvane::Pos p, const std::string& kind,
                                  const std::string& staticdata = {}) override;
    tolvane::ObjectRef add_item(tolvane::Pos p, const tolvane::ItemStack& stack) override;
    std::vector<tolvane::ObjectRef> get_objects_inside_radius(tolvane::Pos p, double radius) const override;
    void for_each_object_inside_radius(tolvane::Pos p, double radius, tolvane::ObjectVisitor visit) override;
    tolvane::ObjectRef get_player_by_name(const std::string& name) const override;
    std::vector<tolvane::ObjectRef> get_players() const override;
    bool is_player_connected(const std::string& name) const override;
    tolvane::PrivSet get_player_privs(const std::string& name) const override;

    void chat_send_player(const std::string& name, const std::string& message) override;
    void chat_send_all(const std::string& message) override;
    void show_formspec(const std::string& player, const std::string& formname, const std::string& form) override;
    int sound_play(const tolvane::SimpleSound& sound, const tolvane::SoundParams& params) override;
    void sound_stop(int handle) override;
    void sound_fade(int handle, double step, double gain) override;
    void sound_move(int handle, tolvane::Pos pos) override;
    bool sound_playing(int handle) const override;
    using tolvane::InventoryService::create_detached_inventory;
    tolvane::Inventory* create_detached_inventory(const std::string& name, tolvane::DetachedInventoryCallbacks callbacks,
                                                  const std::string& player) override;
    tolvane::Inventory* get_detached_inventory(const std::string& name) override;
    bool forceload_block(tolvane::NodePos p) override;
    void forceload_free_block(tolvane::NodePos p) override;

    bool is_singleplayer() const override { return options_.singleplayer; }
    std::string world_path() const override { return options_.world_dir.string(); }
    std::vector<std::string> get_modnames() const override;
    std::optional<std::string> get_modpath(const std::string& package) const override;
    const tolvane::PackageInfo* get_package(const std::string& name) const override;
    std::string get_current_modname() const override { return current_package_; }
    void request_shutdown(const std::string& message = {}) override;

    std::optional<std::string> get_password_hash(const std::string& name, const std::string& plain) override;
    bool check_password(const std::string& name, const std::string& plain, const std::string& stored_hash) override;
    std::string get_server_status() const override;
    std::string get_ban_list() const override;
    bool ban_player(const std::string& name) override;
    std::string get_ban_description(const std::string& name_or_address) const override;
    bool unban_player_or_ip(const std::string& name_or_address) override;
    bool kick_player(const std::string& name, const std::optional<std::string>& reason) override;

    double get_timeofday() const override { return time_of_day_; }
    void set_timeofday(double fraction) override;
    // Moves the time of day on by `dtime` seconds of server time, at the pace of
    // the setting "time_speed" (game days per real day; 72 gives 20-minute days).
    void advance_time_of_day(double dtime);
    bool clear_objects() override;

    double stat_get(const std::string& key) const override;
    void stat_add(const std::string& player, const std::string& stat, double amount = 1) override {
        count_stat(player, stat, amount);
    }
    std::string colorize(const std::string& rgb, const std::string& text) const override;
    void auth_changed(const std::optional<std::string>& name) override;
    std::vector<std::string> stored_player_names() override;

    std::optional<std::string> register_biome(const tolvane::Value& def) override;
    std::optional<std::string> register_ore(const tolvane::Value& def) override;
    std::optional<std::string> register_decoration(const tolvane::Value& def) override;
    void clear_registered_biomes() override;
    void clear_registered_ores() override;
    void clear_registered_decorations() override;
    tolvane::Value get_mapgen_params() const override;
    const MapgenRegistry& mapgen_registry() const { return mapgen_registry_; }
    LiquidFlow& liquids() { return liquids_; }
    // Chunks the workers are still building (0 without workers).
    std::size_t chunks_pending() const { return chunk_workers_ ? chunk_workers_->pending() : 0; }
    int chunk_worker_count() const { return chunk_workers_ ? chunk_workers_->threads() : 0; }
    const Mapgen* mapgen() const { return mapgen_.get(); }
    // The content the generator places, compiled from the registrations.
    std::shared_ptr<const MapgenContent> mapgen_content_ptr();
    std::uint64_t map_seed() const { return map_seed_; }
    std::optional<std::string> storage_get(const std::string& key) const override;
    bool storage_put(const std::string& key, const std::string& value) override;
    bool storage_remove(const std::string& key) override;
    std::optional<std::vector<tolvane::RollbackAction>> rollback_get_node_actions(tolvane::Pos pos, int range,
                                                                                  double seconds,
                                                                                  int limit) const override;
    tolvane::RollbackRevert rollback_revert_actions_by(const std::string& actor, double seconds) override;
    bool delete_area(tolvane::NodePos a, tolvane::NodePos b) override;

private:
    tolvane::Result<void> load_settings();
    tolvane::Result<void> choose_packages(std::vector<std::string>& enabled);
    tolvane::Result<void> load_packages(const std::vector<std::string>& enabled);
    std::unique_ptr<MapBlock> produce_block(BlockPos bp);
    // Lights a block generated on its own among the loaded ones around it.
    void light_new_block(MapBlock& block);
    // Map generation (engine_mapgen.cpp): the generator from the settings,
    // the content it places (read again when the registrations change) and
    // the chunk around a block, with the game's hook run once for it.
    tolvane::Result<void> make_map_generator();
    const MapgenContent& mapgen_content();
    std::unique_ptr<MapBlock> generate_chunk_for(BlockPos bp);
    // Puts a built chunk into the map (all but `wanted`'s block stay loaded),
    // lights it and runs the hooks.
    void insert_chunk(ChunkVolume& chunk, std::optional<BlockPos> wanted);
    // Between steps: takes the chunks the workers finished, asks for those
    // around the players.
    void emerge_step();
    // Whether a chunk near a player is to be built now (engine_mapgen.cpp):
    // asks the loader thread for its stored blocks first.
    bool chunk_needs_generating(ChunkPos cp);
    bool storage_load_thread() const;
    // The liquid flow queue's share of a step (engine_liquids.cpp).
    void liquids_step(double dtime);
    // The settings every step reads, read again by name only when some
    // setting changed since (by name, the four cost half an idle step).
    // Each read of the step asks here, so a change made by a hook earlier
    // in the same step counts at once, as before.
    struct StepSettings {
        std::uint64_t revision = 0;   // Settings::revision() they were read at; 0: never
        std::optional<double> liquid_update, liquid_loop_max, time_speed;
        bool enable_damage = false;
    };
    const StepSettings& step_settings();
    // Objects read the map by content id and wake when nodes near them change
    // (engine_objects.cpp).
    void connect_objects_to_map();
    // Runs a game callback; a fault is logged with `what` and the step goes on.
    // (A view: the step names its parts with literals, and made no string of
    // them unless something failed.)
    void guarded(std::string_view what, const std::function<void()>& f);
    // Content ids matching a list of names and "group:g" entries.
    // Remembered by the list until the item registry changes: rules search for
    // the same few lists thousands of times a second.
    const std::vector<bool>& match_table(const std::vector<std::string>& names) const;
    // The light of a loaded node as param1 holds it.
    int light_of_node(MapNode n, std::optional<double> time_of_day) const;
    const tolvane::ItemDef* def_at(NodePos p, MapNode* node_out) const;

    EngineOptions options_;
    Log log_;
    Settings settings_;
    StepSettings step_settings_;
    ItemRegistry items_;
    mutable Map map_;
    mutable std::unordered_map<std::string, std::vector<bool>> match_tables_;
    mutable std::uint64_t match_tables_generation_ = 0;
    std::unique_ptr<Mapgen> mapgen_;
    MapgenRegistry mapgen_registry_;
    std::shared_ptr<const MapgenContent> mapgen_content_;
    std::uint64_t mapgen_content_revision_ = ~0ull, mapgen_content_items_ = ~0ull;
    int water_level_ = 1;
    LiquidFlow liquids_{map_};
    std::unique_ptr<ChunkWorkers> chunk_workers_;
    std::unordered_set<std::uint64_t> generated_chunks_;   // block keys of chunk positions, this run
    // Nodes a generation hook set in blocks not loaded at the time (a
    // structure reaching over its chunk's edge), by block key, in the order
    // set; written when the block joins the map. Kept for this run only.
    std::map<std::uint64_t, std::vector<std::pair<tolvane::NodePos, tolvane::Node>>> deferred_nodes_;
    int generation_hooks_running_ = 0;
    // Writes what was deferred for a block that is now loaded.
    void finish_deferred_nodes(BlockPos bp);
    // Blocks loaded from the database that were saved before param1 held
    // light (block keys), lit by light_old_block once they are in the map.
    std::unordered_set<std::uint64_t> unlit_blocks_;
    void light_old_block(BlockPos bp);
    std::optional<std::string> add_mapgen_definition(MapgenRegistry::Kind kind, const tolvane::Value& def);
    std::uint64_t map_seed_ = 0;
    CraftRegistry crafts_;
    engine::objects::HostObjectEnvironment object_env_;
    std::unique_ptr<engine::objects::ObjectManager> objects_;
    std::unique_ptr<tolvane::Game> game_;
    std::unique_ptr<ContentServices> content_;
    PlayerCondition player_condition_;   // falls, harmful nodes, drowning

    std::vector<const tolvane::PackageInfo*> load_order_;
    std::string current_package_;
    ChatLog chat_log_;   // lines said to everyone, which every session's history reads
    std::map<std::string, PlayerSession> sessions_;
    // The sessions in joining order, as the object manager lists the players:
    // a line for everyone walks these, with no lookup by name per player.
    std::vector<std::map<std::string, PlayerSession>::iterator> joined_;
    // Counts the sessions that ended: tables kept by player name look for
    // players who left only when it moved.
    std::uint64_t sessions_left_ = 0;
    // Hands a line to the player's receiver and the chat sink (its history
    // keeps it apart: a line for all is in the log, one for the player in its own).
    void deliver_chat(std::map<std::string, PlayerSession>::iterator session,
                      const std::shared_ptr<const std::string>& line);
    // The names of the connected players, in joining order.
    std::vector<std::string> player_names() const;

    std::function<void(const std::string&, const std::string&)> chat_sink_;
    std::function<void(const std::string&)> print_sink_;
    std::function<void(const std::string&, const std::string&)> kick_sink_;
    std::function<void(const std::string&, const std::string&, const std::string&)> form_sink_;
    BanList bans_;
    PasswordCost password_cost_ = default_password_cost();
    std::mt19937_64 random_;
    CpuClock cpu_clock_;   // clock_ms(): cheap enough for every timer record
    double game_time_ = 0;      // the world's: goes on across restarts
    double uptime_ = 0;         // this run's: the steps since start()
    // Wall seconds the last steps took, for the status line's max_lag.
    std::array<double, 200> step_seconds_{};
    std::size_t step_count_ = 0;
    double time_of_day_ = 0.5;
    bool started_ = false;
    bool stopped_ = false;
    std::optional<std::string> shutdown_save_error_;
    bool stopping_ = false;   // shutdown() is disconnecting everyone
    bool shutdown_requested_ = false;
    std::string shutdown_message_;
    tolvane::Result<void> start_fault_;

    // World storage (engine_storage.cpp).
    tolvane::Result<void> open_storage();
    void storage_step(double dtime);
    void close_storage();
    // A stored block, when the database has it; `generate` tells that it has
    // none. A damaged or unreadable block gives null with `generate` false.
    std::unique_ptr<MapBlock> load_stored_block(BlockPos bp, bool& generate);
    // A stored block made into a live one (null for a placeholder to generate).
    std::unique_ptr<MapBlock> adopt_stored_block(BlockPos bp, const storage::BlockData& data);
    // Puts the blocks the loader thread read into the map (the start of a step).
    void take_loaded_blocks();
    // Asks the loader thread for a block that is neither loaded nor known to
    // be absent; false when there is nothing to ask (or loading is off).
    bool request_stored_block(BlockPos bp);
    void request_blocks_near_players();
    void restore_player(engine::objects::ServerObject& player);
    void store_player(const std::string& name);
    void note_node_change(tolvane::Pos p, MapNode oldnode, MapNode newnode);
    std::unique_ptr<EngineStorage> storage_;
};

}  // namespace engine

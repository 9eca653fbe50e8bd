#pragma once
// Everything the game (builtin/ and the packages) may ask of the engine.
// One operation a line; the engine implements this in engine/host.cpp.
// Positions of nodes are rounded to the containing node.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/craft.h"
#include "platform/item_def.h"
#include "platform/item_stack.h"
#include "platform/object.h"
#include "platform/types.h"
#include "platform/value.h"

namespace tolvane {

// A content package: a name, the packages it needs, a load function.
struct PackageInfo {
    std::string name;
    std::vector<std::string> depends;            // must be present and load first
    std::vector<std::string> optional_depends;   // load first when present
    std::function<void(class Core&)> load;       // registers the package's content
};

// The engine's own item and alias registries. Only the core's registration
// operations reach these; packages cannot (the core takes them at start-up).
class RawItemRegistry {
public:
    virtual ~RawItemRegistry() = default;
    virtual void register_item_raw(const ItemDefPtr& def) = 0;                       // adds or replaces
    virtual void register_alias_raw(const std::string& name, const std::string& target) = 0;  // adds or replaces
    virtual void unregister_alias_raw(const std::string& name) = 0;                 // an item took the name
};

// One entry of the rollback log.
struct RollbackAction {
    Pos pos;
    std::string actor;       // "player:{name}" or another actor text
    Node oldnode, newnode;
    std::int64_t time = 0;   // seconds since the epoch
};

// Where and how a sound plays (Host::sound_play).
struct SoundParams {
    std::optional<Pos> pos;           // heard around this point; absent: wherever the listener is
    ObjectRef object;                 // or around this object (wins over pos)
    std::string to_player;            // only this player hears it; empty: everyone in range
    double gain = 1.0;                // loudness factor, 1.0 normal
    double max_hear_distance = 32;    // nodes; players farther away do not hear it
    bool loop = false;                // repeats until sound_stop(handle)
};

// Rules of a detached inventory, as the permission and notification
// callbacks of node metadata inventories, without the position. A take
// answer of -1 means "unlimited": the items are given and the list keeps them.
struct DetachedInventoryCallbacks {
    std::function<int(const std::string& from_list, int from_index, const std::string& to_list, int to_index,
                      int count, const ObjectRef& player)>
        allow_move;                    // absent: the whole count
    std::function<int(const std::string& list, int index, const ItemStack& stack, const ObjectRef& player)>
        allow_put, allow_take;         // absent: the whole stack
    std::function<void(const std::string& from_list, int from_index, const std::string& to_list, int to_index,
                       int count, const ObjectRef& player)>
        on_move;
    std::function<void(const std::string& list, int index, const ItemStack& stack, const ObjectRef& player)>
        on_put, on_take;
};

class Host {
public:
    virtual ~Host() = default;

    // --- settings ("tolvane.conf") ---
    virtual std::optional<std::string> setting_get(const std::string& name) const = 0;  // nothing when absent
    virtual bool setting_get_bool(const std::string& name, bool fallback = false) const = 0;  // "true"/"1"/"yes"
    virtual void setting_set(const std::string& name, const std::string& value) = 0;   // saved on shutdown

    // --- log and standard output ---
    virtual void log(LogLevel level, const std::string& line) = 0;   // to "debug.txt" and standard error
    virtual void print(const std::string& line) = 0;                 // to the server's standard output

    // --- clocks and random numbers ---
    virtual double clock_ms() const = 0;          // processor time of the process, milliseconds
    virtual std::int64_t time_now() const = 0;    // system time, seconds since the epoch
    virtual std::uint64_t clock_us() const = 0;   // monotonic microseconds (profiler)
    virtual double random_unit() = 0;             // uniform in [0, 1)
    virtual int random_int(int lo, int hi) = 0;   // uniform whole number in [lo, hi]

    // --- the map ---
    virtual Node get_node(Pos p) const = 0;                           // "ignore" where not loaded
    virtual std::optional<Node> get_node_or_nil(Pos p) const = 0;     // nothing where not loaded
    // The definition of the node at `p` as registered_nodes finds it under the
    // node's name, read without building the name (for code that looks at
    // many nodes every step): nothing where not loaded; null inside for a
    // name with no node definition.
    virtual std::optional<const ItemDef*> get_node_def_or_nil(Pos p) const {
        const std::optional<Node> n = get_node_or_nil(p);
        if (!n) return std::nullopt;
        const ItemDef* def = item_defs().find_item(n->name);
        return def && def->type == ItemType::node ? def : nullptr;
    }
    virtual bool set_node(Pos p, const Node& n) = 0;                  // runs on_destruct, on_construct
    virtual bool remove_node(Pos p) = 0;                              // sets air, runs destruct callbacks
    virtual bool swap_node(Pos p, const Node& n) = 0;                 // replaces, keeps metadata, no callbacks
    virtual NodeMeta* get_meta(Pos p) = 0;                            // created on demand; null where not loaded
    virtual int get_node_level(Pos p) const = 0;                      // level of a leveled node
    virtual int get_node_max_level(Pos p) const = 0;                  // its maximum level
    virtual void set_node_level(Pos p, int level) = 0;                // sets the level
    virtual int add_node_level(Pos p, int amount) = 0;                // raises; returns the part that did not fit
    virtual std::optional<Pos> find_node_near(Pos p, int radius,
                                              const std::vector<std::string>& names) const = 0;  // names or "group:g"
    virtual std::vector<Pos> find_nodes_in_area(Pos minp, Pos maxp,
                                                const std::vector<std::string>& names) const = 0;  // every match in the box
    virtual int get_node_light(Pos p, std::optional<double> time_of_day = std::nullopt) const = 0;  // 0..15

    // --- items ---
    virtual const ItemDefs& item_defs() const = 0;                    // definitions by name, aliases followed
    // Whether a tool digs a node of `groups`, in what time and with what wear (docs/digging.md).
    virtual DigParams get_dig_params(const Groups& groups, const ToolCapabilities& caps) const = 0;
    virtual ToolCapabilities get_tool_capabilities(const ItemStack& stack) const = 0;  // the hand's when none
    virtual void register_craft(const CraftDef& recipe) = 0;          // adds a recipe
    // Matches `items` (a grid `width` wide) against the recipes of `method`:
    // "normal" (crafting grid), "cooking" or "fuel". No match: an empty item.
    virtual CraftResult get_craft_result(const std::string& method, int width,
                                         const std::vector<ItemStack>& items) const {
        (void)method; (void)width;
        CraftResult none;
        none.decremented = items;
        return none;
    }
    virtual std::optional<CraftDef> get_craft_recipe(const std::string& output) const {  // the first making it
        (void)output;
        return std::nullopt;
    }
    virtual std::vector<CraftDef> get_all_craft_recipes(const std::string& output) const {  // every one
        (void)output;
        return {};
    }

    // --- objects and players ---
    // A new object of a registered kind, activated with `staticdata`; null when the kind is unknown.
    virtual ObjectRef add_entity(Pos p, const std::string& kind, const std::string& staticdata = {}) = 0;
    virtual ObjectRef add_item(Pos p, const ItemStack& stack) = 0;    // a dropped item; null when none made
    virtual std::vector<ObjectRef> get_objects_inside_radius(Pos p, double radius) const = 0;  // players included
    virtual ObjectRef get_player_by_name(const std::string& name) const = 0;   // null when not connected
    virtual std::vector<ObjectRef> get_players() const = 0;           // connected players
    virtual bool is_player_connected(const std::string& name) const = 0;  // joined and not yet left
    virtual PrivSet get_player_privs(const std::string& name) const = 0;  // via the authentication handler

    // --- chat and forms ---
    virtual void chat_send_player(const std::string& name, const std::string& message) = 0;  // one player
    virtual void chat_send_all(const std::string& message) = 0;                              // every player
    virtual void show_formspec(const std::string& player, const std::string& formname,
                               const std::string& form) = 0;   // shows a form under a form name

    // --- sounds ---
    // Plays a sound for the players in range; a handle for sound_stop, or -1
    // when nobody hears it and it does not loop.
    virtual int sound_play(const SimpleSound& sound, const SoundParams& params) {
        (void)sound; (void)params;
        return -1;
    }
    virtual void sound_stop(int handle) { (void)handle; }               // stops a (looped) sound

    // --- detached inventories ("detached:{name}" in forms) ---
    // Creates (or replaces the rules of) the named inventory; null when not supported.
    virtual Inventory* create_detached_inventory(const std::string& name, DetachedInventoryCallbacks callbacks) {
        (void)name; (void)callbacks;
        return nullptr;
    }
    virtual Inventory* get_detached_inventory(const std::string& name) { (void)name; return nullptr; }  // null when none

    // --- force-loading ---
    // Keeps the map block holding `p` loaded and its block modifiers running
    // with no player near; false when refused (the limit is reached).
    virtual bool forceload_block(Pos p) { (void)p; return false; }
    virtual void forceload_free_block(Pos p) { (void)p; }                // lets it go again

    // --- the server ---
    virtual bool is_singleplayer() const = 0;                         // --singleplayer was given
    virtual std::string world_path() const = 0;                       // the world directory
    virtual std::vector<std::string> get_modnames() const = 0;        // loaded packages, load order
    virtual std::optional<std::string> get_modpath(const std::string& package) const = 0;  // its directory
    virtual const PackageInfo* get_package(const std::string& name) const = 0;   // null when not present
    virtual std::string get_current_modname() const = 0;              // the package loading now, or ""
    virtual void request_shutdown(const std::string& message = {}) = 0;   // the server stops after this step

    // --- map generator registrations (the core mirrors them by name) ---
    // Each answers the engine's identifier for the definition, nothing when refused.
    virtual std::optional<std::string> register_biome(const Value& def) { return next_mapgen_id(def); }
    virtual std::optional<std::string> register_ore(const Value& def) { return next_mapgen_id(def); }
    virtual std::optional<std::string> register_decoration(const Value& def) { return next_mapgen_id(def); }
    virtual void clear_registered_biomes() {}        // forgets every biome registered so far
    virtual void clear_registered_ores() {}          // forgets every ore
    virtual void clear_registered_decorations() {}   // forgets every decoration
    // {mgname = kind, seed, water_level, chunksize, flags}.
    virtual Value get_mapgen_params() const {
        auto t = make_table();
        t->set("mgname", "v6");
        t->set("seed", 0);
        t->set("water_level", 1);
        t->set("chunksize", 5);
        t->set("flags", "");
        return t;
    }

    // --- the rollback log ---
    // Node actions at `pos` within `range` nodes and the last `seconds`, newest
    // first, at most `limit`; nothing when the log is off.
    virtual std::optional<std::vector<RollbackAction>> rollback_get_node_actions(Pos pos, int range,
                                                                                 double seconds, int limit) const {
        (void)pos; (void)range; (void)seconds; (void)limit;
        return std::nullopt;
    }

    // Reverts the node actions of `actor` ("player:{name}" or another actor
    // text) of the last `seconds`; a success flag and one text line per action.
    struct RollbackRevert {
        bool ok = false;
        std::vector<std::string> log;
    };
    virtual RollbackRevert rollback_revert_actions_by(const std::string& actor, double seconds) {
        (void)actor; (void)seconds;
        log(LogLevel::error, "rollback_revert_actions_by: not supported by this host");
        return {};
    }

    // --- accounts and administration ---
    // The hash stored for `name` with the plain password `plain`: the empty
    // text for an empty password, otherwise text free of ":" and line breaks.
    // Nothing when the host cannot hash (no password is then stored).
    virtual std::optional<std::string> get_password_hash(const std::string& name, const std::string& plain) {
        (void)name; (void)plain;
        log(LogLevel::error, "get_password_hash: not supported by this host");
        return std::nullopt;
    }
    // Whether `plain` is the password whose stored hash is `stored_hash`
    // (salted hashes cannot be compared by hashing again).
    virtual bool check_password(const std::string& name, const std::string& plain, const std::string& stored_hash) {
        if (stored_hash.empty()) return plain.empty();
        auto h = get_password_hash(name, plain);
        return h && *h == stored_hash;
    }
    // The account data of `name` (or of every player when none) changed.
    virtual void auth_changed(const std::optional<std::string>& name) { (void)name; }
    virtual std::string get_server_status() const { return {}; }        // one line of status text
    virtual double get_timeofday() const { return 0.5; }                // 0..1, 0.5 is noon
    virtual void set_timeofday(double fraction) { (void)fraction; }     // 0..1
    // Deletes every map block that holds part of the box; false when one failed.
    virtual bool delete_area(Pos a, Pos b) { (void)a; (void)b; return false; }
    virtual bool clear_objects() { return true; }                      // removes every object but players; false when some could not be reached
    virtual std::string get_ban_list() const { return {}; }             // every ban, one text
    virtual bool ban_player(const std::string& name) { (void)name; return false; }  // a connected player
    // The text describing the ban of a name or an address; empty when none.
    virtual std::string get_ban_description(const std::string& name_or_address) const {
        (void)name_or_address;
        return {};
    }
    // Lifts the ban of a name or an address; false when there was none.
    virtual bool unban_player_or_ip(const std::string& name_or_address) { (void)name_or_address; return false; }
    // Disconnects a connected player, showing the reason; false when not connected.
    virtual bool kick_player(const std::string& name, const std::optional<std::string>& reason) {
        (void)name; (void)reason;
        return false;
    }
    // A counter of the statistics store: "player|{stat}|{name}" or "total|{stat}".
    virtual double stat_get(const std::string& key) const { (void)key; return 0; }
    // The string store of key-value storage. put and remove answer success.
    virtual std::optional<std::string> storage_get(const std::string& key) const { (void)key; return std::nullopt; }
    virtual bool storage_put(const std::string& key, const std::string& value) {
        (void)key; (void)value;
        log(LogLevel::error, "storage_put: not supported by this host");
        return false;
    }
    virtual bool storage_remove(const std::string& key) { (void)key; return false; }
    // A chat text shown in colour `rgb` ("61ad6d"): the host's colour escape.
    virtual std::string colorize(const std::string& rgb, const std::string& text) const {
        return "\x1b(c@#" + rgb + ")" + text + "\x1b(c@#ffffff)";
    }

private:
    // Identifiers for an engine without a map generator registry of its own.
    std::optional<std::string> next_mapgen_id(const Value&) { return std::to_string(++mapgen_ids_); }
    std::uint64_t mapgen_ids_ = 0;
};

}  // namespace tolvane

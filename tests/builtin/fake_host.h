/*
 * Stands in for the engine with plain maps, vectors and fixed answers, so a Core can run in a unit
 * test. Calls from the core land in FakeHost and FakeRawRegistry, which keep settings, nodes,
 * chat, log lines and registrations in public members that tests set up beforehand or inspect
 * afterwards. Item lookups go the other way: CoreItemDefs forwards them to the core's own
 * registries, and needs its core pointer set first. CoreFixture ties these together in the
 * required order and gives each core its own world directory.
 */
#pragma once
// A small in-memory host for tests of the core alone: settings, a log and
// chat that record what they get, a map of nodes, privileges by player, and a
// processor-time clock the test drives. Prefer the engine's world fixture for
// tests that need the real engine.

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "builtin/game/core.h"
#include "platform/host.h"

namespace tolvane::test {

// A player object with a name and a position; everything else answers defaults.
class FakePlayer : public Object {
public:
    explicit FakePlayer(std::string name, Pos pos = {}) : name_(std::move(name)), pos_(pos) {}
    // Set to false to make the object look like one whose player is gone; the other methods go on
    // answering as before.
    bool valid = true;

    bool is_valid() const override { return valid; }
    bool is_player() const override { return true; }
    // The same for every FakePlayer, so players have to be told apart by name and not by id.
    unsigned id() const override { return 1; }
    Pos get_pos() const override { return pos_; }
    void set_pos(Pos p) override { pos_ = p; }
    // Arrives at once: the second argument is ignored and no movement in between is simulated.
    void move_to(Pos p, bool) override { pos_ = p; }
    Pos get_velocity() const override { return {}; }
    void set_velocity(Pos) override {}
    Pos get_acceleration() const override { return {}; }
    void set_acceleration(Pos) override {}
    double get_yaw() const override { return 0; }
    void set_yaw(double) override {}
    int get_hp() const override { return 20; }
    // Discarded, so get_hp() still answers 20 after set_hp(5). The same goes for velocity, yaw,
    // breath and armor groups; position and properties are the state that is kept.
    void set_hp(int) override {}
    void remove() override {}
    const ObjectProperties& get_properties() const override { return props_; }
    void set_properties(const ObjectProperties& p) override { props_ = p; }
    std::map<std::string, int> get_armor_groups() const override { return {}; }
    void set_armor_groups(const std::map<std::string, int>&) override {}
    void punch(const ObjectRef&, double, const ToolCapabilities&, std::optional<Pos>) override {}
    void right_click(const ObjectRef&) override {}
    void set_attach(const ObjectRef&, const std::string&, Pos, Pos) override {}
    void set_detach() override {}
    ObjectRef get_attach() const override { return nullptr; }
    Entity* get_entity() override { return nullptr; }
    std::string get_player_name() const override { return name_; }
    Pos get_look_dir() const override { return {0, 0, 1}; }
    double get_look_pitch() const override { return 0; }
    double get_look_yaw() const override { return 0; }
    PlayerControls get_player_control() const override { return {}; }
    int get_breath() const override { return 11; }
    void set_breath(int) override {}
    // Null, so code under test that reaches for the inventory has to cope with a player who has
    // none.
    Inventory* get_inventory() override { return nullptr; }
    std::string get_wield_list() const override { return "main"; }
    int get_wield_index() const override { return 0; }
    ItemStack get_wielded_item() const override { return {}; }
    // Refuses the change, in keeping with get_wielded_item(), which answers an empty stack.
    bool set_wielded_item(const ItemStack&) override { return false; }
    void set_inventory_formspec(const std::string&) override {}
    std::string get_inventory_formspec() const override { return {}; }

private:
    std::string name_;
    Pos pos_;
    ObjectProperties props_;
};

// The engine's raw registries as records of what reached them.
class FakeRawRegistry : public RawItemRegistry {
public:
    std::map<std::string, ItemDefPtr> items;
    std::map<std::string, std::string> aliases;
    // Keyed by the definition's own name, so def must not be null and its name must be set by now.
    // A second registration under the same name replaces the first.
    void register_item_raw(const ItemDefPtr& def) override { items[def->name] = def; }
    void register_alias_raw(const std::string& name, const std::string& target) override { aliases[name] = target; }
    void unregister_alias_raw(const std::string& name) override { aliases.erase(name); }
};

// Item lookups answered from the core's registries, once there is a core.
class CoreItemDefs : public ItemDefs {
public:
    // Not owned. CoreFixture sets it; a test that builds its Core by hand has to set it as well,
    // or lookups through the host find no items.
    const Core* core = nullptr;
    const ItemDef* find_item(const std::string& name) const override {
        return core ? core->item_definitions.find_item(name) : nullptr;
    }
    std::string resolve_alias(const std::string& name) const override {
        // Without a core a name resolves to itself, so callers still get a usable string back.
        return core ? core->item_definitions.resolve_alias(name) : name;
    }
    std::vector<const ItemDef*> all_items() const override {
        return core ? core->item_definitions.all_items() : std::vector<const ItemDef*>{};
    }
};

struct LogLine {
    LogLevel level;
    std::string text;
};

class FakeHost : public Host {
public:
    // Settings, and what the host was told.
    std::map<std::string, std::string> settings;
    // Holds both log() and print() output in the order it came; printed lines carry
    // LogLevel::none.
    std::vector<LogLine> log_lines;
    std::vector<std::string> chat_all;
    std::vector<CraftDef> crafts;
    std::map<std::string, PrivSet> privs;
    std::map<std::string, ObjectRef> players;
    std::map<std::string, Node> nodes;   // by position text
    bool singleplayer = false;
    std::string modname;
    // Also serves as the mark for "no directory of its own": CoreFixture deletes the world
    // directory only when it differs from this value.
    std::string world = "/tmp";
    CoreItemDefs defs;

    // The processor-time clock: each read answers `clock` and then advances
    // it by `clock_per_read`, so a test can make every record cost time.
    mutable double clock = 0;
    // At 0 the clock stands still. With clock at 10 and a step of 2, successive reads answer 10,
    // 12 and 14.
    double clock_per_read = 0;

    // Compares whole lines, not parts of them, and ignores the level. Printed lines count too.
    bool logged(const std::string& text) const {
        for (const auto& l : log_lines)
            if (l.text == text) return true;
        return false;
    }
    int count_logged(const std::string& text) const {
        int n = 0;
        // The comparison yields a bool, which adds 1 for a match and 0 otherwise.
        for (const auto& l : log_lines) n += l.text == text;
        return n;
    }

    // A missing setting gives nullopt, which keeps it apart from one that is set to empty text.
    std::optional<std::string> setting_get(const std::string& name) const override {
        auto it = settings.find(name);
        if (it == settings.end()) return std::nullopt;
        return it->second;
    }
    // The fallback applies only when the setting is missing. A value that is present but not one
    // of the three accepted words reads as false, so "on" or "True" gives false even with a
    // fallback of true.
    bool setting_get_bool(const std::string& name, bool fallback) const override {
        auto v = setting_get(name);
        if (!v) return fallback;
        return *v == "true" || *v == "1" || *v == "yes";
    }
    Result<void> setting_set(const std::string& name, const std::string& value) override {
        settings[name] = value;
        return {};
    }
    void log(LogLevel level, const std::string& line) override { log_lines.push_back({level, line}); }
    void print(const std::string& line) override { log_lines.push_back({LogLevel::none, line}); }
    // Const in the interface although each read moves the clock on, which is why clock is mutable.
    double clock_ms() const override {
        const double now = clock;
        clock += clock_per_read;
        return now;
    }
    std::int64_t time_now() const override { return 1000000; }
    std::uint64_t clock_us() const override { return 0; }
    // Fixed rather than random, so tests repeat exactly; random_int(3, 9) below answers 3 for the
    // same reason.
    double random_unit() override { return 0.5; }
    int random_int(int lo, int) override { return lo; }
    Node get_node(NodePos p) const override {
        // Reads and writes both build the key with pos_to_string(p.to_pos()), so a test that fills
        // nodes directly has to use the same text. A position with no entry reads as air.
        auto it = nodes.find(pos_to_string(p.to_pos()));
        return it == nodes.end() ? Node{"air"} : it->second;
    }
    // Never empty here: a position nobody has set counts as loaded air. A test for unloaded ground
    // has to override this.
    std::optional<Node> get_node_or_nil(NodePos p) const override { return get_node(p); }
    bool set_node(NodePos p, const Node& n) override {
        nodes[pos_to_string(p.to_pos())] = n;
        return true;
    }
    // Stores an air entry instead of erasing the old one, so the size of nodes does not shrink
    // after a removal.
    bool remove_node(NodePos p) override { return set_node(p, Node{"air"}); }
    // Same as set_node, since this host has no metadata that a swap would need to preserve.
    bool swap_node(NodePos p, const Node& n) override { return set_node(p, n); }
    NodeMeta* get_meta(NodePos) override { return nullptr; }
    int get_node_level(NodePos) const override { return 0; }
    int get_node_max_level(NodePos) const override { return 0; }
    void set_node_level(NodePos, int) override {}
    // Hands the whole amount back and changes nothing, in line with the levels of 0 reported
    // above.
    int add_node_level(NodePos, int amount) override { return amount; }
    std::optional<Pos> find_node_near(NodePos, int, const std::vector<std::string>&) const override {
        return std::nullopt;
    }
    std::vector<Pos> find_nodes_in_area(NodePos, NodePos, const std::vector<std::string>&) const override { return {}; }
    int get_node_light(NodePos, std::optional<double>) const override { return 15; }
    std::optional<Node> peek_node(NodePos p) const override { return get_node(p); }
    std::optional<int> peek_node_light(NodePos, std::optional<double>) const override { return 15; }
    std::optional<Pos> peek_node_near(NodePos, int, const std::vector<std::string>&) const override {
        return std::nullopt;
    }
    const ItemDefs& item_defs() const override { return defs; }
    DigParams get_dig_params(const Groups&, const ToolCapabilities&) const override { return {}; }
    ToolCapabilities get_tool_capabilities(const ItemStack&) const override { return {}; }
    // Recorded in registration order and not used for crafting; get_craft_result below does not
    // consult them.
    void register_craft(const CraftDef& recipe) override { crafts.push_back(recipe); }
    ObjectRef add_entity(Pos, const std::string&, const std::string&) override { return nullptr; }
    ObjectRef add_item(Pos, const ItemStack&) override { return nullptr; }
    std::vector<ObjectRef> get_objects_inside_radius(Pos, double) const override { return {}; }
    // Null for a name that is not in players. The map alone decides who is connected, so adding or
    // erasing an entry acts as joining or leaving without running any hooks.
    ObjectRef get_player_by_name(const std::string& name) const override {
        auto it = players.find(name);
        return it == players.end() ? nullptr : it->second;
    }
    std::vector<ObjectRef> get_players() const override {
        std::vector<ObjectRef> out;
        // Players come out sorted by name, because that is the map's order, and not in the order
        // they were added.
        for (const auto& [n, p] : players) out.push_back(p);
        return out;
    }
    bool is_player_connected(const std::string& name) const override { return players.count(name) != 0; }
    PrivSet get_player_privs(const std::string& name) const override {
        auto it = privs.find(name);
        return it == privs.end() ? PrivSet{} : it->second;
    }
    // Dropped, so a message to a single player does not show up in chat_all. A test interested in
    // private messages has to override this.
    void chat_send_player(const std::string&, const std::string&) override {}
    void chat_send_all(const std::string& message) override { chat_all.push_back(message); }
    void show_formspec(const std::string&, const std::string&, const std::string&) override {}
    bool is_singleplayer() const override { return singleplayer; }
    std::string world_path() const override { return world; }
    std::vector<std::string> get_modnames() const override { return {}; }
    std::optional<std::string> get_modpath(const std::string&) const override { return std::nullopt; }
    Translator get_translator(const std::string&) const override {
        // Returns the text unchanged, so tests can compare against the untranslated wording.
        return [](const std::string& text) { return text; };
    }
    const PackageInfo* get_package(const std::string&) const override { return nullptr; }
    std::string get_current_modname() const override { return modname; }
    void request_shutdown(const std::string&) override {}

    // What a host without these services answers: nothing found, nothing
    // kept, refusals logged where the game would expect success.
    std::optional<const ItemDef*> get_node_def_or_nil(NodePos p) const override {
        // Two kinds of "nothing" are kept apart: an empty optional means there is no node to look
        // at, while a null pointer inside it means the node is there but has no node definition.
        // With get_node_or_nil as above, the first arises only in a subclass that overrides it.
        const std::optional<Node> n = get_node_or_nil(p);
        if (!n) return std::nullopt;
        const ItemDef* def = item_defs().find_item(n->name);
        // A name registered as a tool or craft item counts as having no node definition.
        return def && def->type == ItemType::node ? def : nullptr;
    }
    bool delete_area(NodePos, NodePos) override { return false; }
    std::optional<RawNode> get_raw_node(NodePos) const override { return std::nullopt; }
    std::optional<ContentId> get_node_content(NodePos) const override { return std::nullopt; }
    NodeArea read_area(NodePos, NodePos) const override { return {}; }
    std::optional<ContentId> content_id(const std::string&) const override { return std::nullopt; }
    const std::string& content_name(ContentId) const override { return unknown_name; }
    const ItemDef* content_def(ContentId) const override { return nullptr; }
    // A member because content_name returns a reference, which needs a string that lives as long
    // as the host.
    const std::string unknown_name = "unknown";
    bool forceload_block(NodePos) override { return false; }
    void forceload_free_block(NodePos) override {}
    CraftResult get_craft_result(const std::string&, int, const std::vector<ItemStack>& items) const override {
        CraftResult none;
        // No recipe ever matches, so the inputs come back as they were and nothing is used up.
        none.decremented = items;
        return none;
    }
    std::optional<CraftDef> get_craft_recipe(const std::string&) const override { return std::nullopt; }
    std::vector<CraftDef> get_all_craft_recipes(const std::string&) const override { return {}; }
    bool clear_objects() override { return true; }
    std::string colorize(const std::string& rgb, const std::string& text) const override {
        // The caller passes the color without its "#", which is added here: "ff0000" opens with
        // "(c@#ff0000)" after the escape character. The text is followed by a switch back to
        // white, so the color does not run on into what comes next.
        return "\x1b(c@#" + rgb + ")" + text + "\x1b(c@#ffffff)";
    }
    using InventoryService::create_detached_inventory;
    // An override hides base overloads of the same name; the using declaration above keeps those
    // callable on a FakeHost.
    Inventory* create_detached_inventory(const std::string&, DetachedInventoryCallbacks, const std::string&) override {
        return nullptr;
    }
    Inventory* get_detached_inventory(const std::string&) override { return nullptr; }
    // A negative handle stands for no sound. The stop, fade and move calls therefore have nothing
    // to act on, and sound_playing answers false.
    int sound_play(const SimpleSound&, const SoundParams&) override { return -1; }
    void sound_stop(int) override {}
    void sound_fade(int, double, double) override {}
    void sound_move(int, Pos) override {}
    bool sound_playing(int) const override { return false; }
    std::optional<std::string> get_password_hash(const std::string&, const std::string&) override {
        // Logged as an error so that a test which strays into this service can see why it got no
        // hash.
        log(LogLevel::error, "get_password_hash: not supported by this host");
        return std::nullopt;
    }
    bool check_password(const std::string& name, const std::string& plain, const std::string& stored_hash) override {
        // An empty stored hash matches only an empty password and is settled without hashing. Any
        // other stored hash goes through get_password_hash, which answers nothing in this class,
        // so the check fails and leaves an error in the log. A subclass that supplies hashes gets
        // a real comparison.
        if (stored_hash.empty()) return plain.empty();
        auto h = get_password_hash(name, plain);
        return h && *h == stored_hash;
    }
    void auth_changed(const std::optional<std::string>&) override {}
    std::vector<std::string> stored_player_names() override { return {}; }
    std::string get_ban_list() const override { return {}; }
    bool ban_player(const std::string&) override { return false; }
    std::string get_ban_description(const std::string&) const override { return {}; }
    bool unban_player_or_ip(const std::string&) override { return false; }
    bool kick_player(const std::string&, const std::optional<std::string>&) override { return false; }
    std::optional<std::string> storage_get(const std::string&) const override { return std::nullopt; }
    bool storage_put(const std::string&, const std::string&) override {
        // The failure is both returned and logged, since code under test may ignore the returned
        // false.
        log(LogLevel::error, "storage_put: not supported by this host");
        return false;
    }
    bool storage_remove(const std::string&) override { return false; }
    double stat_get(const std::string&) const override { return 0; }
    void stat_add(const std::string&, const std::string&, double) override {}
    std::optional<std::vector<RollbackAction>> rollback_get_node_actions(Pos, int, double, int) const override {
        return std::nullopt;
    }
    RollbackRevert rollback_revert_actions_by(const std::string&, double) override {
        log(LogLevel::error, "rollback_revert_actions_by: not supported by this host");
        return {};
    }
    double get_timeofday() const override { return 0.5; }
    void set_timeofday(double) override {}
    std::string get_server_status() const override { return {}; }
    // Map generator registrations: numbered in order, kept nowhere.
    std::optional<std::string> register_biome(const Value&) override { return std::to_string(++mapgen_ids); }
    // One counter serves biomes, ores and decorations, so identifiers do not repeat between kinds:
    // a biome registered first gets "1" and an ore after it "2". The clear methods leave the
    // counter alone, so old numbers are not handed out again.
    std::optional<std::string> register_ore(const Value&) override { return std::to_string(++mapgen_ids); }
    std::optional<std::string> register_decoration(const Value&) override { return std::to_string(++mapgen_ids); }
    void clear_registered_biomes() override {}
    void clear_registered_ores() override {}
    void clear_registered_decorations() override {}
    Value get_mapgen_params() const override {
        // A new table on each call, so a caller that changes its copy does not affect later
        // readers.
        auto t = make_table();
        t->set("mgname", "v6");
        t->set("seed", 0);
        t->set("water_level", 1);
        t->set("chunksize", 5);
        t->set("flags", "");
        return t;
    }
    std::uint64_t mapgen_ids = 0;
};

// A core over the fake host, started like the server starts it.
struct CoreFixture {
    FakeHost host;
    FakeRawRegistry raw;
    // Declared after host and raw, which the Core is built on, so that they exist before it and
    // outlive it.
    std::unique_ptr<Core> core;

    // Pass false to get a core that is built but not started, for tests that need to change
    // settings or the host before startup() runs.
    explicit CoreFixture(bool start = true) {
        // A world directory of its own, so modules that write files stay apart.
        std::string dir = (std::filesystem::temp_directory_path() / "tolvane-core-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so it needs the string's writable buffer. If it
        // fails, world keeps its default and the destructor removes nothing.
        if (mkdtemp(dir.data())) host.world = dir;
        core = std::make_unique<Core>(host, raw);
        // Set before startup(), so that item lookups made through the host during startup already
        // reach the core's registries.
        host.defs.core = core.get();
        if (start) core->startup();
    }
    ~CoreFixture() {
        // Destroyed by hand before the directory goes, so the core's teardown still finds its
        // world in place.
        core.reset();
        std::error_code ec;
        // The error_code form reports a failed removal through ec instead of throwing, which would
        // end the program if it left a destructor. The result is ignored, because a leftover
        // temporary directory should not fail a test.
        if (host.world != "/tmp") std::filesystem::remove_all(host.world, ec);
    }
    // A copy would share the world directory, which both destructors would delete, and its host
    // would still point at the first fixture's core.
    CoreFixture(const CoreFixture&) = delete;
    CoreFixture& operator=(const CoreFixture&) = delete;
};

}  // namespace tolvane::test

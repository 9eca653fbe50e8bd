#pragma once
// The core table `tolvane` (also reachable as `core`): registries, hook lists,
// the replaceable core operations and the shared helpers. One Core exists per
// server run; packages receive it in their load function.

#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "builtin/game/craft_slot.h"
#include "builtin/game/env_table.h"
#include "builtin/game/hooks.h"
#include "builtin/game/item_map.h"
#include "platform/craft.h"
#include "platform/errors.h"
#include "platform/host.h"
#include "platform/item_def.h"
#include "platform/object.h"
#include "platform/types.h"
#include "platform/value.h"

namespace tolvane {

// Core modules with state of their own (defined in their own files).
class AuthModule;
class ChatCommands;
class StatModule;
class FallingModule;
class ItemEntityModule;
class ModStorage;
class Profiler;
class DebugModule;
class PrivilegeRegistry;

// The interface type of a content package's public operations: it names the
// package that provides it (`static constexpr std::string_view package`).
template <class Api>
concept PackageInterface = requires {
    { Api::package } -> std::convertible_to<std::string_view>;
};

// Where a call was written, for messages that point a package author at it.
// (std::source_location is not available to every compiler we build with.)
struct CallPlace {
    const char* file;
    int line;
    const char* function;
    static constexpr CallPlace here(const char* file = __builtin_FILE(), int line = __builtin_LINE(),
                                    const char* function = __builtin_FUNCTION()) {
        return {file, line, function};
    }
};

class Core {
public:
    Core(Host& host, RawItemRegistry& raw);
    ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    Host& host() const { return host_; }

    // Runs the start-up sequence: every core module in its fixed order.
    void startup();

    // ---------------------------------------------------------------- registries
    // Changed only through its own operations, which keep the four registries
    // below answering alias names with one lookup.
    AliasTable registered_aliases;
    ItemMap registered_items{&registered_aliases};
    ItemMap registered_nodes{&registered_aliases};
    ItemMap registered_craftitems{&registered_aliases};
    ItemMap registered_tools{&registered_aliases};
    // registered_items and the aliases as the engine reads them.
    const ItemMapDefs item_definitions{registered_items, registered_aliases};
    std::map<std::string, std::shared_ptr<EntityDef>> registered_entities;
    std::vector<AbmDef> registered_abms;

    // Per-type default records (the node default also stands for unknown nodes).
    ItemDefPtr nodedef_default, craftitemdef_default, tooldef_default, noneitemdef_default;

    void register_item(const std::string& name, ItemDef def);
    void register_node(const std::string& name, ItemDef def);
    void register_craftitem(const std::string& name, ItemDef def);
    void register_tool(const std::string& name, ItemDef def);
    // Slot: the recipe debugging module wraps registration of aliases and recipes.
    std::function<void(const std::string& name, const std::string& target)> register_alias;
    CraftSlot register_craft;   // notes the caller's source place in the recipe
    // Edits the registered definition (aliases followed) and hands it to the
    // engine again. `changes` runs on a copy; if it alters `name` or `type` the
    // override is refused, so a half-applied edit never reaches the registries.
    void override_item(const std::string& name, const std::function<void(ItemDef&)>& changes);
    void register_entity(const std::string& name, EntityDef def);
    void register_abm(AbmDef abm, CallPlace where = CallPlace::here());
    // The node's definition, or the node default when it has none.
    const ItemDef& node_def(const std::string& name) const;
    // Applies the name rules; returns the stored name (leading ":" removed).
    std::string check_modname_prefix(const std::string& name) const;

    // Names of registered definitions whose `extra` gained keys after
    // registration (outside override_item). The engine checks this once the
    // packages have loaded; a non-empty answer is a package fault.
    std::vector<std::string> unfrozen_items() const;

    // ---------------------------------------------------------------- hook lists
    // The profiler while it measures (see platform/profiling.h): every list,
    // the block modifier runner, the timers and the chat commands time their
    // calls through it.
    CallTimer* call_timer = nullptr;
    // Each list is named for the report and times its hooks through call_timer.
    using NameAndTextHooks = HookList<const std::string&, const std::string&>;
    using CraftHooks = HookList<ItemStack&, const ObjectRef&, const std::vector<ItemStack>&, Inventory*>;
    NameAndTextHooks registered_on_chat_messages{"on_chat_message", &call_timer};             // (name, message)
    HookList<double> registered_globalsteps{"globalstep", &call_timer};                      // (dtime)
    HookList<const ObjectRef&, const std::string&> registered_playerevents{"playerevent", &call_timer};
    HookList<> registered_on_shutdown{"on_shutdown", &call_timer};
    HookList<NodePos, const Node&, const ObjectRef&, const PointedThing*> registered_on_punchnodes{"on_punchnode",
                                                                                               &call_timer};
    HookList<NodePos, const Node&, const ObjectRef&, const Node&, ItemStack&, const PointedThing&>
        registered_on_placenodes{"on_placenode", &call_timer};                               // true keeps the item
    HookList<NodePos, const Node&, const ObjectRef&> registered_on_dignodes{"on_dignode", &call_timer};  // digger or null
    HookList<NodePos, NodePos, std::uint64_t> registered_on_generateds{"on_generated", &call_timer};  // (minp, maxp, seed)
    HookList<const ObjectRef&> registered_on_newplayers{"on_newplayer", &call_timer};
    HookList<const ObjectRef&> registered_on_open_inventories{"on_open_inventory", &call_timer};
    HookList<const ObjectRef&> registered_on_dieplayers{"on_dieplayer", &call_timer};
    HookList<const ObjectRef&> registered_on_respawnplayers{"on_respawnplayer", &call_timer};  // true: placed by a hook
    NameAndTextHooks registered_on_prejoinplayers{"on_prejoinplayer", &call_timer};  // (name, ip); text refuses
    HookList<const ObjectRef&> registered_on_joinplayers{"on_joinplayer", &call_timer};
    HookList<const ObjectRef&, bool> registered_on_leaveplayers{"on_leaveplayer", &call_timer};  // (player, timed out)
    HookList<const ObjectRef&, const std::string&, const std::map<std::string, std::string>&>
        registered_on_player_receive_fields{"on_player_receive_fields", &call_timer};      // prepended
    HookList<const ObjectRef&, const std::string&> registered_on_cheats{"on_cheat", &call_timer};  // (player, type)
    CraftHooks registered_on_crafts{"on_craft", &call_timer};
    CraftHooks registered_craft_predicts{"craft_predict", &call_timer};
    HookList<NodePos, const std::string&> registered_on_protection_violation{"on_protection_violation", &call_timer};
    HookList<int, const std::optional<std::string>&, ItemStack&, const ObjectRef&, const PointedThing&>
        registered_on_item_eats{"on_item_eat", &call_timer};   // a stack result replaces eating
    HookList<const ObjectRef&, const ObjectRef&, double, const ToolCapabilities*, Pos, int>
        registered_on_punchplayers{"on_punchplayer", &call_timer};                           // true: handled

    // Registration operations, one per list. Each takes one operation and
    // notes, for the profiler, the package loading now and the caller's place.
    template <class F> void register_on_chat_message(F&& f, CallPlace w = CallPlace::here()) {
        registered_on_chat_messages.add(std::forward<F>(f), callback_site(registered_on_chat_messages, w));
    }
    template <class F> void register_globalstep(F&& f, CallPlace w = CallPlace::here()) {
        registered_globalsteps.add(std::forward<F>(f), callback_site(registered_globalsteps, w));
    }
    template <class F> void register_playerevent(F&& f, CallPlace w = CallPlace::here()) {
        registered_playerevents.add(std::forward<F>(f), callback_site(registered_playerevents, w));
    }
    template <class F> void register_on_shutdown(F&& f, CallPlace w = CallPlace::here()) {
        registered_on_shutdown.add(std::forward<F>(f), callback_site(registered_on_shutdown, w));
    }
    template <class F> void register_on_punchnode(F&& f, CallPlace w = CallPlace::here()) {
        registered_on_punchnodes.add(std::forward<F>(f), callback_site(registered_on_punchnodes, w));
    }
    template <class F> void register_on_placenode(F&& f, CallPlace w = CallPlace::here()) {
        registered_on_placenodes.add(std::forward<F>(f), callback_site(registered_on_placenodes, w));
    }
    template <class F> void register_on_dignode(F&& f, CallPlace w = CallPlace::here()) {
        registered_on_dignodes.add(std::forward<F>(f), callback_site(registered_on_dignodes, w));
    }
    template <class F> void register_on_generated(F&& f, CallPlace w = CallPlace::here()) {
        registered_on_generateds.add(std::forward<F>(f), callback_site(registered_on_generateds, w));
    }
    template <class F> void register_on_newplayer(F&& f, CallPlace w = CallPlace::here()) {
        registered_on_newplayers.add(std::forward<F>(f), callback_site(registered_on_newplayers, w));
    }
    template <class F> void register_on_open_inventory(F&& f, CallPlace w = CallPlace::here()) {
        registered_on_open_inventories.add(std::forward<F>(f), callback_site(registered_on_open_inventories, w));
    }
    template <class F> void register_on_dieplayer(F&& f, CallPlace w = CallPlace::here()) {
        registered_on_dieplayers.add(std::forward<F>(f), callback_site(registered_on_dieplayers, w));
    }
    template <class F> void register_on_respawnplayer(F&& f, CallPlace w = CallPlace::here()) {
        registered_on_respawnplayers.add(std::forward<F>(f), callback_site(registered_on_respawnplayers, w));
    }
    template <class F> void register_on_prejoinplayer(F&& f, CallPlace w = CallPlace::here()) {
        registered_on_prejoinplayers.add(std::forward<F>(f), callback_site(registered_on_prejoinplayers, w));
    }
    template <class F> void register_on_joinplayer(F&& f, CallPlace w = CallPlace::here()) {
        registered_on_joinplayers.add(std::forward<F>(f), callback_site(registered_on_joinplayers, w));
    }
    template <class F> void register_on_leaveplayer(F&& f, CallPlace w = CallPlace::here()) {
        registered_on_leaveplayers.add(std::forward<F>(f), callback_site(registered_on_leaveplayers, w));
    }
    // Form submissions: the most recently registered hook runs first.
    template <class F> void register_on_player_receive_fields(F&& f, CallPlace w = CallPlace::here()) {
        registered_on_player_receive_fields.prepend(std::forward<F>(f),
                                                    callback_site(registered_on_player_receive_fields, w));
    }
    template <class F> void register_on_cheat(F&& f, CallPlace w = CallPlace::here()) {
        registered_on_cheats.add(std::forward<F>(f), callback_site(registered_on_cheats, w));
    }
    template <class F> void register_on_craft(F&& f, CallPlace w = CallPlace::here()) {
        registered_on_crafts.add(std::forward<F>(f), callback_site(registered_on_crafts, w));
    }
    template <class F> void register_craft_predict(F&& f, CallPlace w = CallPlace::here()) {
        registered_craft_predicts.add(std::forward<F>(f), callback_site(registered_craft_predicts, w));
    }
    template <class F> void register_on_protection_violation(F&& f, CallPlace w = CallPlace::here()) {
        registered_on_protection_violation.add(std::forward<F>(f),
                                               callback_site(registered_on_protection_violation, w));
    }
    template <class F> void register_on_item_eat(F&& f, CallPlace w = CallPlace::here()) {
        registered_on_item_eats.add(std::forward<F>(f), callback_site(registered_on_item_eats, w));
    }
    template <class F> void register_on_punchplayer(F&& f, CallPlace w = CallPlace::here()) {
        registered_on_punchplayers.add(std::forward<F>(f), callback_site(registered_on_punchplayers, w));
    }

    // Where a callback of `list` comes from: the package loading now (the
    // core's own when none) and `where`, numbered within the package.
    template <class... L>
    std::shared_ptr<const CallbackSite> callback_site(const HookList<L...>& list, CallPlace where) {
        return make_callback_site(list.kind(), where);
    }
    std::shared_ptr<const CallbackSite> make_callback_site(const std::string& kind, CallPlace where,
                                                           const std::string& detail = "");

    // Walks `list` and combines the results by `mode` (see RunMode). The list
    // parameter is typed, so "not a list" cannot reach here.
    template <class... L, class... A>
    static Value run_callbacks(const HookList<L...>& list, int mode, A&&... args) {
        return list.run(mode, std::forward<A>(args)...);
    }

    // Hook results that carry an item stack back (craft and eat hooks).
    static Value stack_value(const ItemStack& s);
    static std::optional<ItemStack> value_stack(const Value& v);

    ItemStack on_craft(ItemStack stack, const ObjectRef& player, const std::vector<ItemStack>& old_grid,
                       Inventory* craft_inv);
    ItemStack craft_predict(ItemStack stack, const ObjectRef& player, const std::vector<ItemStack>& old_grid,
                            Inventory* craft_inv);

    // Map generator mirrors, keyed by `name` or by the engine's identifier.
    std::map<std::string, Value> registered_biomes, registered_ores, registered_decorations;
    // The engine's registration, mirrored when it answers with an identifier.
    std::optional<std::string> register_biome(const Value& def);
    std::optional<std::string> register_ore(const Value& def);
    std::optional<std::string> register_decoration(const Value& def);
    // Empties the mirror (the same map stays in place), then the engine's registry.
    void clear_registered_biomes();
    void clear_registered_ores();
    void clear_registered_decorations();
    // Older packages: calls `fn` at once with the map generator's parameters.
    void register_on_mapgen_init(const std::function<void(const Value& params)>& fn);

    // ------------------------------------------------ replaceable core operations
    // Each is a slot: callers always go through the slot at the moment of use.
    struct PlaceResult {
        ItemStack stack;
        std::optional<bool> success;
    };
    std::function<PlaceResult(ItemStack& stack, const ObjectRef& placer, const PointedThing& pointed,
                              std::optional<int> param2)>
        item_place, item_place_node;
    std::function<ItemStack(ItemStack& stack, const ObjectRef& placer, const PointedThing& pointed)>
        item_place_object;
    std::function<ItemStack(ItemStack& stack, const ObjectRef& dropper, Pos pos)> item_drop;
    std::function<void(NodePos pos, const Node& node, const ObjectRef& puncher, const PointedThing* pointed)>
        node_punch;
    std::function<void(NodePos pos, const Node& node, const ObjectRef& digger)> node_dig;
    std::function<void(NodePos pos, const std::vector<std::string>& drops, const ObjectRef& digger)>
        handle_node_drops;
    std::function<bool(NodePos pos, const std::string& name)> is_protected;

    // ---------------------------------------------------------- shared helpers
    // Schedules `fn` once at least `seconds` of server steps have passed.
    void after(double seconds, std::function<void()> fn);
    // The same with a value that must be a number or text reading as one;
    // anything else throws "Invalid tolvane.after invocation".
    void after(const Value& seconds, std::function<void()> fn);

    struct PrivCheck {
        bool ok = true;
        std::vector<std::string> missing;
    };
    PrivCheck check_player_privs(const std::string& name, const std::map<std::string, bool>& privs) const;
    std::vector<ObjectRef> get_connected_players() const;

    static std::uint64_t hash_node_position(Pos p) {
        return (static_cast<std::uint64_t>(static_cast<std::int64_t>(p.z) + 32768) << 32) |
               (static_cast<std::uint64_t>(static_cast<std::int64_t>(p.y) + 32768) << 16) |
               static_cast<std::uint64_t>(static_cast<std::int64_t>(p.x) + 32768);
    }
    static Pos get_position_from_hash(std::uint64_t h) {
        const double x = static_cast<double>(h % 65536) - 32768;
        h /= 65536;
        const double y = static_cast<double>(h % 65536) - 32768;
        h /= 65536;
        const double z = static_cast<double>(h % 65536) - 32768;
        return {x, y, z};
    }
    int get_item_group(const std::string& name, const std::string& group) const;
    int get_node_group(const std::string& name, const std::string& group) const;   // deprecated
    std::optional<Pos> setting_get_pos(const std::string& name) const;
    void record_protection_violation(Pos pos, const std::string& name);
    int raillike_group(const std::string& name);

    // ------------------------------------------------- compatibility names
    // The obsolete dig property helpers: all one operation that only logs
    // where it was called from and a warning.
    void digprop_err(CallPlace where = CallPlace::here()) const;
    void digprop_constanttime(double = 0, CallPlace w = CallPlace::here()) const { digprop_err(w); }
    void digprop_stonelike(double = 0, CallPlace w = CallPlace::here()) const { digprop_err(w); }
    void digprop_dirtlike(double = 0, CallPlace w = CallPlace::here()) const { digprop_err(w); }
    void digprop_gravellike(double = 0, CallPlace w = CallPlace::here()) const { digprop_err(w); }
    void digprop_woodlike(double = 0, CallPlace w = CallPlace::here()) const { digprop_err(w); }
    void digprop_leaveslike(double = 0, CallPlace w = CallPlace::here()) const { digprop_err(w); }
    void digprop_glasslike(double = 0, CallPlace w = CallPlace::here()) const { digprop_err(w); }
    void node_metadata_inventory_move_allow_all() const;
    void add_to_creative_inventory(const std::string& itemstring) const;
    // The latest node action at `pos` within `range` nodes and `seconds`; nothing when none.
    std::optional<RollbackAction> rollback_get_last_node_actor(Pos pos, int range, double seconds) const;
    // The core in method form for older packages (see env_table.h).
    EnvTable env{*this};
    // The core operations reachable by name from `env`, taking and giving plain
    // values (positions as {x, y, z}, nodes as {name, param1, param2}); null
    // for a name that is not one of them.
    std::function<Values(const Values& args)> env_operation(const std::string& key);

    // Shorthands for the log.
    void log(LogLevel level, const std::string& line) const { host_.log(level, line); }

    // ------------------------------------------------------------ core modules
    std::unique_ptr<PrivilegeRegistry> privileges;
    std::unique_ptr<AuthModule> auth;
    std::unique_ptr<StatModule> stat;
    std::unique_ptr<ChatCommands> chatcommands;
    std::unique_ptr<FallingModule> falling;
    std::unique_ptr<ItemEntityModule> item_entity;
    std::unique_ptr<ModStorage> storage;
    std::unique_ptr<Profiler> profiler;
    std::unique_ptr<DebugModule> debugging;   // only with "mod_debugging"

    // Public interfaces of content packages, looked up by their type. Each
    // interface type names the package that provides it,
    //     static constexpr std::string_view package = "stairs";
    // and only that package may provide it, once, while it loads. The lookup
    // gives null while no package provided it: the package is absent, or has
    // not loaded yet (a caller lists it among its dependencies, optional ones
    // included, so that it loads first). See docs/packages.md.
    template <PackageInterface Api>
    Api* api() const {
        auto it = package_apis_.find(std::type_index(typeid(Api)));
        return it == package_apis_.end() ? nullptr : static_cast<Api*>(it->second.get());
    }
    // Refuses (RegistrationError) outside the load of Api::package, and a second time.
    template <PackageInterface Api>
    void provide_api(std::type_identity_t<std::shared_ptr<Api>> impl) {
        const std::type_index key(typeid(Api));
        check_api_provider(Api::package, package_apis_.count(key) != 0);
        package_apis_[key] = std::move(impl);
    }

    // The timer step (the first server-step hook); public for the engine's tests.
    // A timer callback that throws is logged at "error" and dropped; the step goes on.
    void timer_step(double dtime);
    std::size_t pending_timer_count() const { return timers_.size() + timers_to_add_.size(); }

private:
    friend class EnvTable;
    void register_builtin_items();
    void install_default_operations();
    // Start-up steps of the modules that live in the core itself.
    void start_register_module();
    void start_deprecated_module();
    void start_misc_module();
    void register_join_and_death_messages();
    // Fills the per-type defaults into a definition (late calls for callbacks).
    void attach_defaults(ItemDef& def) const;
    void check_api_provider(std::string_view package, bool already_provided) const;
    std::optional<std::string> mirror_register(std::map<std::string, Value>& mirror, const Value& def,
                                               std::optional<std::string> id);

    Host& host_;
    // The engine's raw item and alias registration. Private on purpose: only the
    // registration operations above reach it, so no package can register an
    // item or alias past the name rules and defaults.
    RawItemRegistry& raw_;

    struct Timer {
        double time;
        std::function<void()> func;
        const CallbackSite* site;   // who scheduled it, for the profiler
    };
    // The site of a timer scheduled now: the package whose measured callback
    // is running; null (the core's) when none or while nobody measures.
    const CallbackSite* timer_site();
    std::map<std::string, CallbackSite> timer_sites_;    // by package; addresses stay
    const CallbackSite core_timer_site_{"", "timer"};
    std::map<std::string, int> callback_counts_;         // by package and kind, for numbering
    std::vector<Timer> timers_;
    std::vector<Timer> timers_to_add_;

    std::map<std::string, ObjectRef> connected_players_;
    std::map<std::string, int> raillike_ids_;
    int raillike_last_ = 0;
    std::unordered_map<std::string, std::size_t> frozen_extra_sizes_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> package_apis_;   // by interface type
};

}  // namespace tolvane

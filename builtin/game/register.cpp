// Item, alias, entity and modifier registration: the name rules, the per-type
// defaults, the built-in items and the override operation.

#include <array>
#include <string_view>

#include "builtin/game/core.h"
#include "platform/serialize.h"

namespace tolvane {

namespace {

// Names that would clash with the older item string forms.
constexpr std::array<std::string_view, 10> forbidden_item_names = {
    "MaterialItem", "MaterialItem2", "MaterialItem3", "NodeItem", "node",
    "CraftItem",    "craft",         "MBOItem",       "ToolItem", "tool",
};

// Compares the whole name, case included: "node" is refused, "default:node" is not. In
// register_item this can only catch names given with a leading ":", since the others must carry a
// package prefix.
bool is_forbidden(const std::string& name) {
    for (std::string_view f : forbidden_item_names)
        if (name == f) return true;
    return false;
}

// Spelled out as ASCII ranges, so the answer does not depend on the locale.
bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The text rendering of a definition in error messages: its main fields as a
// value literal.
std::string definition_text(const ItemDef& def) {
    auto t = make_table();
    t->set("name", def.name);
    // Written as a number, since the text is needed for a type that matches no known one.
    t->set("type", static_cast<int>(def.type));
    if (!def.description.empty()) t->set("description", def.description);
    std::string text = serialize(Value(t));
    // Cuts the leading "return " of the serialized text, which leaves the bare table literal.
    return text.substr(std::string_view("return ").size());
}

// The older tool fields that register_tool turns into tool capabilities.
constexpr std::array<std::string_view, 11> older_tool_fields = {
    "full_punch_interval", "basetime",       "dt_weight",      "dt_crackiness",  "dt_crumbliness", "dt_cuttability",
    "basedurability",      "dd_weight",      "dd_crackiness",  "dd_crumbliness", "dd_cuttability",
};

}  // namespace

// Fills the default definitions and the replaceable slots. It has to run before items are
// registered: attach_defaults copies callbacks out of these definitions, and register_item calls
// the register_craft slot. The lambdas capture this, so the core must outlive the definitions that
// hold them.
void Core::install_default_operations() {
    // Defaults of definitions call the core slots "late": they look the slot up
    // each time they run, so replacing item_place (say) reaches every item.
    OnPlace late_place = [this](ItemStack& stack, const ObjectRef& placer,
                                const PointedThing& pointed) -> std::optional<ItemStack> {
        if (!item_place) return std::nullopt;
        // The place operation returns more than a stack; an on_place callback passes on the stack
        // alone.
        return item_place(stack, placer, pointed, std::nullopt).stack;
    };
    OnDrop late_drop = [this](ItemStack& stack, const ObjectRef& dropper, Pos pos) -> std::optional<ItemStack> {
        if (!item_drop) return std::nullopt;
        return item_drop(stack, dropper, pos);
    };
    OnPunchNode late_punch = [this](Pos pos, const Node& node, const ObjectRef& puncher,
                                    const PointedThing& pointed) {
        if (node_punch) node_punch(pos, node, puncher, &pointed);
    };
    OnDig late_dig = [this](Pos pos, const Node& node, const ObjectRef& digger) {
        if (node_dig) node_dig(pos, node, digger);
    };

    // The none type gets on_place but no on_drop, so such an item can be dropped only through a
    // callback of its own.
    auto make_default = [&](ItemType type) {
        auto def = std::make_shared<ItemDef>();
        def->type = type;
        def->on_place = late_place;
        if (type != ItemType::none) def->on_drop = late_drop;
        return def;
    };
    nodedef_default = make_default(ItemType::node);
    nodedef_default->usable = false;
    nodedef_default->on_punch = late_punch;
    nodedef_default->on_dig = late_dig;
    // The compatibility operation node_metadata_inventory_move_allow_all does
    // not exist yet when this default is built, so it holds no inventory callbacks.
    craftitemdef_default = make_default(ItemType::craft);
    tooldef_default = make_default(ItemType::tool);
    // attach_defaults does not copy stack_max; register_tool sets the 1 on each tool itself.
    tooldef_default->stack_max = 1;
    noneitemdef_default = make_default(ItemType::none);

    register_alias = [this](const std::string& name, const std::string& target) {
        if (is_forbidden(name)) throw RegistrationError("Unable to register alias: Name is forbidden: " + name);
        // An item takes precedence over an alias in either order: here the alias is skipped with a
        // warning, and register_item removes an alias whose name it takes over.
        if (registered_items.find(name)) {
            log(LogLevel::none, "WARNING: Not registering alias, item with same name is already defined: " + name +
                                    " -> " + target);
            return;
        }
        registered_aliases.set(name, target);
        // Both sides are updated together, the core's own registry and the engine's, so that they
        // agree on which aliases exist.
        raw_.register_alias_raw(name, target);
    };
    register_craft = [this](const CraftDef& recipe) { host_.register_craft(recipe); };
    // The single point a protection package replaces.
    is_protected = [](Pos, const std::string&) { return false; };
}

// Fills callbacks that are still empty and leaves set ones alone, so it can run again on the same
// definition, as override_item does after an edit. What it copies are the late-binding lambdas,
// not the operations they look up.
void Core::attach_defaults(ItemDef& def) const {
    const ItemDef* d = nullptr;
    switch (def.type) {
    case ItemType::node: d = nodedef_default.get(); break;
    case ItemType::craft: d = craftitemdef_default.get(); break;
    case ItemType::tool: d = tooldef_default.get(); break;
    case ItemType::none: d = noneitemdef_default.get(); break;
    }
    // Reached with no default when the type is unknown or the defaults are not built yet; the
    // definition then stays as it is.
    if (!d) return;
    if (!def.on_place) def.on_place = d->on_place;
    if (!def.on_drop) def.on_drop = d->on_drop;
    if (def.type == ItemType::node) {
        if (!def.on_punch) def.on_punch = d->on_punch;
        if (!def.on_dig) def.on_dig = d->on_dig;
        if (!def.usable) def.usable = d->usable;
    }
}

// Returns the name to register under. A leading ":" is removed and skips the other checks, which
// lets a package register outside its own prefix: ":default:stone" gives "default:stone". Without
// it, package "foo" may register "foo:bar_1", while "bar_1" and "foo:bar-1" both throw.
std::string Core::check_modname_prefix(const std::string& name) const {
    if (!name.empty() && name[0] == ':') return name.substr(1);
    const std::string prefix = host_.get_current_modname() + ":";
    if (name.compare(0, prefix.size(), prefix) != 0)
        throw RegistrationError("Name " + name +
                                " does not follow naming conventions: \"modname:\" or \":\" prefix required");
    for (std::size_t i = prefix.size(); i < name.size(); ++i)
        if (!is_name_char(name[i]))
            throw RegistrationError("Name " + name + " does not follow naming conventions: contains unallowed characters");
    return name;
}

// An empty name stands for "no name": the hand is registered as ":".
void Core::register_item(const std::string& given_name, ItemDef def) {
    // Tests the name as given. ":" passes and becomes the empty name only after the prefix is
    // removed.
    if (given_name.empty()) throw RegistrationError("Unable to register item: Name is nil");
    const std::string name = check_modname_prefix(given_name);
    if (is_forbidden(name)) throw RegistrationError("Unable to register item: Name is forbidden: " + name);
    def.name = name;

    switch (def.type) {
    case ItemType::node:
        // A box the definition brings is kept. Otherwise it follows the draw type, and for other
        // draw types it stays unset.
        if (!def.selection_box) {
            if (def.drawtype == DrawType::nodebox) {
                def.selection_box = def.node_box;
            } else if (def.drawtype == DrawType::fencelike) {
                NodeBox post;
                post.type = "fixed";
                // A post a quarter of a node wide, from -1/8 to 1/8 on X and Z, and a full node
                // high, from -1/2 to 1/2.
                post.fixed.push_back({-1.0 / 8, -1.0 / 2, -1.0 / 8, 1.0 / 8, 1.0 / 2, 1.0 / 8});
                def.selection_box = post;
            }
        }
        break;
    case ItemType::craft:
    case ItemType::tool:
    case ItemType::none:
        break;
    default:
        throw RegistrationError("Unable to register item: Type is invalid: " + definition_text(def));
    }
    attach_defaults(def);
    // A paramtype2 the definition sets itself is kept, even for a flowing liquid.
    if (def.type == ItemType::node && def.liquidtype == LiquidType::flowing && !def.paramtype2)
        def.paramtype2 = ParamType2::flowingliquid;

    // The older way of declaring cooking and fuel recipes.
    if (!def.cookresult_itemstring.empty()) {
        CraftDef cook;
        cook.type = "cooking";
        cook.output = def.cookresult_itemstring;
        cook.items = {name};
        cook.cooktime = def.furnace_cooktime.value_or(-1);
        cook.registered_by = host_.get_current_modname();
        // Goes through the slot, so a wrapper such as the one DebugModule installs sees this
        // recipe too. The item is not in the registries yet at this point.
        register_craft(cook);
    }
    // Zero still makes a fuel recipe; an unset or negative time makes none.
    if (def.furnace_burntime && *def.furnace_burntime >= 0) {
        CraftDef fuel;
        fuel.type = "fuel";
        fuel.items = {name};
        fuel.burntime = *def.furnace_burntime;
        fuel.registered_by = host_.get_current_modname();
        register_craft(fuel);
    }

    // Copied definitions carry the sites of the original; each name gets its own.
    def.callback_sites = std::make_shared<const ItemCallbackSites>(
        host_.get_current_modname(), std::string(def.type == ItemType::node ? "node " : "item ") + name);

    // One shared object from here on: the item registry, the type registry and the engine call all
    // get this pointer. def has been moved from and must not be read below.
    auto ptr = std::make_shared<ItemDef>(std::move(def));
    // The number of extra fields at registration, which unfrozen_items later compares with the
    // current number.
    frozen_extra_sizes_[name] = ptr->extra.size();
    registered_items.set(name, ptr);
    // A name registered again under another type leaves its old type registry.
    ItemMap* by_type[] = {&registered_nodes, &registered_craftitems, &registered_tools};
    // Null for the none type, so the loop below removes such a name from all three type
    // registries.
    ItemMap* own = ptr->type == ItemType::node    ? &registered_nodes
                   : ptr->type == ItemType::craft ? &registered_craftitems
                   : ptr->type == ItemType::tool  ? &registered_tools
                                                  : nullptr;
    for (ItemMap* m : by_type) {
        if (m == own) m->set(name, ptr);
        else m->erase(name);
    }
    // Done before the item reaches the engine, so the name is not an alias and an item there at
    // once. The engine is told only if an alias existed.
    if (registered_aliases.erase(name) != 0) raw_.unregister_alias_raw(name);
    raw_.register_item_raw(ptr);
}

// Overwrites whatever type the definition came with, so a copied item definition can be registered
// as a node.
void Core::register_node(const std::string& name, ItemDef def) {
    def.type = ItemType::node;
    register_item(name, std::move(def));
}

void Core::register_craftitem(const std::string& name, ItemDef def) {
    def.type = ItemType::craft;
    // The older image field counts only when no inventory image is given.
    if (def.inventory_image.empty() && !def.image.empty()) def.inventory_image = def.image;
    register_item(name, std::move(def));
}

// Sets the stack size to 1 whatever the definition says, then builds tool capabilities from the
// older fields when no capabilities are given. With basetime = 2 and dt_weight = "x" among the
// extra fields, legacy_fields gets basetime = 2 and the text value is skipped.
void Core::register_tool(const std::string& name, ItemDef def) {
    def.type = ItemType::tool;
    def.stack_max = 1;
    if (def.inventory_image.empty() && !def.image.empty()) def.inventory_image = def.image;
    if (!def.tool_capabilities) {
        bool any = false;
        ToolCapabilities caps;
        for (std::string_view field : older_tool_fields) {
            auto it = def.extra.find(std::string(field));
            if (it == def.extra.end() || !it->second.is_number()) continue;
            any = true;
            // This one is stored twice, in its own member and, like the other older fields, in
            // legacy_fields.
            if (field == "full_punch_interval") caps.full_punch_interval = it->second.as_number();
            caps.legacy_fields[std::string(field)] = it->second.as_number();
        }
        // With no numeric older field found, the capabilities stay unset rather than becoming an
        // empty set.
        if (any) def.tool_capabilities = caps;
    }
    register_item(name, std::move(def));
}

void Core::override_item(const std::string& name, const std::function<void(ItemDef&)>& changes) {
    // The changes are tested first for a new name, then for a new type, and
    // only then is a missing definition an error: the changes are applied to
    // the definition, or to a blank one named `name` when there is none.
    ItemDef* def = registered_items.find(name);
    ItemDef blank;
    blank.name = name;
    const ItemDef& before = def ? *def : blank;
    // The edit works on a copy, so the registered definition is untouched if the changes throw or
    // one of the checks below refuses them.
    ItemDef edited = before;
    changes(edited);
    if (edited.name != before.name)
        throw RegistrationError("Attempt to redefine name of " + name + " to " + quote_string(edited.name));
    if (edited.type != before.type)
        throw RegistrationError("Attempt to redefine type of " + name + " to " +
                                quote_string(item_type_name(edited.type)));
    if (!def) throw RegistrationError("Attempt to override non-existent item " + name);
    // A callback the edit cleared reads through to the default again.
    attach_defaults(edited);
    *def = std::move(edited);
    // Taken again after the edit, so extra fields added through an override are not reported by
    // unfrozen_items.
    frozen_extra_sizes_[def->name] = def->extra.size();
    // The assignment above changed the shared object in place, so the type registries already show
    // the edit. The engine is handed the definition again, which needs the shared pointer from the
    // entries and not the plain one from find().
    auto it = registered_items.entries().find(def->name);
    if (it != registered_items.entries().end()) raw_.register_item_raw(it->second);
}

// Lists items whose number of extra fields differs from the one last recorded: 2 at registration
// and 3 now is listed. It compares counts, not contents. Names that are no longer registered are
// passed over.
std::vector<std::string> Core::unfrozen_items() const {
    std::vector<std::string> out;
    for (const auto& [name, size] : frozen_extra_sizes_) {
        auto it = registered_items.entries().find(name);
        if (it != registered_items.entries().end() && it->second->extra.size() != size) out.push_back(name);
    }
    return out;
}

// Follows the same prefix rule as items. A second registration under the same name replaces the
// map entry, while holders of the earlier definition keep theirs.
void Core::register_entity(const std::string& given_name, EntityDef def) {
    if (given_name.empty()) throw RegistrationError("Unable to register entity: Name is nil");
    const std::string name = check_modname_prefix(given_name);
    def.name = name;
    const std::string package = host_.get_current_modname();
    const std::string label = "entity " + name + " ";
    // Each callback gets a site with the package and a label such as "entity foo:cart on_step".
    // The entries are positional, so their order must match the members of EntityCallbackSites.
    def.callback_sites = std::make_shared<const EntityCallbackSites>(
        EntityCallbackSites{{package, label + "on_activate"},
                            {package, label + "on_step"},
                            {package, label + "on_punch"},
                            {package, label + "on_rightclick"},
                            {package, label + "get_staticdata"}});
    registered_entities[name] = std::make_shared<EntityDef>(std::move(def));
}

// The names start with ":" because they carry no package prefix. item_place and item_drop must be
// set before this runs, since the unknown item captures their values here.
void Core::register_builtin_items() {
    ItemDef unknown;
    unknown.type = ItemType::none;
    unknown.description = "Unknown Item";
    unknown.walkable = true;
    unknown.tiles = {"trans.png"};
    unknown.inventory_image = "unknown_item.png";
    // The operations as they are now, not looked up later.
    unknown.on_place = [place = item_place](ItemStack& stack, const ObjectRef& placer,
                                            const PointedThing& pointed) -> std::optional<ItemStack> {
        if (!place) return std::nullopt;
        return place(stack, placer, pointed, std::nullopt).stack;
    };
    // The none type has no default on_drop, so without this callback the unknown item would have
    // none.
    unknown.on_drop = [drop = item_drop](ItemStack& stack, const ObjectRef& dropper,
                                         Pos pos) -> std::optional<ItemStack> {
        if (!drop) return std::nullopt;
        return drop(stack, dropper, pos);
    };
    unknown.groups = {{"not_in_creative_inventory", 1}};
    unknown.diggable = true;
    unknown.pointable = false;
    register_item(":unknown", std::move(unknown));

    // What air and ignore have in common; the callers below add only the param type and the
    // sunlight flag, in which the two differ.
    auto airlike = [](const std::string& description) {
        ItemDef d;
        d.type = ItemType::node;
        d.description = description;
        d.inventory_image = "unknown_node.png";
        d.wield_image = "unknown_node.png";
        d.drawtype = DrawType::airlike;
        d.walkable = false;
        d.pointable = false;
        d.diggable = false;
        d.buildable_to = true;
        d.air_equivalent = true;
        d.drop = Drop::string("");
        d.groups = {{"not_in_creative_inventory", 1}};
        return d;
    };
    ItemDef air = airlike("Air (you hacker you!)");
    air.paramtype = ParamType::light;
    air.sunlight_propagates = true;
    register_item(":air", std::move(air));

    ItemDef ignore = airlike("Ignore (you hacker you!)");
    ignore.paramtype = ParamType::none;
    ignore.sunlight_propagates = false;
    register_item(":ignore", std::move(ignore));

    // Sets no callbacks: attach_defaults gives it the late on_place, and its on_drop stays empty.
    ItemDef hand;
    hand.type = ItemType::none;
    hand.groups = {{"not_in_creative_inventory", 1}};
    register_item(":", std::move(hand));
}

// Needs install_default_operations and the item operations in place first, because the built-in
// items take their callbacks from them.
void Core::start_register_module() {
    // The raw registration is already out of reach (private raw_), and the
    // registries and hook lists exist with the core.
    for (std::string_view f : forbidden_item_names) {
        // Written straight to both registries: the register_alias slot throws for exactly these
        // names.
        registered_aliases.set(std::string(f), "");
        raw_.register_alias_raw(std::string(f), "");
    }
    register_builtin_items();
    register_join_and_death_messages();
}

}  // namespace tolvane

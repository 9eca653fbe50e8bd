// Compatibility names kept so older packages still load: they log and do
// nothing, or forward to their current form.

#include "builtin/game/core.h"

namespace tolvane {

namespace {

Pos value_pos(const Value& v) { return {v["x"].as_number(), v["y"].as_number(), v["z"].as_number()}; }

// Writes the same x, y and z keys that value_pos reads, so a position returned by one env
// operation can be passed to another.
Value pos_value(Pos p) {
    auto t = make_table();
    t->set("x", p.x);
    t->set("y", p.y);
    t->set("z", p.z);
    return t;
}

// A name that is not a string leaves the default name of Node in place; 0 is the fallback for both
// params.
Node value_node(const Value& v) {
    Node n;
    if (v["name"].is_string()) n.name = v["name"].as_string();
    n.param1 = static_cast<std::uint8_t>(v["param1"].as_number(0));
    n.param2 = static_cast<std::uint8_t>(v["param2"].as_number(0));
    return n;
}

Value node_value(const Node& n) {
    auto t = make_table();
    t->set("name", n.name);
    t->set("param1", static_cast<int>(n.param1));
    t->set("param2", static_cast<int>(n.param2));
    return t;
}

// A node name list given as one name or as a list of names.
std::vector<std::string> value_names(const Value& v) {
    std::vector<std::string> names;
    // One name gives a list of one. From a table only the strings in its list part are kept, so
    // "a", 3, "b" gives "a" and "b"; other values give an empty list.
    if (v.is_string()) names.push_back(v.as_string());
    else if (v.is_table() && v.as_table())
        for (const Value& n : v.as_table()->list)
            if (n.is_string()) names.push_back(n.as_string());
    return names;
}

// Lets an operation read arguments the caller left out: with two arguments, index 2 gives nil
// instead of reading past the end. The nil is static because a reference to it is returned.
const Value& arg(const Values& args, std::size_t i) {
    static const Value nil;
    return i < args.size() ? args[i] : nil;
}

}  // namespace

void Core::start_deprecated_module() {
    // The compatibility operations are members of the core; `env` starts empty.
}

void Core::digprop_err(CallPlace where) const {
    // Logs the place of the call ahead of the warning, so the package that still uses the old
    // function can be found.
    log(LogLevel::info, std::string("stack traceback: ") + where.file + ":" + std::to_string(where.line) +
                            ": in " + where.function);
    log(LogLevel::info, "WARNING: The tolvane.digprop_* functions are obsolete and need to be replaced by item groups.");
}

void Core::node_metadata_inventory_move_allow_all() const {
    log(LogLevel::info, "WARNING: tolvane.node_metadata_inventory_move_allow_all is obsolete and does nothing.");
}

void Core::add_to_creative_inventory(const std::string&) const {
    log(LogLevel::info, "WARNING: tolvane.add_to_creative_inventory: This function is deprecated and does nothing.");
}

std::optional<RollbackAction> Core::rollback_get_last_node_actor(Pos pos, int range, double seconds) const {
    auto actions = host_.rollback_get_node_actions(pos, range, seconds, 1);
    // A missing list and an empty one both mean that no actor is known.
    if (!actions || actions->empty()) return std::nullopt;
    return actions->front();
}

// Builds the adapter for one key: it unpacks the loose argument list, makes the typed call and
// packs the result. The adapters hold references to the host or to this core and must not outlive
// them. An unknown key gives an empty function, which EnvTable::lookup tests for.
std::function<Values(const Values& args)> Core::env_operation(const std::string& key) {
    using Op = std::function<Values(const Values&)>;
    Host& h = host_;
    if (key == "get_node") return Op([&h](const Values& a) { return Values{node_value(h.get_node(value_pos(arg(a, 0))))}; });
    if (key == "get_node_or_nil")
        return Op([&h](const Values& a) {
            auto n = h.get_node_or_nil(value_pos(arg(a, 0)));
            // A missing node is returned as a single nil, not as an empty result list, so the
            // caller gets one value either way.
            return n ? Values{node_value(*n)} : Values{Value()};
        });
    if (key == "set_node" || key == "add_node")
        return Op([&h](const Values& a) { return Values{h.set_node(value_pos(arg(a, 0)), value_node(arg(a, 1)))}; });
    if (key == "remove_node")
        return Op([&h](const Values& a) { return Values{h.remove_node(value_pos(arg(a, 0)))}; });
    if (key == "get_node_light")
        return Op([&h](const Values& a) {
            std::optional<double> tod;
            // The time is passed on only if it is a number; otherwise the host gets an empty
            // optional.
            if (arg(a, 1).is_number()) tod = arg(a, 1).as_number();
            return Values{h.get_node_light(value_pos(arg(a, 0)), tod)};
        });
    if (key == "find_node_near")
        return Op([&h](const Values& a) {
            // The cast drops the fraction of the radius: 3.9 searches with 3.
            auto p = h.find_node_near(value_pos(arg(a, 0)), static_cast<int>(arg(a, 1).as_number()),
                                      value_names(arg(a, 2)));
            return p ? Values{pos_value(*p)} : Values{Value()};
        });
    if (key == "find_nodes_in_area")
        return Op([&h](const Values& a) {
            // The positions travel in one table, which is empty if nothing matched.
            auto list = make_table();
            for (Pos p : h.find_nodes_in_area(value_pos(arg(a, 0)), value_pos(arg(a, 1)), value_names(arg(a, 2))))
                list->list.push_back(pos_value(p));
            return Values{Value(list)};
        });
    if (key == "chat_send_all")
        return Op([&h](const Values& a) {
            h.chat_send_all(arg(a, 0).as_string());
            return Values{};
        });
    if (key == "chat_send_player")
        return Op([&h](const Values& a) {
            h.chat_send_player(arg(a, 0).as_string(), arg(a, 1).as_string());
            return Values{};
        });
    if (key == "get_item_group" || key == "get_node_group")
        return Op([this](const Values& a) {
            return Values{get_item_group(arg(a, 0).as_string(), arg(a, 1).as_string())};
        });
    if (key == "hash_node_position")
        return Op([](const Values& a) {
            // The hash crosses as a double, which holds whole numbers exactly up to 2^53;
            // get_position_from_hash casts it back to an integer.
            return Values{static_cast<double>(hash_node_position(value_pos(arg(a, 0))))};
        });
    if (key == "get_position_from_hash")
        return Op([](const Values& a) {
            return Values{pos_value(get_position_from_hash(static_cast<std::uint64_t>(arg(a, 0).as_number())))};
        });
    if (key == "is_protected")
        return Op([this](const Values& a) {
            // The slot is read at each call, so a package that replaces is_protected later is
            // respected even through a cached method. An empty slot means not protected.
            return Values{is_protected ? is_protected(value_pos(arg(a, 0)), arg(a, 1).as_string()) : false};
        });
    if (key == "get_current_modname") return Op([&h](const Values&) { return Values{h.get_current_modname()}; });
    if (key == "get_worldpath") return Op([&h](const Values&) { return Values{h.world_path()}; });
    return nullptr;
}

// Finds a method in the cache or builds it on first use. The returned pointer refers to an entry
// owned by methods_, and null means there is no such operation. Unknown keys are not cached, so
// they are looked up afresh each time.
const EnvTable::Method* EnvTable::lookup(const std::string& key) {
    auto it = methods_.find(key);
    if (it != methods_.end()) return &it->second;
    // One warning per table: the flag is set at the first key not in the cache, whether or not
    // that key turns out to exist.
    if (!warned_) {
        warned_ = true;
        core_.log(LogLevel::info, "WARNING: tolvane.env:[...] is deprecated and should be replaced with tolvane.[...]");
    }
    auto op = core_.env_operation(key);
    if (!op) return nullptr;
    // Drops the leading table before the operation sees its arguments: env, pos, node becomes pos,
    // node, so arg index 0 is the position. An empty list stays empty, as stepping past its begin
    // would be invalid.
    Method method = [op = std::move(op)](const Values& args) {
        // args[0] is the env table of the method-form call.
        Values rest(args.size() > 1 ? args.begin() + 1 : args.end(), args.end());
        return op(rest);
    };
    return &methods_.emplace(key, std::move(method)).first->second;
}

}  // namespace tolvane

// The base world's block modifiers: lava cooling, cactus and papyrus growth,
// leaf decay with its trunk cache and search budget, grass that spreads and
// dies, moss. The growth and cooling rules call the functions of the
// `default` table through forwarding actions that look the slot up at every
// call, so a package that replaces one after registration is the one that runs.
#include <cmath>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "builtin/game/core.h"
#include "builtin/game/falling.h"
#include "builtin/game/item.h"
#include "games/tolvane_game/mods/default/default.h"
#include "platform/item_stack.h"
#include "platform/sound_service.h"

namespace tolvane {

namespace {

// Leaf searches allowed per second of game time.
constexpr double kTrunkSearchesPerSecond = 5000;
// Grass needs this much light above the dirt.
constexpr int kGrassLight = 13;

Pos above(Pos p) { return {p.x, p.y + 1, p.z}; }
Pos below(Pos p) { return {p.x, p.y - 1, p.z}; }

// The rules read only loaded blocks, so that a rule at the edge of the
// active area never loads (or generates) what lies beyond it; a node there
// reads as "ignore", as it would were the block missing for good.
std::string name_at(const Host& host, Pos p) {
    const std::optional<Node> n = host.peek_node(p);
    return n ? n->name.str() : std::string("ignore");
}

bool lets_light_through(const ItemDef& def) {
    return def.sunlight_propagates || def.paramtype == ParamType::light;
}

// Runs a function of the table for a block modifier. A fault is logged
// without the position, so that a function failing on every node of the
// world is one line word for word, which the log writes once per window
// rather than flooding it; the runner goes on with the other modifiers.
void run_guarded(Core& core, const char* function, const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        core.log(LogLevel::error, std::string("default.") + function + " failed in a block modifier: " + e.what());
    } catch (...) {
        core.log(LogLevel::error, std::string("default.") + function + " failed in a block modifier");
    }
}

using AbmAction = std::function<void(Pos, const Node&, int, int)>;

AbmAction forward_pos(Core& core, const char* function, std::function<void(Pos)> DefaultApi::*slot) {
    return [&core, function, slot](Pos p, const Node&, int, int) {
        run_guarded(core, function, [&] {
            const auto& fn = default_api(core).*slot;   // looked up now: a replacement counts
            if (fn) fn(p);
        });
    };
}

AbmAction forward_pos_node(Core& core, const char* function,
                           std::function<bool(Pos, const Node&)> DefaultApi::*slot) {
    return [&core, function, slot](Pos p, const Node& node, int, int) {
        run_guarded(core, function, [&] {
            const auto& fn = default_api(core).*slot;
            if (fn) fn(p, node);
        });
    };
}

void cool_lava(Core& core, Pos p, const char* into) {
    core.host().set_node(p, Node{into, 0, 0});
    SoundParams where;
    where.pos = p;
    where.gain = 0.25;
    where.max_hear_distance = 16;
    core.host().sound_play(SimpleSound{"default_cool_lava", 1.0}, where);
}

// Climbs the column of `name` from p (at most 4); true, with `top` the node
// above it, when it is shorter than 4 and air lies above.
bool room_above_column(Host& host, Pos p, const std::string& name, Pos& top) {
    Pos q = p;
    int height = 0;
    while (height < 4 && name_at(host, q) == name) {
        ++height;
        q.y += 1;
    }
    if (height == 4 || name_at(host, q) != "air") return false;
    top = q;
    return true;
}

bool grow_cactus(Core& core, Pos p, const Node& node) {
    if (node.param2 >= 4) return false;   // lying on its side
    Host& host = core.host();
    if (core.get_item_group(name_at(host, below(p)), "sand") == 0) return false;
    Pos top;
    if (!room_above_column(host, p, "default:cactus", top)) return false;
    host.set_node(top, Node{"default:cactus", 0, 0});
    return true;
}

bool grow_papyrus(Core& core, Pos p, const Node&) {
    Host& host = core.host();
    const Pos ground = below(p);
    const std::string under = name_at(host, ground);
    if (under != "default:dirt_with_grass" && under != "default:dirt") return false;
    if (!host.peek_node_near(ground, 3, {"group:water"})) return false;
    Pos top;
    if (!room_above_column(host, p, "default:papyrus", top)) return false;
    host.set_node(top, Node{"default:papyrus", 0, 0});
    return true;
}

bool is_trunk(Core& core, const std::string& name) {
    const ItemDef* def = core.registered_nodes.find(name);
    return def && def->group("tree") != 0;
}

void leaf_decay(Core& core, Pos p, const Node& node) {
    DefaultApi& api = default_api(core);
    Host& host = core.host();
    const ItemDef* def = core.registered_nodes.find(node.name);
    const int range = def ? def->group("leafdecay") : 0;
    if (range <= 0) return;
    if (node.param2 != 0) return;   // placed by a player

    const std::uint64_t key = Core::hash_node_position(p);
    if (api.leafdecay_enable_cache) {
        if (auto it = api.leafdecay_trunk_cache.find(key); it != api.leafdecay_trunk_cache.end()) {
            // A trunk in a block that is not loaded still holds the leaf.
            const std::optional<Node> trunk = host.peek_node(it->second);
            if (!trunk || trunk->name == "ignore" || is_trunk(core, trunk->name)) return;
            api.leafdecay_trunk_cache.erase(it);
        }
    }

    if (api.leafdecay_trunk_find_allow_accumulator <= 0) return;   // tried again on a later pass
    --api.leafdecay_trunk_find_allow_accumulator;

    // The edge of the loaded world counts as a trunk: no leaf falls for lack
    // of knowing what lies beyond.
    if (const std::optional<Pos> found = host.peek_node_near(p, range, {"ignore", "group:tree"})) {
        if (api.leafdecay_enable_cache) api.leafdecay_trunk_cache[key] = *found;
        return;
    }

    const bool drops_itself = def->group("leafdecay_drop") != 0;
    for (const std::string& item : get_node_drops(core, node.name, "")) {
        const ItemStack stack(item);
        if (stack.empty()) continue;
        if (stack.name == node.name && !drops_itself) continue;
        const Pos at{p.x + host.random_unit() - 0.5, p.y + host.random_unit() - 0.5, p.z + host.random_unit() - 0.5};
        host.add_item(at, stack);
    }
    host.remove_node(p);
    nodeupdate(core, p);
}

void grass_growth(Core& core, Pos p) {
    Host& host = core.host();
    const Pos up = above(p);
    const std::string top = name_at(host, up);
    const ItemDef* def = core.registered_nodes.find(top);
    if (!def || top == "ignore") return;
    if (!lets_light_through(*def) || def->liquidtype != LiquidType::none) return;
    if (host.peek_node_light(up).value_or(0) < kGrassLight) return;
    host.set_node(p, Node{top == "default:snow" ? "default:dirt_with_snow" : "default:dirt_with_grass", 0, 0});
}

void grass_removal(Core& core, Pos p) {
    Host& host = core.host();
    const std::string top = name_at(host, above(p));
    if (top == "ignore") return;
    const ItemDef* def = core.registered_nodes.find(top);
    if (!def) return;
    if (!lets_light_through(*def) || def->liquidtype != LiquidType::none)
        host.set_node(p, Node{"default:dirt", 0, 0});
}

AbmDef modifier(std::vector<std::string> nodenames, std::vector<std::string> neighbors, double interval, int chance,
                std::optional<bool> catch_up, AbmAction action) {
    AbmDef d;
    d.nodenames = std::move(nodenames);
    d.neighbors = std::move(neighbors);
    d.interval = interval;
    d.chance = chance;
    if (catch_up) d.catch_up = *catch_up;   // otherwise the runner's default
    d.action = std::move(action);
    return d;
}

}  // namespace

void install_world_functions(Core& core, DefaultApi& api) {
    api.cool_lava_source = [&core](Pos p) { cool_lava(core, p, "default:obsidian"); };
    api.cool_lava_flowing = [&core](Pos p) { cool_lava(core, p, "default:stone"); };
    api.grow_cactus = [&core](Pos p, const Node& n) { return grow_cactus(core, p, n); };
    api.grow_papyrus = [&core](Pos p, const Node& n) { return grow_papyrus(core, p, n); };
}

void register_world_modifiers(Core& core) {
    const auto no_catch_up = std::optional<bool>(false);
    const auto by_default = std::optional<bool>();
    core.register_abm(modifier({"default:lava_flowing"}, {"group:water"}, 1, 2, no_catch_up,
                               forward_pos(core, "cool_lava_flowing", &DefaultApi::cool_lava_flowing)));
    core.register_abm(modifier({"default:lava_source"}, {"group:water"}, 1, 2, no_catch_up,
                               forward_pos(core, "cool_lava_source", &DefaultApi::cool_lava_source)));
    core.register_abm(modifier({"default:cactus"}, {"group:sand"}, 50, 20, by_default,
                               forward_pos_node(core, "grow_cactus", &DefaultApi::grow_cactus)));
    core.register_abm(modifier({"default:papyrus"}, {"default:dirt", "default:dirt_with_grass", "default:sand"}, 50,
                               20, by_default, forward_pos_node(core, "grow_papyrus", &DefaultApi::grow_papyrus)));
    core.register_abm(modifier({"group:leafdecay"}, {"air", "group:liquid"}, 2, 5, by_default,
                               [&core](Pos p, const Node& n, int, int) { leaf_decay(core, p, n); }));
    core.register_abm(modifier({"default:dirt"}, {}, 2, 200, no_catch_up,
                               [&core](Pos p, const Node&, int, int) { grass_growth(core, p); }));
    core.register_abm(modifier({"default:dirt_with_grass", "default:dirt_with_dry_grass"}, {}, 2, 20, no_catch_up,
                               [&core](Pos p, const Node&, int, int) { grass_removal(core, p); }));
    core.register_abm(modifier({"default:cobble"}, {"group:water"}, 17, 200, no_catch_up,
                               [&core](Pos p, const Node&, int, int) {
                                   core.host().set_node(p, Node{"default:mossycobble", 0, 0});
                               }));

    // The leaf searches of one step: set, not added to, so what one step
    // leaves over does not pile up for the next.
    core.register_globalstep([&core](double dtime) {
        default_api(core).leafdecay_trunk_find_allow_accumulator =
            static_cast<int>(std::floor(dtime * kTrunkSearchesPerSecond));
    });
}

}  // namespace tolvane

// The fire package: the two flames, the per-area fire sounds and the four
// block modifiers (extinguish, die out, ignite, burn). The modifiers look at
// the 3 x 3 x 3 cube around a node many times a second in a large fire, so
// they read raw nodes and keep one small table of what each content id is
// (flammable, igniter, puts out fire), filled from the definitions as ids
// are first met.
#include <cmath>
#include <memory>
#include <vector>

#include "builtin/game/core.h"
#include "builtin/game/falling.h"
#include "builtin/game/node_desc.h"
#include "games/tolvane_game/mods/fire/fire.h"

namespace tolvane {

namespace {

constexpr const char* kBasic = "fire:basic_flame";
constexpr const char* kPermanent = "fire:permanent_flame";

enum Kind : unsigned char {
    kKnown = 1,
    kFlammable = 2,
    kIgniter = 4,
    kPutsOut = 8,
    kAir = 16,
};

// What each content id is, as far as fire cares.
class Kinds {
public:
    explicit Kinds(const Host& host) : host_(host) {}

    unsigned char of(ContentId id) {
        if (id >= table_.size()) table_.resize(std::size_t(id) + 1, 0);
        unsigned char& k = table_[id];
        if (!(k & kKnown)) {
            k = kKnown;
            if (host_.content_name(id) == "air") k |= kAir;
            if (const ItemDef* def = host_.content_def(id)) {
                auto in = [&](const char* g) {
                    auto it = def->groups.find(g);
                    return it != def->groups.end() && it->second != 0;
                };
                if (in("flammable")) k |= kFlammable;
                if (in("igniter")) k |= kIgniter;
                if (in("puts_out_fire")) k |= kPutsOut;
            }
        }
        return k;
    }

private:
    const Host& host_;
    std::vector<unsigned char> table_;
};

// The first node of `kind` within one node of `p`, in the map's search
// order (the node itself, then the shell around it, z outermost, x
// innermost); nodes not loaded never match.
std::optional<Pos> near(const Host& host, Kinds& kinds, Pos p, unsigned char kind) {
    const NodePos c(p);
    auto match = [&](NodePos q) {
        const std::optional<RawNode> n = host.get_raw_node(q);
        return n && (kinds.of(n->content) & kind);
    };
    if (match(c)) return c.to_pos();
    for (int z = -1; z <= 1; ++z)
        for (int y = -1; y <= 1; ++y)
            for (int x = -1; x <= 1; ++x) {
                if (!x && !y && !z) continue;
                const NodePos q{c.x + x, c.y + y, c.z + z};
                if (match(q)) return q.to_pos();
            }
    return std::nullopt;
}

// Every node of `kind` within one node of `p`, in the same order.
std::vector<Pos> all_near(const Host& host, Kinds& kinds, Pos p, unsigned char kind) {
    std::vector<Pos> out;
    const NodePos c(p);
    auto take = [&](NodePos q) {
        const std::optional<RawNode> n = host.get_raw_node(q);
        if (n && (kinds.of(n->content) & kind)) out.push_back(q.to_pos());
    };
    take(c);
    for (int z = -1; z <= 1; ++z)
        for (int y = -1; y <= 1; ++y)
            for (int x = -1; x <= 1; ++x)
                if (x || y || z) take({c.x + x, c.y + y, c.z + z});
    return out;
}

std::pair<Pos, Pos> area_of(Pos pos, int d) {
    const NodePos n(pos);
    auto low = [d](int v) { return std::floor(double(v) / d) * d; };
    const Pos p0{low(n.x), low(n.y), low(n.z)};
    return {p0, p0 + Pos{double(d - 1), double(d - 1), double(d - 1)}};
}

void update_sounds(Core& core, FireApi& fire, Pos pos) {
    Host& host = core.host();
    const auto [p0, p1] = fire.get_area_p0p1(pos);
    const Pos centre = p0 + Pos{2.5, 2.5, 2.5};
    const std::size_t flames = host.find_nodes_in_area(p0, p1, {kBasic}).size();
    std::string wanted;
    double gain = 0;
    if (flames >= 9) {
        wanted = "fire_large";
        gain = 0.7;
    } else if (flames > 0) {
        wanted = "fire_small";
        gain = 0.9;
    }
    const std::uint64_t key = Core::hash_node_position(p0);
    auto play = [&] {
        SoundParams params;
        params.pos = centre;
        params.max_hear_distance = 16;
        params.loop = true;
        params.gain = gain;
        return FireSound{host.sound_play({wanted, 1.0}, params), wanted};
    };
    auto it = fire.sounds.find(key);
    if (it == fire.sounds.end()) {
        if (!wanted.empty()) fire.sounds[key] = play();
    } else if (wanted.empty()) {
        host.sound_stop(it->second.handle);
        fire.sounds.erase(it);
    } else if (it->second.name != wanted) {
        host.sound_stop(it->second.handle);
        it->second = play();
    }
}

NodeDesc flame(std::string description) {
    return {.description = std::move(description),
            .tiles = {Tile{"fire_basic_flame_animated.png",
                           {.animation = TileAnimation{.type = "vertical_frames", .aspect_w = 16, .aspect_h = 16,
                                                       .length = 1}}}},
            .groups = {{"igniter", 2}, {"dig_immediate", 3}},
            .drawtype = DrawType::firelike,
            .inventory_image = "fire_basic_flame.png",
            .paramtype = ParamType::light,
            .sunlight_propagates = true,
            .walkable = false,
            .buildable_to = true,
            .light_source = 14,
            .damage_per_second = 4,
            .drop = Drop::string(""),
            .on_blast = [](Pos, double) {}};
}

void load_fire(Core& core) {
    auto api = std::make_shared<FireApi>();
    FireApi& fire = *api;
    auto kinds = std::make_shared<Kinds>(core.host());
    fire.get_area_p0p1 = [&fire](Pos pos) { return area_of(pos, fire.D); };
    fire.update_sounds_around = [&core, &fire](Pos pos) { update_sounds(core, fire, pos); };
    fire.on_flame_add_at = [&fire](Pos pos) { fire.update_sounds_around(pos); };
    fire.on_flame_remove_at = [&fire](Pos pos) { fire.update_sounds_around(pos); };
    fire.find_pos_for_flame_around = [&core, kinds](Pos pos) { return near(core.host(), *kinds, pos, kAir); };
    fire.flame_should_extinguish = [&core, kinds](Pos pos) { return near(core.host(), *kinds, pos, kPutsOut); };
    core.provide_api<FireApi>(api);

    // Sound updates wait for the next step, so that everything that changed
    // in this one is seen at once.
    NodeDesc basic = flame("Basic Flame");
    basic.on_construct = [&core](Pos pos) {
        core.after(0, [&core, pos] { core.api<FireApi>()->on_flame_add_at(pos); });
    };
    basic.on_destruct = [&core](Pos pos) {
        core.after(0, [&core, pos] { core.api<FireApi>()->on_flame_remove_at(pos); });
    };
    core.register_node(kBasic, to_item_def(std::move(basic)));
    core.register_node(kPermanent, to_item_def(flame("Permanent Flame")));

    AbmDef extinguish;
    extinguish.nodenames = {kBasic, kPermanent};
    extinguish.neighbors = {"group:puts_out_fire"};
    extinguish.interval = 3;
    extinguish.chance = 2;
    extinguish.catch_up = false;
    extinguish.action = [&core](Pos pos, const Node&, int, int) {
        core.host().remove_node(pos);
        SoundParams params;
        params.pos = pos;
        params.max_hear_distance = 16;
        params.gain = 0.25;
        core.host().sound_play({"fire_extinguish_flame", 1.0}, params);
    };
    core.register_abm(std::move(extinguish));

    if (core.host().setting_get_bool("disable_fire")) {
        AbmDef die;
        die.nodenames = {kBasic};
        die.interval = 7;
        die.chance = 2;
        die.catch_up = false;
        die.action = [&core](Pos pos, const Node&, int, int) { core.host().remove_node(pos); };
        core.register_abm(std::move(die));
        return;
    }

    AbmDef ignite;
    ignite.nodenames = {"group:flammable"};
    ignite.neighbors = {"group:igniter"};
    ignite.interval = 7;
    ignite.chance = 16;
    ignite.catch_up = false;
    ignite.action = [&core](Pos pos, const Node&, int, int) {
        FireApi* f = core.api<FireApi>();
        if (f->flame_should_extinguish(pos)) return;
        const std::optional<Pos> at = f->find_pos_for_flame_around(pos);
        // Fire is never started on protected ground.
        if (at && !core.is_protected(*at, "")) core.host().set_node(*at, Node{kBasic});
    };
    core.register_abm(std::move(ignite));

    AbmDef burn;
    burn.nodenames = {kBasic};
    burn.interval = 5;
    burn.chance = 16;
    burn.catch_up = false;
    burn.action = [&core, kinds](Pos pos, const Node&, int, int) {
        Host& host = core.host();
        const std::vector<Pos> fuel = all_near(host, *kinds, pos, kFlammable);
        if (fuel.empty()) {
            host.remove_node(pos);
            return;
        }
        if (host.random_int(1, 4) != 1) return;
        // The first flammable node that is not protected burns away; a
        // protected one feeds the flame but never burns.
        for (const Pos& p : fuel) {
            if (core.is_protected(p, "")) continue;
            host.remove_node(p);
            nodeupdate(core, p);
            return;
        }
    };
    core.register_abm(std::move(burn));
}

}  // namespace

PackageInfo fire_package() {
    return {.name = "fire", .load = load_fire};
}

}  // namespace tolvane

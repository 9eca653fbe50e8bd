// The flowers' map generation module: each flower and the fertile mushrooms
// as simple decorations on the base world's soils, thin enough that a meadow
// shows a few and a forest floor a mushroom now and then.
#include <string>
#include <vector>

#include "builtin/game/core.h"
#include "games/tolvane_game/mods/flowers/flowers.h"
#include "platform/errors.h"
#include "platform/value.h"

namespace tolvane::flowers_pkg {

namespace {

// Builds the noise table used as a decoration's density. One spread serves all three axes, while
// octaves and persist are fixed here, so callers differ only in offset, scale, spread and seed.
Value noise(double offset, double scale, double spread, int seed) {
    auto n = make_table();
    n->set("offset", offset);
    n->set("scale", scale);
    auto s = make_table();
    s->set("x", spread);
    s->set("y", spread);
    s->set("z", spread);
    n->set("spread", Value(s));
    n->set("seed", seed);
    n->set("octaves", 3);
    n->set("persist", 0.6);
    return n;
}

Value names(std::vector<std::string> items) {
    auto t = make_table();
    for (auto& s : items) t->list.emplace_back(std::move(s));
    return t;
}

// Registers one decoration or throws, so a refusal ends the caller's run before the later ones are
// tried. seed_hint only reaches the error text; the seed in use is the one inside density, so
// callers pass the same number twice.
void add(Core& core, const std::string& decoration, std::vector<std::string> place_on, Value density, int seed_hint) {
    auto t = make_table();
    t->set("deco_type", "simple");
    t->set("place_on", names(std::move(place_on)));
    t->set("sidelen", 16);
    t->set("noise_params", std::move(density));
    t->set("y_min", 1);
    t->set("y_max", 31000);
    t->set("decoration", decoration);
    if (!core.register_decoration(t))
        throw RegistrationError("flowers: the decoration of " + decoration + " was refused (seed " +
                                std::to_string(seed_hint) + ")");
}

}  // namespace

void load_mapgen(Core& core, FlowersApi& api) {
    // The stored function keeps a reference to core, so core must outlive every later call.
    api.register_decorations = [&core] {
        // These names are not read from api.datas, so a new flower row needs its name added here
        // too.
        const char* flowers[] = {"rose", "tulip", "dandelion_yellow", "geranium", "viola", "dandelion_white"};
        int seed = 436;
        for (const char* f : flowers) {
            add(core, std::string("flowers:") + f, {"default:dirt_with_grass"}, noise(0, 0.006, 100, seed), seed);
            // Gives each flower its own seed: rose 436, tulip 536, up to dandelion_white at 936.
            seed += 100;
        }
        add(core, "flowers:mushroom_fertile_brown", {"default:dirt_with_grass"}, noise(0, 0.004, 100, 2), 2);
        add(core, "flowers:mushroom_fertile_red", {"default:dirt_with_grass"}, noise(0, 0.004, 100, 3), 3);
    };
    api.register_decorations();
}

}  // namespace tolvane::flowers_pkg

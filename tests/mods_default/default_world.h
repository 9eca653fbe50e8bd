#pragma once
// A running engine with the base package and its neighbours loaded, on an
// empty map, for the tests of the base package.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "builtin/game/core.h"
#include "builtin/game/core_game.h"
#include "engine/engine.h"
#include "games/tolvane_game/game.h"
#include "games/tolvane_game/mods/default/default.h"

namespace tolvane {

class DefaultWorld {
public:
    // `extra` names further (empty) packages that count as installed.
    explicit DefaultWorld(const std::vector<std::string>& extra = {}) {
        static std::atomic<int> counter{0};
        dir_ = std::filesystem::temp_directory_path() /
               ("tolvane-mods-default-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(dir_);
        engine::EngineOptions o;
        o.make_game = tolvane::make_core_game;
        o.world_dir = dir_;
        // The game's "moreores" and "shields" count as installed only when
        // `extra` names them, so tests choose which gates are open. The
        // player's condition (hud: hunger takes over eating; gauges: a bar
        // object over every player) is tested on its own in tests/mods_hud.
        auto named = [&](const std::string& n) { return std::find(extra.begin(), extra.end(), n) != extra.end(); };
        std::vector<std::string> enabled;
        for (const PackageInfo& p : tolvane_game_packages()) {
            if ((p.name == "moreores" || p.name == "shields") && !named(p.name)) continue;
            if (p.name == "hud" || p.name == "gauges") continue;
            o.packages.push_back(p);
            enabled.push_back(p.name);
        }
        for (const std::string& name : extra) {
            if (std::find(enabled.begin(), enabled.end(), name) != enabled.end()) continue;
            PackageInfo p;
            p.name = name;
            p.load = [](Core&) {};
            o.packages.push_back(p);
            enabled.push_back(name);
        }
        // The base package's own book is tested here: the book editor, which
        // gives the blank book another use, stays out (tests/mods_aids has it).
        std::erase(enabled, std::string("bookex"));
        o.enabled_packages = enabled;
        o.settings = {{"mg_name", "empty"}};
        o.log_to_stderr = false;
        o.capture_log = true;
        o.random_seed = 7;
        engine_ = std::make_unique<engine::Engine>(std::move(o));
        const tolvane::Result<void> s = engine_->start();
        if (!s.ok()) ADD_FAILURE() << "engine start: " << s.error().message;
        engine_->logger().set_max_level(LogLevel::info);
    }
    ~DefaultWorld() {
        engine_.reset();
        std::filesystem::remove_all(dir_);
    }

    engine::Engine& engine() { return *engine_; }
    Core& core() { return tolvane::core_of(engine_->game()); }
    Host& host() { return *engine_; }
    DefaultApi& api() { return *core().api<DefaultApi>(); }
    const ItemDef& def(const std::string& name) { return core().node_def(name); }

    ObjectRef join(const std::string& name) {
        auto r = engine_->connect_player(name);
        if (!r.player) ADD_FAILURE() << "join " << name << ": " << r.refusal;
        return r.player;
    }

    void set(Pos p, const std::string& name, int param2 = 0) {
        host().set_node(p, Node{name, 0, static_cast<std::uint8_t>(param2)});
    }
    std::string name_at(Pos p) { return host().get_node(p).name; }
    NodeMeta& meta(Pos p) { return *host().get_meta(p); }

    // Places the player's wielded stack against the top of the node at `under`.
    void place_on(const ObjectRef& player, Pos under) {
        ItemStack stack = player->get_wielded_item();
        const PointedThing pt = PointedThing::node(under, Pos{under.x, under.y + 1, under.z});
        const ItemDef* d = core().registered_items.find(stack.name);
        std::optional<ItemStack> out;
        if (d && d->on_place)
            out = d->on_place(stack, player, pt);
        else
            out = core().item_place(stack, player, pt, std::nullopt).stack;
        player->set_wielded_item(out ? *out : stack);
    }
    // Digs the node at `p` as the digger would, through its on_dig.
    void dig(Pos p, const ObjectRef& digger) {
        const Node n = host().get_node(p);
        const ItemDef& d = def(n.name);
        if (d.on_dig)
            d.on_dig(p, n, digger);
        else
            core().node_dig(p, n, digger);
    }

    bool logged(LogLevel level, const std::string& line) {
        for (const auto& [lv, text] : engine_->logger().captured())
            if (lv == level && text == line) return true;
        return false;
    }
    const std::vector<std::pair<std::string, std::string>>& forms(const std::string& player) {
        return engine_->session(player)->forms;
    }
    int count_in(const ObjectRef& player, const std::string& item) {
        int n = 0;
        for (const ItemStack& s : player->get_inventory()->get_list("main"))
            if (s.name == item) n += s.count;
        return n;
    }

private:
    std::filesystem::path dir_;
    std::unique_ptr<engine::Engine> engine_;
};

}  // namespace tolvane

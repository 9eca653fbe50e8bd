#pragma once
// A world with the base package and the flowers, for the tests of the world's
// own changes (block modifiers). Rules can be run once at a node through the
// registered modifier's action, or by letting the engine's runner work.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "builtin/game/core.h"
#include "builtin/game/item_entity.h"
#include "games/tolvane_game/mods/default/default.h"
#include "platform/item_stack.h"
#include "tests/support/world_fixture.h"

namespace world_rules {

using tolvane::Pos;

class WorldRulesTest : public ::testing::Test {
protected:
    WorldRulesTest() : w({.packages = {"default", "flowers"}}) { w.engine().set_timeofday(0.5); }

    tolvane::DefaultApi& api() { return *w.core().api<tolvane::DefaultApi>(); }

    // The registered modifier whose first node name is `first`.
    const tolvane::AbmDef& rule(const std::string& first) {
        for (const auto& abm : w.core().registered_abms)
            if (!abm.nodenames.empty() && abm.nodenames.front() == first) return abm;
        ADD_FAILURE() << "no block modifier for " << first;
        static const tolvane::AbmDef none;
        return none;
    }
    // Runs that modifier's action once at `p` on the node there.
    void act(const std::string& first, Pos p) {
        const tolvane::AbmDef& r = rule(first);
        if (r.action) r.action(p, w.node(p), 0, 0);
    }

    // A closed, dark room of stone with air from c - 2 to c + 2.
    void dark_room(Pos c) {
        w.fill({c.x - 3, c.y - 3, c.z - 3}, {c.x + 3, c.y + 3, c.z + 3}, "default:stone");
        w.fill({c.x - 2, c.y - 2, c.z - 2}, {c.x + 2, c.y + 2, c.z + 2}, "air");
    }
    // Makes the light at `p` (air now) exactly `level`: 15 under the open
    // sky, 14 under a roof beside the sky, 13 and 12 one and two nodes from a
    // mese lamp (light 14) in a dark room. The node below p is left for the
    // test to set.
    void light_at(Pos p, int level) {
        switch (level) {
        case 15: break;
        case 14: w.set_node({p.x, p.y + 1, p.z}, "default:stone"); break;
        case 13: dark_room(p); w.set_node({p.x + 1, p.y, p.z}, "default:meselamp"); break;
        case 12: dark_room(p); w.set_node({p.x + 2, p.y, p.z}, "default:meselamp"); break;
        default: ADD_FAILURE() << "no set-up for light " << level;
        }
    }
    // Loads the blocks around p (one block every way): the rules that look
    // only at loaded blocks see the world's edge wherever a block is missing.
    void load_around(Pos p) {
        for (int dz = -1; dz <= 1; ++dz)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) w.node({p.x + 16 * dx, p.y + 16 * dy, p.z + 16 * dz});
    }
    int light(Pos p) { return w.host().peek_node_light(p).value_or(-1); }

    // Dropped items within `r` of `p`, as item name to count.
    int dropped(Pos p, double r, const std::string& name) {
        int n = 0;
        for (const auto& o : w.objects_near(p, r))
            if (auto* item = tolvane::as_item_entity(o)) {
                const tolvane::ItemStack s(item->itemstring);
                if (s.name == name) n += s.count;
            }
        return n;
    }

    // Lets the engine's runner work for `seconds` in steps of `dt`, with a
    // player near `where` so that its blocks are active.
    void run_world(Pos where, double seconds, double dt = 1.0) {
        if (!player) player = w.add_player("watcher", where);
        else player->set_pos(where);
        w.step(static_cast<int>(std::ceil(seconds / dt)), dt);
    }

    test::WorldFixture w;
    tolvane::ObjectRef player;
};

}  // namespace world_rules

// Changing one field of a HUD element: the field named gets the value when
// it is of the field's kind; anything else leaves the element as it was.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/objects/server_object.h"
#include "platform/hud.h"

using tolvane::HudElement;
using tolvane::HudValue;
using tolvane::HudVec2;

TEST(HudFieldTest, FieldsTakeValuesOfTheirKindOnly) {
    struct Case {
        std::string stat;
        HudValue value;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"number", 7.0, true},
        {"number", std::string("7"), false},
        {"number", std::nan(""), false},
        {"item", 3.0, true},
        {"direction", 2.0, true},
        {"text", std::string("hud_air_fg.png"), true},
        {"name", std::string("breath"), true},
        {"text", 1.0, false},
        {"position", HudVec2{0.5, 1}, true},
        {"offset", HudVec2{15, -87}, true},
        {"size", HudVec2{24, 24}, true},
        {"scale", HudVec2{INFINITY, 1}, false},
        {"world_pos", tolvane::Pos{1, 2, 3}, true},
        {"position", tolvane::Pos{1, 2, 3}, false},
        {"type", std::string("image"), false},
        {"colour", 1.0, false},
    };
    for (const Case& c : cases) {
        HudElement e;
        e.type = "statbar";
        const HudElement before = e;
        EXPECT_EQ(tolvane::hud_set_field(e, c.stat, c.value), c.ok) << c.stat;
        if (!c.ok) EXPECT_EQ(e, before) << c.stat;
        else EXPECT_NE(e, before) << c.stat;
    }
}

TEST(HudFieldTest, OnlyPlayersGetElementsOfKindsAClientDraws) {
    engine::objects::ServerObject player(nullptr, 1, true), entity(nullptr, 2, false);
    HudElement bar;
    bar.type = "statbar";
    EXPECT_FALSE(entity.hud_add(bar).has_value());
    const auto first = player.hud_add(bar);
    ASSERT_TRUE(first.has_value());
    HudElement odd;
    odd.type = "hologram";
    EXPECT_FALSE(player.hud_add(odd).has_value());
    // Ids are never handed out twice, so a removed element's id stays dead.
    EXPECT_TRUE(player.hud_remove(*first));
    const auto second = player.hud_add(bar);
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(*first, *second);
    EXPECT_FALSE(player.hud_get(*first).has_value());
    EXPECT_EQ(player.hud_get(*second), bar);
}

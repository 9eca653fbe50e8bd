// The hand and the base tools. Everything a tool can do is in its
// capabilities; digging and wear are the core's and the engine's work.
#include <optional>
#include <string>
#include <vector>

#include "builtin/game/core.h"
#include "games/tolvane_game/mods/gauges/default/default_tools.h"

namespace tolvane {

namespace {

// Describes the hand and the tools as rows of numbers and turns them into item definitions for the
// core. A tool row holds its look, its punch values and a list of dig-group rows; tool_def builds
// the item from it and calls capabilities to convert the group rows. The hand skips the tool row
// and calls capabilities directly. Registration runs hand, base tools, diamond tools, then an
// alias, and the item names get their "default:" prefix only at that point.
constexpr double kNone = -1;   // a level the entry cannot dig

// One dig group of one tool. The tables fill this struct and ToolRow by position, so reordering
// fields would silently change the meaning of the numbers.
struct CapRow {
    const char* group;
    // Digging times for ratings 1, 2 and 3 of the group; kNone marks a rating that gets no entry.
    double level1, level2, level3;
    // The tools have positive counts here; the hand's rows pass 0.
    int uses;
    int maxlevel;
};

struct ToolRow {
    const char* name;         // without "default:"
    const char* description;
    const char* image;
    double full_punch_interval;
    int max_drop_level;
    // Row order is free, but a group should appear once per tool, since a repeated one replaces
    // the earlier entry.
    std::vector<CapRow> caps;
};

// Shared by the tools and the hand, so both follow the same rule for missing ratings.
ToolCapabilities capabilities(double full_punch_interval, int max_drop_level, const std::vector<CapRow>& rows) {
    ToolCapabilities caps;
    caps.full_punch_interval = full_punch_interval;
    caps.max_drop_level = max_drop_level;
    for (const CapRow& row : rows) {
        GroupCap cap;
        const double times[] = {row.level1, row.level2, row.level3};
        // Ratings count from 1 and the array from 0, hence the shift. For the wooden pickaxe's
        // "cracky" row, rating 1 is kNone and stays absent from the map, rating 2 gets 2.00 and
        // rating 3 gets 1.20. Comparing doubles exactly is fine, because the marker is copied and
        // never computed.
        for (int level = 1; level <= 3; ++level)
            if (times[level - 1] != kNone) cap.times[level] = times[level - 1];
        cap.uses = row.uses;
        cap.maxlevel = row.maxlevel;
        caps.groupcaps[row.group] = cap;
    }
    return caps;
}

const std::vector<ToolRow>& base_tools() {
    // Within a group row the numbers are three times, then uses, then maxlevel: the stone
    // pickaxe's "cracky" row reads 3.00, 1.20 and 0.80, with 20 uses and maxlevel 1. The two
    // numbers after the image are the full punch interval and the drop level.
    static const std::vector<ToolRow> rows = {
        {"pick_wood", "Wooden Pickaxe", "default_tool_woodpick.png", 1.2, 0,
         {{"cracky", kNone, 2.00, 1.20, 10, 1}, {"fleshy", kNone, 0.95, 0.6, 15, 1}}},
        {"pick_stone", "Stone Pickaxe", "default_tool_stonepick.png", 1.3, 0,
         {{"cracky", 3.00, 1.20, 0.80, 20, 1}, {"fleshy", kNone, 0.7, 0.5, 25, 1}}},
        {"pick_steel", "Steel Pickaxe", "default_tool_steelpick.png", 1.0, 1,
         {{"cracky", 4.00, 1.60, 1.00, 30, 2}, {"fleshy", kNone, 0.6, 0.35, 35, 1}}},
        {"pick_mese", "Mese Pickaxe", "default_tool_mesepick.png", 0.65, 3,
         {{"cracky", 2.0, 1.0, 0.5, 20, 3},
          {"crumbly", 2.0, 1.0, 0.5, 20, 3},
          {"snappy", 2.0, 1.0, 0.5, 20, 3},
          {"fleshy", kNone, 0.6, 0.5, 80, 1}}},
        {"shovel_wood", "Wooden Shovel", "default_tool_woodshovel.png", 1.2, 0,
         {{"crumbly", 3.00, 0.80, 0.50, 10, 1}, {"fleshy", kNone, 1.05, 0.70, 25, 1}}},
        {"shovel_stone", "Stone Shovel", "default_tool_stoneshovel.png", 1.4, 0,
         {{"crumbly", 1.50, 0.50, 0.30, 20, 1}, {"fleshy", kNone, 0.75, 0.50, 40, 1}}},
        {"shovel_steel", "Steel Shovel", "default_tool_steelshovel.png", 1.1, 1,
         {{"crumbly", 1.50, 0.70, 0.60, 30, 2}, {"fleshy", kNone, 0.45, 0.30, 50, 1}}},
        {"axe_wood", "Wooden Axe", "default_tool_woodaxe.png", 1.0, 0,
         {{"choppy", kNone, 1.40, 0.80, 10, 1}, {"fleshy", kNone, 0.70, 0.50, 5, 1}}},
        {"axe_stone", "Stone Axe", "default_tool_stoneaxe.png", 1.2, 0,
         {{"choppy", 3.00, 1.00, 0.60, 20, 1}, {"fleshy", kNone, 0.60, 0.40, 15, 1}}},
        {"axe_steel", "Steel Axe", "default_tool_steelaxe.png", 0.9, 1,
         {{"choppy", 3.00, 1.60, 1.00, 30, 2}, {"fleshy", kNone, 0.40, 0.25, 25, 1}}},
        {"sword_wood", "Wooden Sword", "default_tool_woodsword.png", 0.9, 0,
         {{"fleshy", kNone, 1.10, 0.60, 10, 1}, {"snappy", kNone, 0.9, 0.45, 10, 1}, {"choppy", kNone, kNone, 0.90, 20, 0}}},
        {"sword_stone", "Stone Sword", "default_tool_stonesword.png", 1.1, 0,
         {{"fleshy", kNone, 0.80, 0.40, 20, 1}, {"snappy", kNone, 0.75, 0.35, 20, 1}, {"choppy", kNone, kNone, 0.70, 20, 0}}},
        {"sword_steel", "Steel Sword", "default_tool_steelsword.png", 0.8, 1,
         {{"fleshy", 2.00, 0.80, 0.40, 10, 2}, {"snappy", kNone, 0.70, 0.30, 40, 1}, {"choppy", kNone, kNone, 0.65, 40, 0}}},
    };
    return rows;
}

// Diamond tools that older worlds hold under "diamonds:*" (those names are
// aliases of these). No recipe makes them and the creative inventory does not
// offer them; they exist so that such tools keep working. Slightly better than
// steel, short of mese at the hardest blocks.
const std::vector<ToolRow>& legacy_diamond_tools() {
    // Same layout as the base tools. The pickaxe's 2.50 for "cracky" rating 1 lies between steel's
    // 4.00 and mese's 2.0, and its 40 uses exceed the 30 and 20 of those two.
    static const std::vector<ToolRow> rows = {
        {"pick_diamond", "Diamond Pickaxe", "default_tool_diamondpick.png", 0.9, 2,
         {{"cracky", 2.50, 1.20, 0.70, 40, 2}, {"fleshy", kNone, 0.5, 0.3, 40, 1}}},
        {"shovel_diamond", "Diamond Shovel", "default_tool_diamondshovel.png", 1.0, 1,
         {{"crumbly", 1.20, 0.50, 0.30, 40, 2}, {"fleshy", kNone, 0.40, 0.25, 50, 1}}},
        {"axe_diamond", "Diamond Axe", "default_tool_diamondaxe.png", 0.9, 1,
         {{"choppy", 2.50, 1.20, 0.70, 40, 2}, {"fleshy", kNone, 0.35, 0.20, 30, 1}}},
        {"sword_diamond", "Diamond Sword", "default_tool_diamondsword.png", 0.7, 1,
         {{"fleshy", 1.80, 0.70, 0.30, 40, 2}, {"snappy", kNone, 0.60, 0.25, 40, 1}, {"choppy", kNone, kNone, 0.60, 40, 0}}},
    };
    return rows;
}

// Leaves the name and the groups unset: the name is given at registration, and the diamond tools
// add their group afterwards.
ItemDef tool_def(const ToolRow& row) {
    ItemDef def;
    def.description = row.description;
    def.inventory_image = row.image;
    // Shovels are held blade down: the image turned a quarter.
    if (std::string(row.name).rfind("shovel_", 0) == 0) def.wield_image = std::string(row.image) + "^[transformR90";
    def.tool_capabilities = capabilities(row.full_punch_interval, row.max_drop_level, row.caps);
    return def;
}

// The hand is an item like the others, but of type none and registered through register_item
// rather than register_tool.
void register_hand(Core& core) {
    ItemDef hand;
    hand.type = ItemType::none;
    hand.wield_image = "wieldhand.png";
    hand.wield_scale = {1, 1, 2.5};
    // Kept from the built-in hand: the empty item is no inventory entry.
    hand.groups = {{"not_in_creative_inventory", 1}};
    // Interval 0.9 and drop level 0, then the groups a bare hand can dig. "snappy" gets an entry
    // for rating 3 only, while "oddly_breakable_by_hand" has all three ratings.
    hand.tool_capabilities = capabilities(0.9, 0,
                                          {{"fleshy", kNone, 0.75, 0.6, 0, 1},
                                           {"crumbly", kNone, 3.00, 0.70, 0, 1},
                                           {"snappy", kNone, kNone, 0.40, 0, 1},
                                           {"oddly_breakable_by_hand", 7.00, 4.00, 1.40, 0, 3}});
    // Nothing follows the colon because the hand belongs to the item with the empty name.
    core.register_item(":", std::move(hand));
}

}  // namespace

void register_default_tools(Core& core) {
    register_hand(core);
    for (const ToolRow& row : base_tools()) core.register_tool("default:" + std::string(row.name), tool_def(row));
    // Handled apart from the base tools because these need a group that hides them from the
    // creative inventory.
    for (const ToolRow& row : legacy_diamond_tools()) {
        ItemDef def = tool_def(row);
        // Replaces the whole group map, which loses nothing because tool_def sets no groups.
        def.groups = {{"not_in_creative_inventory", 1}};
        core.register_tool("default:" + std::string(row.name), std::move(def));
    }
    // The mese block's old name.
    core.register_alias("default:mese_block", "default:mese");
}

}  // namespace tolvane

/*
 * Registers a set of nodes, tools and craft items under the "bt:" prefix, each shaped to reach one
 * branch of building code such as falling, attaching, dropping or refusing a dig. Small helpers
 * build the item definitions, and load() hands them to the Core when the package is run. Callbacks
 * that have something to report append a line to the one shared Trace, which tests read back
 * afterwards. Worlds get the package through options(), which wraps package() and the wanted
 * settings.
 */
#include "tests/building/test_package.h"

#include <algorithm>

#include "builtin/game/core.h"
#include "builtin/game/item.h"

namespace building_test {

using namespace tolvane;

bool Trace::has(const std::string& e) const { return std::find(events.begin(), events.end(), e) != events.end(); }

// Function-local static, so callbacks and tests in one process share the same events. They carry
// over from one world to the next until a test clears them.
Trace& trace() {
    static Trace t;
    return t;
}

namespace {

ItemDef node(Groups groups = {}) {
    ItemDef d;
    d.groups = std::move(groups);
    return d;
}

ItemDef not_solid(Groups groups = {}) {
    ItemDef d = node(std::move(groups));
    d.walkable = false;
    return d;
}

// Leaving out rarity or tools passes nullopt, which is distinct from giving a rarity of 0, as
// bt:rare0 does.
DropEntry entry(std::vector<std::string> items, std::optional<int> rarity = std::nullopt,
                std::optional<std::vector<std::string>> tools = std::nullopt) {
    return DropEntry{std::move(items), rarity, std::move(tools)};
}

ItemDef with_drop(Drop drop) {
    ItemDef d = node({{"cracky", 3}});
    d.drop = std::move(drop);
    return d;
}

// The capabilities name cracky alone, with a time of 1.0 for each rating from 1 to 3. Nodes in
// crumbly, choppy or snappy have no matching entry in these tools.
ItemDef tool(int uses) {
    ItemDef t;
    ToolCapabilities caps;
    caps.groupcaps["cracky"] = GroupCap{{{1, 1.0}, {2, 1.0}, {3, 1.0}}, uses, 3};
    t.tool_capabilities = caps;
    return t;
}

void load(Core& core) {
    core.register_node("bt:stone", node({{"cracky", 3}}));
    core.register_node("bt:dirt", node({{"crumbly", 3}}));

    // Built with node() rather than not_solid(), so snow keeps the default walkable value while
    // still giving way to a node placed on it.
    ItemDef snow = node({{"crumbly", 3}});
    snow.buildable_to = true;
    core.register_node("bt:snow", snow);

    core.register_node("bt:sand", node({{"crumbly", 3}, {"falling_node", 1}}));
    core.register_node("bt:pumice", node({{"cracky", 3}, {"falling_node", 1}, {"float", 1}}));

    ItemDef water = not_solid();
    water.liquidtype = LiquidType::source;
    water.buildable_to = true;
    water.pointable = false;
    water.diggable = false;
    water.drop = Drop::string("");
    core.register_node("bt:water", water);

    // Leveled and liquid: placing more of it raises the level.
    ItemDef goo = not_solid();
    goo.liquidtype = LiquidType::source;
    goo.leveled = 8;
    goo.paramtype2 = ParamType2::leveled;
    goo.buildable_to = true;
    core.register_node("bt:goo", goo);

    ItemDef torch = not_solid({{"oddly_breakable_by_hand", 3}, {"attached_node", 1}});
    torch.paramtype2 = ParamType2::wallmounted;
    torch.drawtype = DrawType::torchlike;
    core.register_node("bt:torch", torch);

    // Solid but attached: something else can stand on it, so breaking spreads.
    core.register_node("bt:post", node({{"choppy", 3}, {"attached_node", 1}}));
    // Both falls and hangs on its support: the support test must not wait for the fall.
    core.register_node("bt:loose_post", node({{"choppy", 3}, {"attached_node", 1}, {"falling_node", 1}}));
    core.register_node("bt:flower", not_solid({{"snappy", 3}, {"attached_node", 1}}));

    ItemDef chair = node({{"choppy", 3}});
    chair.paramtype2 = ParamType2::facedir;
    core.register_node("bt:chair", chair);

    ItemDef clicker = node({{"cracky", 3}});
    // Returns nullopt, so the handler offers no replacement stack. Clicking at (1,2,3) records
    // "rightclick bt:clicker (1,2,3) with " followed by the stack's text.
    clicker.on_rightclick = [](Pos pos, const Node& n, const ObjectRef&, ItemStack& stack,
                               const PointedThing&) -> std::optional<ItemStack> {
        trace().add("rightclick " + n.name + " " + pos_to_string(pos) + " with " + stack.to_string());
        return std::nullopt;
    };
    core.register_node("bt:clicker", clicker);

    core.register_node("bt:nodrop", with_drop(Drop::string("")));
    // A default-constructed Drop, as opposed to the string form used for bt:nodrop just above.
    core.register_node("bt:empty_table", with_drop(Drop{}));
    core.register_node("bt:lumps", with_drop(Drop::string("bt:core 4")));
    core.register_node("bt:rare0", with_drop(Drop::of(DropTable{{entry({"bt:core"}, 0)}, std::nullopt})));
    // Three entries under a limit of 2, where the second entry carries two names. Taking the first
    // two entries gives three items, stone, dirt and sand, so counting entries and counting items
    // have different results.
    core.register_node("bt:two_of_three",
                       with_drop(Drop::of(DropTable{{entry({"bt:stone"}), entry({"bt:dirt", "bt:sand"}),
                                                     entry({"bt:snow"})},
                                                    2})));
    // The two entries name their tool in different ways: "bt:pick" is a full item name, while
    // "~shovel" is a pattern that bt:shovel_x is there to meet.
    core.register_node("bt:by_tool",
                       with_drop(Drop::of(DropTable{{entry({"bt:core"}, std::nullopt, std::vector<std::string>{"~shovel"}),
                                                     entry({"bt:dirt"}, std::nullopt, std::vector<std::string>{"bt:pick"})},
                                                    std::nullopt})));
    // Order matters with a limit of one: the rare sapling has to come first, because the leaves
    // entry has no rarity and would otherwise use up the limit.
    core.register_node("bt:leaves",
                       with_drop(Drop::of(DropTable{{entry({"bt:sapling"}, 20), entry({"bt:leaves"})}, 1})));
    core.register_node("bt:sapling", not_solid({{"snappy", 3}, {"attached_node", 1}}));

    ItemDef locked = node({{"cracky", 3}});
    locked.can_dig = [](Pos, const ObjectRef&) { return false; };
    core.register_node("bt:locked", locked);

    ItemDef noted = node({{"cracky", 3}});
    // Works from the old node and old metadata passed in, since the node itself is already dug. A
    // note "hi" at (1,2,3) records "after_dig bt:noted (1,2,3) meta hi".
    noted.after_dig_node = [](Pos pos, const Node& old, const Value& oldmeta, const ObjectRef&) {
        trace().add("after_dig " + old.name + " " + pos_to_string(pos) + " meta " +
                    oldmeta["fields"]["note"].as_string());
    };
    core.register_node("bt:noted", noted);

    core.register_tool("bt:pick", tool(10));
    core.register_tool("bt:shovel_x", tool(10));
    // Same capabilities and uses as bt:pick, so a difference between the two comes from after_use
    // alone.
    ItemDef quiet = tool(10);
    quiet.after_use = [](ItemStack&, const ObjectRef&, const Node&, const DigParams&) -> std::optional<ItemStack> {
        trace().add("after_use");
        return std::nullopt;
    };
    core.register_tool("bt:quiet_pick", quiet);

    core.register_craftitem("bt:core", ItemDef{});
    ItemDef apple;
    // The third argument names what is left after eating. Bread omits it, so both forms of
    // item_eat are covered.
    apple.on_use = item_eat(core, 2, std::string("bt:core"));
    core.register_craftitem("bt:apple", apple);
    ItemDef bread;
    bread.on_use = item_eat(core, 3);
    core.register_craftitem("bt:bread", bread);
}

}  // namespace

// load is passed as a function and does not run here; registration waits until the package is
// loaded with a Core.
PackageInfo package() { return PackageInfo{"bt", {}, {}, load}; }

test::WorldOptions options(std::vector<std::pair<std::string, std::string>> settings) {
    test::WorldOptions o;
    o.packages = {test::Package(package())};
    o.settings = std::move(settings);
    return o;
}

}  // namespace building_test

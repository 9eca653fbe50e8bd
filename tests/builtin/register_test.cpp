/*
 * Registers nodes, tools, craftitems, entities and aliases through a Core on a fake host, then
 * checks what was stored, logged or thrown. GoogleTest builds a new fixture object for each test,
 * so a test starts with the builtin items and forbidden-name aliases and with nothing from another
 * test's fixture. Definitions go in through the register calls and are looked up again in the
 * registry for their type; some are also compared with what the engine side, f.raw, received.
 * Refusals are read as message text through error_of, and some tests replace a Core slot to see
 * that calls reach it.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/builtin/fake_host.h"

namespace tolvane::test {
namespace {

class RegisterTest : public ::testing::Test {
protected:
    // core below refers into f, and members are initialised in the order they are declared, so f
    // has to stay first.
    CoreFixture f;
    Core& core = *f.core;

    // Runs `fn` and answers the RegistrationError message, or "" when none.
    template <class Fn>
    static std::string error_of(Fn&& fn) {
        // An exception of another type is not caught here and fails the test. Since "" stands for
        // no error, a RegistrationError with an empty message would read as success.
        try {
            fn();
        } catch (const RegistrationError& e) {
            return e.what();
        }
        return "";
    }
    // Name and type stay at their defaults: the name is passed to the register call as its own
    // argument, and the call chosen decides the registry.
    static ItemDef node(std::string description = {}) {
        ItemDef d;
        d.description = std::move(description);
        return d;
    }
};

// One attempt to register a node while the host's modname is package. An empty error marks a case
// that must succeed, and error is compared whole, not as a substring.
struct NameCase {
    std::string package;
    std::string name;
    std::string stored;   // "" with an error
    std::string error;
};

// Inherits the fixture and its helpers and adds GetParam, so each NameCase runs as its own test
// with its own Core.
class NameRuleTest : public RegisterTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(NameRuleTest, NameRules) {
    const NameCase& c = GetParam();
    // Has to be set before registering, because the prefix is judged against it: under "castle",
    // castle:wall is accepted and default:stone is refused.
    f.host.modname = c.package;
    const std::string error = error_of([&] { core.register_node(c.name, node()); });
    EXPECT_EQ(error, c.error);
    if (c.error.empty()) {
        EXPECT_NE(core.registered_nodes.find(c.stored), nullptr);
    }
}

// These are std::string and not character arrays so that a literal such as "Name castlewall" can
// be joined to them with +.
const std::string prefix_error = " does not follow naming conventions: \"modname:\" or \":\" prefix required";
const std::string chars_error = " does not follow naming conventions: contains unallowed characters";

// A leading ":" lifts the prefix rule and is dropped from the stored name, so ":default:stone" is
// kept as default:stone. It does not lift the forbidden names: ":tool" becomes "tool" and is
// refused under that shorter name. Letters of either case, digits and "_" pass after the prefix,
// while "-", "." and a space do not.
INSTANTIATE_TEST_SUITE_P(
    Names, NameRuleTest,
    ::testing::Values(NameCase{"castle", "castle:wall", "castle:wall", ""},
                      NameCase{"castle", "default:stone", "", "Name default:stone" + prefix_error},
                      NameCase{"castle", ":default:stone", "default:stone", ""},
                      NameCase{"castle", "castle:Wall_2", "castle:Wall_2", ""},
                      NameCase{"castle", "castle:wall-1", "", "Name castle:wall-1" + chars_error},
                      NameCase{"castle", "castle:wall.1", "", "Name castle:wall.1" + chars_error},
                      NameCase{"castle", "castle:wall 1", "", "Name castle:wall 1" + chars_error},
                      NameCase{"castle", "castlewall", "", "Name castlewall" + prefix_error},
                      NameCase{"castle", ":tool", "", "Unable to register item: Name is forbidden: tool"},
                      NameCase{"castle", ":MBOItem", "", "Unable to register item: Name is forbidden: MBOItem"},
                      NameCase{"castle", "", "", "Unable to register item: Name is nil"}));

// A forbidden name is an alias of the empty name, so parsing it gives an empty stack even with a
// count, as in "craft 5". The alias has to be present both in the core's table and on the engine
// side.
TEST_F(RegisterTest, ForbiddenNamesAliasTheHandSoTheirItemStringsYieldNothing) {
    EXPECT_EQ(core.registered_aliases.at("tool"), "");
    EXPECT_EQ(f.raw.aliases.at("NodeItem"), "");
    EXPECT_TRUE(ItemStack::parse("tool", &f.host.defs).empty());
    EXPECT_TRUE(ItemStack::parse("craft 5", &f.host.defs).empty());
    EXPECT_EQ(error_of([&] { core.register_alias("node", "default:stone"); }),
              "Unable to register alias: Name is forbidden: node");
}

TEST_F(RegisterTest, BuiltinItems) {
    const ItemDef* air = core.registered_nodes.find("air");
    ASSERT_NE(air, nullptr);
    EXPECT_FALSE(air->walkable);
    EXPECT_TRUE(air->buildable_to);
    EXPECT_EQ(air->paramtype, ParamType::light);
    // Two levels are checked before the dereference: drop must be set, and it must hold a single
    // item. That item is the empty string, which is a set value and differs from leaving drop
    // unset.
    ASSERT_TRUE(air->drop && air->drop->item);
    EXPECT_EQ(*air->drop->item, "");
    const ItemDef* ignore = core.registered_nodes.find("ignore");
    ASSERT_NE(ignore, nullptr);
    EXPECT_TRUE(ignore->buildable_to);
    EXPECT_FALSE(ignore->sunlight_propagates);
    EXPECT_EQ(ignore->description, "Ignore (you hacker you!)");
    // "unknown" and the hand have no type registry of their own.
    EXPECT_EQ(core.registered_nodes.find("unknown"), nullptr);
    ASSERT_NE(core.registered_items.find("unknown"), nullptr);
    EXPECT_EQ(core.registered_items.find("unknown")->group("not_in_creative_inventory"), 1);
    // The empty name is a real key here, not a failed lookup.
    ASSERT_NE(core.registered_items.find(""), nullptr);
    EXPECT_EQ(core.registered_items.find("")->type, ItemType::none);
    EXPECT_FALSE(core.registered_items.find("")->on_drop);
    EXPECT_EQ(f.raw.items.count("air"), 1u);
}

// A registry lookup that misses tries the alias target once. "stone" leads to default:stone and is
// found; "rock" leads to "stone", which is itself just an alias, so the result is null. The target
// must also be in the registry asked, hence null from the craftitems, and contains_key does not
// follow aliases at all.
TEST_F(RegisterTest, AliasFallThroughFollowsOneStep) {
    core.register_node(":default:stone", node("Stone"));
    core.register_alias("stone", "default:stone");
    core.register_alias("rock", "stone");   // an alias of an alias
    ASSERT_NE(core.registered_nodes.find("stone"), nullptr);
    EXPECT_EQ(core.registered_nodes.find("stone")->name, "default:stone");
    EXPECT_EQ(core.registered_craftitems.find("stone"), nullptr);
    EXPECT_EQ(core.registered_nodes.find("rock"), nullptr);
    EXPECT_FALSE(core.registered_nodes.contains_key("stone"));
    EXPECT_EQ(f.raw.aliases.at("stone"), "default:stone");
}

// The refusal is a logged warning and not an exception, so the second call returns normally and
// the first target stays in place.
TEST_F(RegisterTest, SecondAliasOfAnExistingNameIsRefusedWithWarning) {
    core.register_node(":default:stone", node());
    core.register_node(":default:dirt", node());
    core.register_alias("old_stone", "default:stone");
    core.register_alias("old_stone", "default:dirt");
    EXPECT_EQ(core.registered_aliases.at("old_stone"), "default:stone");
    EXPECT_TRUE(f.host.logged(
        "WARNING: Not registering alias, item with same name is already defined: old_stone -> default:dirt"));
}

// A name must not be both an alias and an item. Registering default:cobble takes the alias out of
// the core's table and the engine's, and the lookup then gives the new definition instead of
// default:stone.
TEST_F(RegisterTest, RegisteringAnAliasedNameRemovesTheAlias) {
    core.register_node(":default:stone", node());
    core.register_alias("default:cobble", "default:stone");
    core.register_node(":default:cobble", node("Cobble"));
    EXPECT_EQ(core.registered_aliases.count("default:cobble"), 0u);
    EXPECT_EQ(f.raw.aliases.count("default:cobble"), 0u);
    EXPECT_EQ(core.registered_nodes.find("default:cobble")->description, "Cobble");
}

// A tool's stack limit is 1 even when the definition asks for 10. Older fields are carried over:
// image becomes inventory_image, full_punch_interval from extra lands in the capability field of
// that name, and basetime goes to legacy_fields.
TEST_F(RegisterTest, ToolsStackOneAndTakeOlderFields) {
    ItemDef pick;
    pick.stack_max = 10;
    pick.image = "pick.png";
    pick.extra["basetime"] = 1.5;
    pick.extra["full_punch_interval"] = 0.9;
    core.register_tool(":default:pick", pick);
    const ItemDef* def = core.registered_tools.find("default:pick");
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->stack_max_value(), 1);
    EXPECT_EQ(def->inventory_image, "pick.png");
    ASSERT_TRUE(def->tool_capabilities);
    EXPECT_DOUBLE_EQ(def->tool_capabilities->full_punch_interval, 0.9);
    EXPECT_DOUBLE_EQ(def->tool_capabilities->legacy_fields.at("basetime"), 1.5);
    ItemStack s("default:pick", 1);
    EXPECT_EQ(s.stack_max(f.host.defs), 1);
}

// With no selection box given, a nodebox node takes its node_box, and a fencelike node gets a post
// a quarter of a node wide (-0.125 to 0.125) and one node high.
TEST_F(RegisterTest, SelectionBoxDefaults) {
    NodeBox slab;
    slab.type = "fixed";
    slab.fixed = {{-0.5, -0.5, -0.5, 0.5, 0, 0.5}};
    ItemDef boxed;
    boxed.drawtype = DrawType::nodebox;
    boxed.node_box = slab;
    core.register_node(":t:slab", boxed);
    ItemDef fence;
    fence.drawtype = DrawType::fencelike;
    core.register_node(":t:fence", fence);
    ItemDef own;
    own.drawtype = DrawType::fencelike;
    // A default NodeBox still counts as given, so the fence post does not replace it. Whether the
    // field is set decides, not what it holds.
    own.selection_box = NodeBox{};
    core.register_node(":t:own", own);

    const ItemDef* s = core.registered_nodes.find("t:slab");
    ASSERT_TRUE(s->selection_box);
    EXPECT_EQ(s->selection_box->fixed, slab.fixed);
    const ItemDef* fp = core.registered_nodes.find("t:fence");
    ASSERT_TRUE(fp->selection_box);
    EXPECT_EQ(fp->selection_box->type, "fixed");
    EXPECT_EQ(fp->selection_box->fixed.at(0), (Box{-0.125, -0.5, -0.125, 0.125, 0.5, 0.125}));
    EXPECT_EQ(core.registered_nodes.find("t:own")->selection_box->type, "regular");
    EXPECT_FALSE(core.registered_nodes.find("air")->selection_box);
}

// A flowing liquid reads as flowingliquid when paramtype2 was left unset, but an explicit facedir
// wins. The local definition is changed and registered again, and the first node must keep its own
// value.
TEST_F(RegisterTest, FlowingLiquidParamtype2) {
    ItemDef flowing;
    flowing.liquidtype = LiquidType::flowing;
    core.register_node(":t:water_flowing", flowing);
    flowing.paramtype2 = ParamType2::facedir;
    core.register_node(":t:odd_flowing", flowing);
    EXPECT_EQ(core.registered_nodes.find("t:water_flowing")->paramtype2_value(), ParamType2::flowingliquid);
    EXPECT_EQ(core.registered_nodes.find("t:odd_flowing")->paramtype2_value(), ParamType2::facedir);
    EXPECT_EQ(core.registered_nodes.find("air")->paramtype2_value(), ParamType2::none);
}

// Recipes are made for the older fields that are set, whatever their value: a burntime of 0 still
// yields a fuel recipe, giving two in all, cooking first. The recipe input is the stored name,
// without the leading ":".
TEST_F(RegisterTest, OlderRecipeFieldsBecomeRecipes) {
    ItemDef ore;
    ore.cookresult_itemstring = "default:steel_ingot";
    ore.furnace_cooktime = 7;
    ore.furnace_burntime = 0;
    core.register_node(":default:iron_lump", ore);
    ASSERT_EQ(f.host.crafts.size(), 2u);
    EXPECT_EQ(f.host.crafts[0].type, "cooking");
    EXPECT_EQ(f.host.crafts[0].output, "default:steel_ingot");
    EXPECT_EQ(f.host.crafts[0].items, std::vector<std::string>{"default:iron_lump"});
    EXPECT_DOUBLE_EQ(f.host.crafts[0].cooktime, 7);
    EXPECT_EQ(f.host.crafts[1].type, "fuel");
    EXPECT_DOUBLE_EQ(f.host.crafts[1].burntime, 0);
    // A replaced register_craft slot receives them.
    int through_slot = 0;
    // The coal below sets just a burntime, so one call is expected.
    core.register_craft = [&](const CraftDef&) { ++through_slot; };
    ItemDef coal;
    coal.furnace_burntime = 40;
    core.register_craftitem(":default:coal", coal);
    EXPECT_EQ(through_slot, 1);
}

// Default callbacks must look up the core slot when they run. Had they copied it at registration,
// the replacements below would be bypassed and calls would stay empty.
TEST_F(RegisterTest, DefaultCallbacksCallTheCoreSlotAtTheTimeOfUse) {
    core.register_node(":t:block", node());
    const ItemDef* def = core.registered_nodes.find("t:block");
    ASSERT_TRUE(def->on_place && def->on_drop && def->on_punch && def->on_dig);
    std::string calls;
    // Replaced after registration: the definition still reaches the new slots.
    core.item_place = [&](ItemStack& s, const ObjectRef&, const PointedThing&, std::optional<int>) {
        calls += "place,";
        return Core::PlaceResult{s, true};
    };
    core.item_drop = [&](ItemStack& s, const ObjectRef&, Pos) {
        calls += "drop,";
        return s;
    };
    core.node_punch = [&](Pos, const Node&, const ObjectRef&, const PointedThing*) { calls += "punch,"; };
    core.node_dig = [&](Pos, const Node&, const ObjectRef&) { calls += "dig,"; };
    ItemStack stack("t:block", 3);
    def->on_place(stack, nullptr, PointedThing{});
    def->on_drop(stack, nullptr, Pos{});
    def->on_punch(Pos{}, Node{"t:block"}, nullptr, PointedThing{});
    def->on_dig(Pos{}, Node{"t:block"}, nullptr);
    EXPECT_EQ(calls, "place,drop,punch,dig,");
    // The none type has no drop default; "unknown" keeps the operation it was given.
    EXPECT_FALSE(core.registered_items.find("")->on_drop);
}

// The override is given an alias and must edit the item behind it, leaving fields the edit does
// not touch, such as the description, unchanged.
TEST_F(RegisterTest, OverrideItem) {
    core.register_node(":default:stone", node("Stone"));
    core.register_alias("stone", "default:stone");
    core.override_item("stone", [](ItemDef& d) { d.light_source = 3; });
    const ItemDef* def = core.registered_nodes.find("default:stone");
    EXPECT_EQ(def->light_source, 3);
    EXPECT_EQ(f.raw.items.at("default:stone")->light_source, 3);   // the engine got it again
    EXPECT_EQ(def->description, "Stone");

    EXPECT_EQ(error_of([&] { core.override_item("default:nothing", [](ItemDef&) {}); }),
              "Attempt to override non-existent item default:nothing");
    // The edit has already written the new name into its ItemDef when the refusal comes, so that
    // change must not reach the registered definition. The checks through def at the end rely on
    // this, and on def still pointing at the registered item.
    EXPECT_EQ(error_of([&] { core.override_item("default:stone", [](ItemDef& d) { d.name = "x:y"; }); }),
              "Attempt to redefine name of default:stone to \"x:y\"");
    EXPECT_EQ(error_of([&] { core.override_item("default:stone", [](ItemDef& d) { d.type = ItemType::tool; }); }),
              "Attempt to redefine type of default:stone to \"tool\"");
    // A refused edit leaves the definition as it was.
    EXPECT_EQ(def->name, "default:stone");
    EXPECT_EQ(def->type, ItemType::node);
}

// Clearing a callback does not leave it empty: the default is put back, and it calls the node_dig
// slot that was replaced after the override.
TEST_F(RegisterTest, OverrideThatClearsACallbackFallsBackToTheDefault) {
    core.register_node(":t:block", node());
    core.override_item("t:block", [](ItemDef& d) { d.on_dig = nullptr; });
    bool dug = false;
    core.node_dig = [&](Pos, const Node&, const ObjectRef&) { dug = true; };
    core.registered_nodes.find("t:block")->on_dig(Pos{}, Node{}, nullptr);
    EXPECT_TRUE(dug);
}

// Writing to a key held since registration is not reported, but adding a new key lists the item by
// name. An override takes the fields as they then stand, so afterwards neither new_field nor other
// is reported.
TEST_F(RegisterTest, ExtraFieldsAddedAfterRegistrationAreReported) {
    ItemDef d;
    d.extra["wave"] = 1;
    core.register_node(":t:leaves", d);
    core.registered_nodes.find("t:leaves")->extra["wave"] = 2;   // a held field: fine
    EXPECT_TRUE(core.unfrozen_items().empty());
    core.registered_nodes.find("t:leaves")->extra["new_field"] = 1;
    EXPECT_EQ(core.unfrozen_items(), std::vector<std::string>{"t:leaves"});
    core.override_item("t:leaves", [](ItemDef& e) { e.extra["other"] = 1; });
    EXPECT_TRUE(core.unfrozen_items().empty());
}

// The old registry has to let go of the name, or a lookup among the nodes would still return the
// replaced definition.
TEST_F(RegisterTest, NameRegisteredAgainUnderAnotherTypeMovesRegistry) {
    core.register_node(":t:thing", node());
    core.register_craftitem(":t:thing", ItemDef{});
    EXPECT_EQ(core.registered_nodes.find("t:thing"), nullptr);
    EXPECT_NE(core.registered_craftitems.find("t:thing"), nullptr);
}

// Entity names follow the same prefix rule as items, and the stored definition gets its name from
// the argument, since EntityDef{} is passed without one. ABMs have no name to clash on, so two
// equal ones are both kept, in addition to none at the start.
TEST_F(RegisterTest, EntitiesAndModifiers) {
    f.host.modname = "castle";
    EXPECT_EQ(error_of([&] { core.register_entity("", EntityDef{}); }), "Unable to register entity: Name is nil");
    EXPECT_EQ(error_of([&] { core.register_entity("other:bolt", EntityDef{}); }),
              "Name other:bolt" + prefix_error);
    core.register_entity("castle:bolt", EntityDef{});
    ASSERT_EQ(core.registered_entities.count("castle:bolt"), 1u);
    EXPECT_EQ(core.registered_entities.at("castle:bolt")->name, "castle:bolt");
    core.register_abm(AbmDef{});
    core.register_abm(AbmDef{});
    EXPECT_EQ(core.registered_abms.size(), 2u);
}

}  // namespace
}  // namespace tolvane::test

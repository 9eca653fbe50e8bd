// The definition record's kinds and their text names, and the node
// description packages write (NodeDesc) as it reaches the registries.
#include <gtest/gtest.h>

#include <string>

#include "builtin/game/node_desc.h"
#include "tests/builtin/fake_host.h"

namespace tolvane::test {
namespace {

// Every kind with the one text name definitions, logs and the protocol use.
template <class E>
struct NamedKind {
    // The enum type is the template parameter, so one row type serves all four tables.
    E value;
    const char* name;
};

// The tests walk these tables and not the enums, so a new kind is checked only once it has a row
// here.
const NamedKind<DrawType> kDrawTypes[] = {
    {DrawType::normal, "normal"},
    {DrawType::airlike, "airlike"},
    {DrawType::liquid, "liquid"},
    {DrawType::flowingliquid, "flowingliquid"},
    {DrawType::glasslike, "glasslike"},
    {DrawType::glasslike_framed, "glasslike_framed"},
    {DrawType::glasslike_framed_optional, "glasslike_framed_optional"},
    {DrawType::allfaces, "allfaces"},
    {DrawType::allfaces_optional, "allfaces_optional"},
    {DrawType::torchlike, "torchlike"},
    {DrawType::signlike, "signlike"},
    {DrawType::plantlike, "plantlike"},
    {DrawType::firelike, "firelike"},
    {DrawType::fencelike, "fencelike"},
    {DrawType::raillike, "raillike"},
    {DrawType::nodebox, "nodebox"},
    {DrawType::mesh, "mesh"},
};
const NamedKind<ParamType> kParamTypes[] = {{ParamType::none, "none"}, {ParamType::light, "light"}};
// A name needs to be unique only within its own enum: "none" appears in three of the tables, and
// "flowingliquid" is both a draw type and a second parameter type. Each enum has its own reader,
// which keeps them apart.
const NamedKind<ParamType2> kParamTypes2[] = {
    {ParamType2::none, "none"},       {ParamType2::full, "full"},
    {ParamType2::wallmounted, "wallmounted"}, {ParamType2::facedir, "facedir"},
    {ParamType2::flowingliquid, "flowingliquid"}, {ParamType2::leveled, "leveled"},
};
const NamedKind<LiquidType> kLiquidTypes[] = {
    {LiquidType::none, "none"}, {LiquidType::source, "source"}, {LiquidType::flowing, "flowing"}};

// Taking the array by reference lets the compiler deduce its length, so the loop covers each row
// without a count passed by hand. The two conversion functions come in as parameters because each
// enum has its own pair.
template <class E, std::size_t N, class Name, class Read>
void expect_names_read_back(const NamedKind<E> (&kinds)[N], Name name_of, Read read) {
    for (const auto& k : kinds) {
        // Adds the row's name to a failure message, since the checks below share the same lines
        // for all rows.
        SCOPED_TRACE(k.name);
        // Compares the characters, not the pointers.
        EXPECT_STREQ(name_of(k.value), k.name);
        // The reader returns an optional, compared here as a whole. An unknown name therefore
        // fails the check instead of dereferencing nothing.
        EXPECT_EQ(read(k.name), k.value);
    }
    // Names are exact: no other spelling, no empty name.
    for (const char* wrong : {"", "Normal", "NONE", "facedir ", "wall_mounted", "flowing_liquid", "bogus"})
        EXPECT_FALSE(read(wrong).has_value()) << '"' << wrong << '"';
}

// A table and its two functions must belong to the same enum; the enum type is deduced from the
// table.
TEST(DefinitionKindTest, EveryKindHasOneNameThatReadsBack) {
    expect_names_read_back(kDrawTypes, drawtype_name, drawtype_from_name);
    expect_names_read_back(kParamTypes, paramtype_name, paramtype_from_name);
    expect_names_read_back(kParamTypes2, paramtype2_name, paramtype2_from_name);
    expect_names_read_back(kLiquidTypes, liquidtype_name, liquidtype_from_name);
}

TEST(TileTest, APlainNameIsATileWithoutOptions) {
    // Shows the three ways to write a tile: a literal, a std::string, and a name with options. The
    // first two convert implicitly, which lets a description list plain file names.
    const std::vector<Tile> tiles = {"a.png", std::string("b.png"), Tile{"c.png", {.tileable_vertical = false}}};
    EXPECT_EQ(tiles[0], Tile("a.png"));
    // No option is set on a plain name, so all three test as false here.
    EXPECT_FALSE(tiles[0].animation || tiles[0].backface_culling || tiles[0].tileable_vertical);
    EXPECT_EQ(tiles[1].name, "b.png");
    EXPECT_EQ(tiles[2].tileable_vertical, false);
    // An option set to false is not the same as one left out. Both tiles have the same name, and
    // only the explicit false makes them differ.
    EXPECT_NE(tiles[2], Tile("c.png"));
    // Only the length is given, so the type and the 16 by 16 aspect checked below are the defaults
    // of the animation.
    const Tile animated{"d.png", {.animation = TileAnimation{.length = 2.5}, .backface_culling = false}};
    ASSERT_TRUE(animated.animation);
    EXPECT_EQ(animated.animation->type, "vertical_frames");
    EXPECT_EQ(animated.animation->aspect_w, 16);
    EXPECT_EQ(animated.animation->aspect_h, 16);
    EXPECT_EQ(animated.animation->length, 2.5);
}

class NodeDescTest : public ::testing::Test {
protected:
    CoreFixture f;
    Core& core = *f.core;

    // Sends a description along the path a package uses: conversion to an item definition,
    // registration, then lookup by name. The returned reference is to the registered record, so it
    // shows what registration added as well as what the description set.
    const ItemDef& registered(const std::string& name, NodeDesc desc) {
        // The colon is put in front here, so callers pass the plain name and the lookup below can
        // use it unchanged. The description is taken by value and moved on.
        core.register_node(":" + name, to_item_def(std::move(desc)));
        // The name must have reached registered_nodes by now, because the result of find is
        // dereferenced directly.
        return *core.registered_nodes.find(name);
    }
};

// A description that sets nothing registers the same node as an empty
// definition: every field reads the node default, and the fields a
// definition may leave unheld stay so for registration to decide.
TEST_F(NodeDescTest, FieldsLeftOutReadThroughToTheNodeDefault) {
    // Serves as the yardstick: comparing with a default definition keeps the expected values out
    // of this test, so a changed default needs no edit in the comparisons below.
    const ItemDef plain;
    const ItemDef& d = registered("t:empty", {});
    // Checked against the node kind outright, because a description yields a node even when it
    // sets nothing.
    EXPECT_EQ(d.type, ItemType::node);
    EXPECT_EQ(d.drawtype, plain.drawtype);
    EXPECT_EQ(d.paramtype, plain.paramtype);
    EXPECT_EQ(d.liquidtype, plain.liquidtype);
    EXPECT_EQ(d.visual_scale, plain.visual_scale);
    EXPECT_EQ(d.alpha, plain.alpha);
    EXPECT_EQ(d.wield_scale, plain.wield_scale);
    EXPECT_EQ(d.is_ground_content, plain.is_ground_content);
    EXPECT_EQ(d.walkable, plain.walkable);
    EXPECT_EQ(d.pointable, plain.pointable);
    EXPECT_EQ(d.diggable, plain.diggable);
    EXPECT_EQ(d.liquid_range, plain.liquid_range);
    EXPECT_EQ(d.liquid_renewable, plain.liquid_renewable);
    EXPECT_TRUE(d.tiles.empty() && d.groups.empty() && d.extra.empty());
    // These fields may be unheld, so this tests their presence and not their values.
    EXPECT_FALSE(d.paramtype2 || d.stack_max || d.drop || d.node_box || d.selection_box || d.collision_box ||
                 d.node_placement_prediction);
    // Reading through the accessors gives the fallback while the field itself stays unheld: none
    // for the second parameter type and 99 for the stack limit.
    EXPECT_EQ(d.paramtype2_value(), ParamType2::none);
    EXPECT_EQ(d.stack_max_value(), 99);
    // The callbacks a node leaves out are the node default's late calls.
    EXPECT_TRUE(d.on_place && d.on_drop && d.on_punch && d.on_dig);
    EXPECT_EQ(d.usable, false);
    // These callbacks have no node default, so they stay empty, unlike the four above.
    EXPECT_FALSE(d.on_use || d.can_dig || d.on_construct || d.after_place_node);

    // Registration decides what the description left unheld.
    EXPECT_EQ(registered("t:flowing", {.liquidtype = LiquidType::flowing}).paramtype2_value(),
              ParamType2::flowingliquid);
    // The box runs from -0.5 to 0 in height and so fills the lower half of the node.
    const NodeBox slab{"fixed", {{-0.5, -0.5, -0.5, 0.5, 0, 0.5}}, {}, {}, {}};
    // No selection box is given. Registration takes it from the node box, which is why the two are
    // compared below.
    const ItemDef& boxed = registered("t:slab", {.drawtype = DrawType::nodebox, .node_box = slab});
    // Stops the test here if the box is unheld, before the next line reads through it.
    ASSERT_TRUE(boxed.selection_box);
    EXPECT_EQ(boxed.selection_box->fixed, slab.fixed);
}

// Sets the fields of a description, registers it, and reads them back from the registry one by
// one. Values can be compared directly; callbacks cannot, so each one raises a shared counter and
// is then called once.
TEST_F(NodeDescTest, FieldsItSetsReachTheDefinition) {
    // The lambdas below capture this local by reference, while the registered definition lives in
    // the fixture and outlasts the test body. The callbacks may therefore run only inside this
    // test.
    int calls = 0;
    NodeSounds steps;
    steps.footstep = SimpleSound{"step", 0.5};
    // Copied into three fields of the description, so it is still intact for the comparison after
    // the description has been moved away.
    const NodeBox box{"fixed", {{-0.5, -0.5, -0.5, 0.5, 0, 0.5}}, {}, {}, {}};
    // Designated initialisers must follow the order in which the members are declared, so a new
    // field goes in at its declared place and not at the end.
    NodeDesc desc{
        .description = "Thing",
        .tiles = {"top.png", Tile{"side.png", {.tileable_vertical = false}}},
        .special_tiles = {"inner.png"},
        .groups = {{"cracky", 2}},
        .drawtype = DrawType::allfaces_optional,
        .visual_scale = 1.3,
        .alpha = 160,
        .post_effect_color = std::array<int, 4>{1, 2, 3, 4},
        .inventory_image = "inv.png",
        .wield_image = "wield.png",
        .wield_scale = Pos{1, 1, 2},
        .paramtype = ParamType::light,
        .paramtype2 = ParamType2::facedir,
        .is_ground_content = false,
        .sunlight_propagates = true,
        .walkable = false,
        .pointable = false,
        .diggable = false,
        .climbable = true,
        .buildable_to = true,
        .air_equivalent = true,
        .light_source = 7,
        .damage_per_second = 2,
        .drowning = 1,
        .liquidtype = LiquidType::source,
        .liquid_alternative_flowing = "t:flowing",
        .liquid_alternative_source = "t:thing",
        .liquid_viscosity = 3,
        .liquid_range = 2,
        .liquid_renewable = false,
        .leveled = 8,
        .node_box = box,
        .selection_box = box,
        .collision_box = box,
        .legacy_facedir_simple = true,
        .legacy_wallmounted = true,
        .is_furnace_like = true,
        .drop = Drop::string("t:other"),
        .sounds = steps,
        .stack_max = 12,
        .liquids_pointable = true,
        .node_placement_prediction = "",
        .on_place = [&](ItemStack&, const ObjectRef&, const PointedThing&) -> std::optional<ItemStack> {
            // The callbacks only count. Their arguments are ignored, and an empty optional is
            // enough as a result because the test does not look at it.
            ++calls;
            return std::nullopt;
        },
        .on_drop = [&](ItemStack&, const ObjectRef&, Pos) -> std::optional<ItemStack> {
            ++calls;
            return std::nullopt;
        },
        .on_use = [&](ItemStack&, const ObjectRef&, const PointedThing&) -> std::optional<ItemStack> {
            ++calls;
            return std::nullopt;
        },
        .on_secondary_use = [&](ItemStack&, const ObjectRef&, const PointedThing&) -> std::optional<ItemStack> {
            ++calls;
            return std::nullopt;
        },
        .after_use = [&](ItemStack&, const ObjectRef&, const Node&, const DigParams&) -> std::optional<ItemStack> {
            ++calls;
            return std::nullopt;
        },
        .can_dig = [&](Pos, const ObjectRef&) { return ++calls > 0; },
        .on_punch = [&](Pos, const Node&, const ObjectRef&, const PointedThing&) { ++calls; },
        .on_rightclick = [&](Pos, const Node&, const ObjectRef&, ItemStack&,
                             const PointedThing&) -> std::optional<ItemStack> {
            ++calls;
            return std::nullopt;
        },
        .on_dig = [&](Pos, const Node&, const ObjectRef&) { ++calls; },
        .on_receive_fields = [&](Pos, const std::string&, const std::map<std::string, std::string>&,
                                 const ObjectRef&) { ++calls; },
        .on_construct = [&](Pos) { ++calls; },
        .on_destruct = [&](Pos) { ++calls; },
        .after_destruct = [&](Pos, const Node&) { ++calls; },
        .after_place_node = [&](Pos, const ObjectRef&, ItemStack&, const PointedThing&) { return ++calls > 0; },
        .after_dig_node = [&](Pos, const Node&, const Value&, const ObjectRef&) { ++calls; },
        .on_blast = [&](Pos, double) { ++calls; },
        .allow_metadata_inventory_move = [&](Pos, const std::string&, int, const std::string&, int, int,
                                             const ObjectRef&) { return ++calls; },
        .allow_metadata_inventory_put = [&](Pos, const std::string&, int, const ItemStack&,
                                            const ObjectRef&) { return ++calls; },
        .allow_metadata_inventory_take = [&](Pos, const std::string&, int, const ItemStack&,
                                             const ObjectRef&) { return ++calls; },
        .on_metadata_inventory_move = [&](Pos, const std::string&, int, const std::string&, int, int,
                                          const ObjectRef&) { ++calls; },
        .on_metadata_inventory_put = [&](Pos, const std::string&, int, const ItemStack&, const ObjectRef&) {
            ++calls;
        },
        .on_metadata_inventory_take = [&](Pos, const std::string&, int, const ItemStack&, const ObjectRef&) {
            ++calls;
        },
        .extra = {{"waving", 1}},
    };
    // From here on the description is moved from; the checks below use the definition, the local
    // box and fresh literals.
    const ItemDef& d = registered("t:thing", std::move(desc));

    EXPECT_EQ(d.description, "Thing");
    // Tile equality includes the options, so a lost tileable_vertical would show up here.
    EXPECT_EQ(d.tiles, (std::vector<Tile>{"top.png", Tile{"side.png", {.tileable_vertical = false}}}));
    EXPECT_EQ(d.special_tiles, std::vector<Tile>{"inner.png"});
    EXPECT_EQ(d.groups, (Groups{{"cracky", 2}}));
    EXPECT_EQ(d.drawtype, DrawType::allfaces_optional);
    EXPECT_EQ(d.visual_scale, 1.3);
    EXPECT_EQ(d.alpha, 160);
    EXPECT_EQ(d.post_effect_color, (std::array<int, 4>{1, 2, 3, 4}));
    EXPECT_EQ(d.inventory_image, "inv.png");
    EXPECT_EQ(d.wield_image, "wield.png");
    EXPECT_EQ(d.wield_scale, (Pos{1, 1, 2}));
    EXPECT_EQ(d.paramtype, ParamType::light);
    // The field is compared without its accessor, so it has to be held; a fallback value would not
    // pass. The source liquid type set alongside does not replace facedir.
    EXPECT_EQ(d.paramtype2, ParamType2::facedir);
    EXPECT_FALSE(d.is_ground_content);
    EXPECT_TRUE(d.sunlight_propagates);
    EXPECT_FALSE(d.walkable);
    EXPECT_FALSE(d.pointable);
    EXPECT_FALSE(d.diggable);
    EXPECT_TRUE(d.climbable);
    EXPECT_TRUE(d.buildable_to);
    EXPECT_TRUE(d.air_equivalent);
    EXPECT_EQ(d.light_source, 7);
    EXPECT_EQ(d.damage_per_second, 2);
    EXPECT_EQ(d.drowning, 1);
    EXPECT_EQ(d.liquidtype, LiquidType::source);
    // Neither this name nor the drop t:other is registered in this test. The names are kept as
    // plain text, and registration goes through without them.
    EXPECT_EQ(d.liquid_alternative_flowing, "t:flowing");
    EXPECT_EQ(d.liquid_alternative_source, "t:thing");
    EXPECT_EQ(d.liquid_viscosity, 3);
    EXPECT_EQ(d.liquid_range, 2);
    EXPECT_FALSE(d.liquid_renewable);
    EXPECT_EQ(d.leveled, 8);
    // All three boxes must be held before the next line reads through one of them.
    ASSERT_TRUE(d.node_box && d.selection_box && d.collision_box);
    EXPECT_EQ(d.collision_box->fixed, box.fixed);
    EXPECT_TRUE(d.legacy_facedir_simple);
    EXPECT_TRUE(d.legacy_wallmounted);
    EXPECT_TRUE(d.is_furnace_like);
    // Two levels have to be present, the drop and the item inside it, before the item can be read.
    ASSERT_TRUE(d.drop && d.drop->item);
    EXPECT_EQ(*d.drop->item, "t:other");
    ASSERT_TRUE(d.sounds.footstep);
    EXPECT_EQ(d.sounds.footstep->name, "step");
    // The limit from the description wins over the fallback of 99 seen in the test above.
    EXPECT_EQ(d.stack_max_value(), 12);
    EXPECT_TRUE(d.liquids_pointable);
    // An empty text that was set differs from a field left out. An unheld optional would not
    // compare equal to it.
    EXPECT_EQ(d.node_placement_prediction, "");
    // A key without a field of its own travels in extra and keeps its name and value. The at call
    // throws if the key is lost.
    EXPECT_EQ(d.extra.at("waving"), Value(1));

    // Each callback is the one the description gave, not a default.
    ItemStack stack("t:thing");
    // Default-made arguments are enough, since the callbacks never look at them.
    const ObjectRef nobody;
    const PointedThing nothing;
    const Node node{"t:thing", 0, 0};
    // Called straight on the definition, not through Core, so that no game logic adds or skips a
    // call.
    d.on_place(stack, nobody, nothing);
    d.on_drop(stack, nobody, {});
    d.on_use(stack, nobody, nothing);
    d.on_secondary_use(stack, nobody, nothing);
    d.after_use(stack, nobody, node, {});
    d.can_dig({}, nobody);
    d.on_punch({}, node, nobody, nothing);
    d.on_rightclick({}, node, nobody, stack, nothing);
    d.on_dig({}, node, nobody);
    d.on_receive_fields({}, "", {}, nobody);
    d.on_construct({});
    d.on_destruct({});
    d.after_destruct({}, node);
    d.after_place_node({}, nobody, stack, nothing);
    d.after_dig_node({}, node, Value(), nobody);
    d.on_blast({}, 1);
    d.allow_metadata_inventory_move({}, "", 0, "", 0, 1, nobody);
    d.allow_metadata_inventory_put({}, "", 0, stack, nobody);
    d.allow_metadata_inventory_take({}, "", 0, stack, nobody);
    d.on_metadata_inventory_move({}, "", 0, "", 0, 1, nobody);
    d.on_metadata_inventory_put({}, "", 0, stack, nobody);
    d.on_metadata_inventory_take({}, "", 0, stack, nobody);
    // One for each of the 22 callbacks: ten from on_place to on_receive_fields, six from
    // on_construct to on_blast, and six for the metadata inventory. A default standing in for one
    // of them would leave the total short, and so would a missing increment. A new callback needs
    // a counting lambda, a call above and a higher number here.
    EXPECT_EQ(calls, 22);
}

}  // namespace
}  // namespace tolvane::test

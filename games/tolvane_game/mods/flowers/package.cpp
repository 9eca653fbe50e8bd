// The flowers package: its table first, then its map generation module, then
// the old names, the nodes and the two world rules.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "builtin/game/core.h"
#include "builtin/game/item.h"
#include "builtin/game/node_desc.h"
#include "games/tolvane_game/mods/default/default.h"
#include "games/tolvane_game/mods/flowers/flowers.h"

namespace tolvane {

namespace {

// Plants spread only where this much light falls; spores grow at most this bright.
constexpr int kSpreadLight = 13;
// Both limits include 13, so at exactly that light a plant may spread and spores may grow.
constexpr int kSporeLight = 13;
// The box a spreading plant looks at: 4 nodes every way (9 x 9 x 9).
constexpr int kSpreadReach = 4;
// More plants than this in the box and the plant does not spread.
constexpr std::size_t kCrowded = 3;

Pos below(Pos p) { return {p.x, p.y - 1, p.z}; }
Pos above(Pos p) { return {p.x, p.y + 1, p.z}; }

NodeBox fixed_box(Box b) {
    NodeBox box;
    box.type = "fixed";
    box.fixed = {b};
    return box;
}

// The row name feeds both the node name and the image name, so "rose" gives "flowers:rose" and
// "flowers_rose.png". The color group becomes a node group of value 1. The last two rows have a
// wide, flat box that ends at -0.2; the others are narrow and taller.
std::vector<FlowersApi::Flower> flower_rows() {
    return {
        {"rose", "Rose", {-0.15, -0.5, -0.15, 0.15, 0.3, 0.15}, "color_red"},
        {"tulip", "Orange Tulip", {-0.15, -0.5, -0.15, 0.15, 0.2, 0.15}, "color_orange"},
        {"dandelion_yellow", "Yellow Dandelion", {-0.15, -0.5, -0.15, 0.15, 0.2, 0.15}, "color_yellow"},
        {"geranium", "Blue Geranium", {-0.15, -0.5, -0.15, 0.15, 0.2, 0.15}, "color_blue"},
        {"viola", "Viola", {-0.5, -0.5, -0.5, 0.5, -0.2, 0.5}, "color_violet"},
        {"dandelion_white", "White dandelion", {-0.5, -0.5, -0.5, 0.5, -0.2, 0.5}, "color_white"},
    };
}

// Maps names such as "flowers:flower_rose" to "flowers:rose". The list is separate from
// flower_rows, so a row added there gets no alias by itself.
void register_aliases(Core& core) {
    for (const char* f : {"rose", "tulip", "dandelion_yellow", "geranium", "viola", "dandelion_white"})
        core.register_alias(std::string("flowers:flower_") + f, std::string("flowers:") + f);
}

// Turns each row of the public table into a node. The "flora" group set here is what
// register_rules matches for spreading and what spread_plant counts for crowding; without it a
// flower would neither spread nor hold others back.
void register_flowers(Core& core, const FlowersApi& api) {
    const DefaultApi& def = default_api(core);
    for (const FlowersApi::Flower& row : api.datas) {
        const std::string image = "flowers_" + row.name + ".png";
        const NodeDesc desc{.description = row.description,
                            .tiles = {image},
                            .groups = {{"snappy", 3},
                                       {"flammable", 2},
                                       {"flower", 1},
                                       {"flora", 1},
                                       {"attached_node", 1},
                                       {row.color_group, 1}},
                            .drawtype = DrawType::plantlike,
                            .inventory_image = image,
                            .wield_image = image,
                            .paramtype = ParamType::light,
                            .sunlight_propagates = true,
                            .walkable = false,
                            .buildable_to = true,
                            .selection_box = fixed_box(row.selection_box),
                            .sounds = def.node_sound_leaves_defaults({}),
                            .stack_max = 99,
                            .extra = {{"waving", 1}}};
        core.register_node("flowers:" + row.name, to_item_def(desc));
    }
}

// Registers three nodes per color: fertile mushroom, plain mushroom and spores. None of them is in
// the "flora" group, so the spreading rule neither picks them nor counts them as crowding. The
// spore names must stay in step with register_rules and grow_spores, which spell them out again.
void register_mushrooms(Core& core) {
    const DefaultApi& def = default_api(core);
    struct Kind {
        const char* name;
        const char* title;
        int food;
    };
    const Box mushroom_box{-0.3, -0.5, -0.3, 0.3, 0, 0.3};
    // The last number is handed to item_eat for the plain and the fertile mushroom alike: 2 for
    // brown, -6 for red.
    for (const Kind& k : {Kind{"brown", "Brown", 2}, Kind{"red", "Red", -6}}) {
        const std::string kind = k.name, title = k.title;
        const std::string image = "flowers_mushroom_" + kind + ".png";
        const std::string plain = "flowers:mushroom_" + kind, spores = "flowers:mushroom_spores_" + kind;

        // A plain mushroom always; spores 1 in 4, 1 in 2 and 1 in 2 more.
        DropTable fertile_drop;
        fertile_drop.items = {DropEntry{{plain}, std::nullopt, std::nullopt}, DropEntry{{spores}, 4, std::nullopt},
                              DropEntry{{spores}, 2, std::nullopt}, DropEntry{{spores}, 2, std::nullopt}};
        // The plain and the fertile mushroom differ in name, drop and being
        // offered in the creative inventory.
        NodeDesc mushroom{.description = title + " Mushroom",
                          .tiles = {image},
                          .groups = {{"snappy", 3}, {"flammable", 3}, {"attached_node", 1}},
                          .drawtype = DrawType::plantlike,
                          .inventory_image = image,
                          .wield_image = image,
                          .paramtype = ParamType::light,
                          .sunlight_propagates = true,
                          .walkable = false,
                          .buildable_to = true,
                          .selection_box = fixed_box(mushroom_box),
                          .sounds = def.node_sound_leaves_defaults({}),
                          .on_use = item_eat(core, k.food)};
        // The copy has to be made before the plain description is moved into its registration
        // below. It also takes over on_use, so the fertile mushroom is eaten with the same value.
        NodeDesc fertile = mushroom;
        fertile.description = title + " Fertile Mushroom";
        fertile.groups["not_in_creative_inventory"] = 1;
        fertile.drop = Drop::of(fertile_drop);
        core.register_node("flowers:mushroom_fertile_" + kind, to_item_def(std::move(fertile)));
        core.register_node(plain, to_item_def(std::move(mushroom)));
        // The spores use a wallmounted param2, so their selection box is of the matching type
        // instead of a fixed box.
        NodeBox wallmounted;
        wallmounted.type = "wallmounted";
        const std::string spore_image = "flowers_mushroom_spores_" + kind + ".png";
        core.register_node(spores, to_item_def({.description = title + " Mushroom Spores",
                                                .tiles = {spore_image},
                                                .groups = {{"dig_immediate", 3}, {"attached_node", 1}},
                                                .drawtype = DrawType::signlike,
                                                .inventory_image = spore_image,
                                                .wield_image = spore_image,
                                                .paramtype = ParamType::light,
                                                .paramtype2 = ParamType2::wallmounted,
                                                .sunlight_propagates = true,
                                                .walkable = false,
                                                .buildable_to = true,
                                                .selection_box = wallmounted}));
    }
}

// The lily stands where the water source was: the source comes back below
// and the lily goes on top of it, turned at random. Without any source
// around, the lily goes again and the player keeps it.
bool place_waterlily(Core& core, Pos p) {
    Host& host = core.host();
    // The search covers 3 x 3 nodes in the one layer of p. The lily has already replaced whatever
    // was at p, so the kind of water is judged from the nodes around it.
    const Pos lo{p.x - 1, p.y, p.z - 1}, hi{p.x + 1, p.y, p.z + 1};
    const bool lake = !host.find_nodes_in_area(lo, hi, {"default:water_source"}).empty();
    // River water is looked for only when no ordinary source was found, so where both kinds touch
    // the spot the ordinary one is restored.
    const bool river = !lake && !host.find_nodes_in_area(lo, hi, {"default:river_water_source"}).empty();
    if (!lake && !river) {
        host.remove_node(p);
        return true;
    }
    // This overwrites the lily that was just placed at p, so the lily has to be set again one node
    // higher.
    host.set_node(p, Node{lake ? "default:water_source" : "default:river_water_source", 0, 0});
    // param2 is the facedir of the lily, and 0 to 3 gives the random turn.
    host.set_node(above(p), Node{"flowers:waterlily", 0, static_cast<std::uint8_t>(host.random_int(0, 3))});
    return false;
}

// The lily carries "flower" but not "flora", so the spreading rule leaves it alone. Its
// liquids_pointable flag goes with place_waterlily, which expects the placed node to have taken
// the position of a water source.
void register_waterlily(Core& core) {
    const DefaultApi& def = default_api(core);
    core.register_node("flowers:waterlily",
                       to_item_def({.description = "Waterlily",
                                    .tiles = {"flowers_waterlily.png"},
                                    .groups = {{"snappy", 3}, {"flower", 1}},
                                    .drawtype = DrawType::nodebox,
                                    .inventory_image = "flowers_waterlily.png",
                                    .wield_image = "flowers_waterlily.png",
                                    .paramtype = ParamType::light,
                                    .paramtype2 = ParamType2::facedir,
                                    .walkable = false,
                                    .buildable_to = true,
                                    .node_box = fixed_box({-0.5, -0.5, -0.5, 0.5, -0.46875, 0.5}),
                                    .selection_box = fixed_box({-0.5, -0.5, -0.5, 0.5, -0.4375, 0.5}),
                                    .sounds = def.node_sound_leaves_defaults({}),
                                    .liquids_pointable = true,
                                    .after_place_node = [&core](Pos p, const ObjectRef&, ItemStack&,
                                                                const PointedThing&) {
                                        return place_waterlily(core, p);
                                    }}));
}

// What a spreading plant looks for among the nodes of its box, by content id.
// The few kinds of node in one box are classified once per action.
struct SpreadClasses {
    // A flora_block node forbids spreading outright, flora nodes are counted against kCrowded, and
    // soil nodes are the candidates to sow on.
    bool flora_block = false, flora = false, soil = false;
};

// Remembers the classes of the ids met so far, so that the definition and its groups are looked up
// once per kind of node and not for each of up to 729 nodes. It keeps a reference to the host and
// is meant to live for a single action.
class ContentClasses {
public:
    explicit ContentClasses(const Host& host, std::optional<ContentId> soil) : host_(host), soil_(soil) {}
    SpreadClasses of(ContentId id) {
        // A linear search is enough because a box holds few different ids.
        for (const auto& [known, c] : seen_)
            if (known == id) return c;
        SpreadClasses c;
        // An id without a definition keeps flora_block and flora false, and that result is
        // remembered too.
        if (const ItemDef* def = host_.content_def(id)) {
            c.flora_block = def->group("flora_block") > 0;
            c.flora = def->group("flora") > 0;
        }
        // If the grass node has no content id, soil_ is empty and nothing counts as soil, so
        // spread_plant ends without sowing.
        c.soil = soil_ && id == *soil_;
        seen_.emplace_back(id, c);
        return c;
    }

private:
    const Host& host_;
    std::optional<ContentId> soil_;
    std::vector<std::pair<ContentId, SpreadClasses>> seen_;
};

// A position whose light can't be read counts as dark.
bool lit_for_spreading(const Host& host, Pos p) {
    const std::optional<int> light = host.peek_node_light(p);
    return light && *light >= kSpreadLight;
}

// One run of the spreading rule for the plant at p. It checks the ground, then the light, then
// reads the surrounding box once and sows at most one new plant. Any failed check ends the run,
// and a run that picks a poor spot does not try another.
void spread_plant(Core& core, Pos p, const std::string& plant) {
    Host& host = core.host();
    const std::optional<Node> under = host.peek_node(below(p));
    // A missing node below becomes "ignore", which matches neither ground, so the plant is left as
    // it is.
    const std::string ground = under ? under->name.str() : std::string("ignore");
    if (ground == "default:desert_sand") {
        // The plant withers, but still sows its kind on grass nearby.
        host.set_node(p, Node{"default:dry_shrub", 0, 0});
    } else if (ground != "default:dirt_with_grass") {
        return;
    }
    // The light test comes after the withering, so a plant on desert sand turns into a dry shrub
    // even in the dark but sows only when lit.
    if (!lit_for_spreading(host, p)) return;

    // One read of the box, then the three questions of the rule on it.
    const NodePos c = NodePos::from(p);
    // The box is read after any withering, so it shows the dry shrub at p and no longer the plant.
    const NodeArea box = host.read_area({c.x - kSpreadReach, c.y - kSpreadReach, c.z - kSpreadReach},
                                        {c.x + kSpreadReach, c.y + kSpreadReach, c.z + kSpreadReach});
    if (box.nodes.empty()) return;
    ContentClasses classes(host, host.content_id("default:dirt_with_grass"));
    std::size_t plants = 0;
    std::vector<std::size_t> soils;
    for (std::size_t i = 0; i < box.nodes.size(); ++i) {
        const SpreadClasses k = classes.of(box.nodes[i].content);
        if (k.flora_block) return;
        // A plant on grass is in its own box and counts itself. With two other flora nodes the
        // count is 3 and it may spread; a third makes 4 and ends the run.
        if (k.flora && ++plants > kCrowded) return;
        if (k.soil) soils.push_back(i);
    }
    // Must come before the random pick, whose upper bound would otherwise be -1.
    if (soils.empty()) return;
    const std::size_t pick = soils[static_cast<std::size_t>(host.random_int(0, static_cast<int>(soils.size()) - 1))];
    // Turns the index back into a position, with x running fastest, then y, then z. In a full box
    // sx and sy are 9, so pick 100 gives x 100 % 9 = 1, y 100 / 9 % 9 = 2 and z 100 / 81 = 1, each
    // added to box.min. The sizes come from the box returned, not from kSpreadReach.
    const std::size_t sx = static_cast<std::size_t>(box.max.x - box.min.x + 1);
    const std::size_t sy = static_cast<std::size_t>(box.max.y - box.min.y + 1);
    const Pos soil{double(box.min.x + static_cast<int>(pick % sx)), double(box.min.y + static_cast<int>(pick / sx % sy)),
                   double(box.min.z + static_cast<int>(pick / (sx * sy)))};
    // Soil in the top layer of the box puts the target one node above it, which is why light and
    // node are read separately here.
    const Pos target = above(soil);
    if (!lit_for_spreading(host, target)) return;
    const std::optional<Node> there = host.peek_node(target);
    // Only air is replaced, so sowing never overwrites another plant or a building.
    if (there && there->name == "air") host.set_node(target, Node{plant, 0, 0});
}

// Turns spores at p into the fertile mushroom of their color, provided the node below is in the
// "soil" group and the light is known and at most kSporeLight.
void grow_spores(Core& core, Pos p, const std::string& spores) {
    Host& host = core.host();
    const std::optional<Node> ground = host.peek_node(below(p));
    if (!ground) return;
    if (core.get_item_group(ground->name, "soil") == 0) return;
    const std::optional<int> light = host.peek_node_light(p);
    if (!light || *light > kSporeLight) return;
    // Whatever is not brown becomes red, which holds because the rule below lists just these two
    // spore nodes.
    const bool brown = spores == "flowers:mushroom_spores_brown";
    host.set_node(p, Node{brown ? "flowers:mushroom_fertile_brown" : "flowers:mushroom_fertile_red", 0, 0});
}

void register_rules(Core& core) {
    AbmDef spread;
    // Matching by group takes in plants of other packages that carry "flora"; spread_plant
    // receives the node's name and sows that same kind.
    spread.nodenames = {"group:flora"};
    // These are the two grounds spread_plant acts on. It still checks the node directly below,
    // since a listed neighbor need not be the one underneath.
    spread.neighbors = {"default:dirt_with_grass", "default:desert_sand"};
    spread.interval = 50;
    spread.chance = 25;
    spread.action = [&core](Pos p, const Node& n, int, int) { spread_plant(core, p, n.name); };
    core.register_abm(std::move(spread));

    AbmDef spores;
    spores.nodenames = {"flowers:mushroom_spores_brown", "flowers:mushroom_spores_red"};
    spores.interval = 11;
    spores.chance = 50;
    spores.action = [&core](Pos p, const Node& n, int, int) { grow_spores(core, p, n.name); };
    core.register_abm(std::move(spores));
}

// The rows are filled in before the table is provided, so a package that asks for it finds the
// flowers there. The decorations are registered before the nodes they name, so at that point those
// names are only strings.
void load_flowers(Core& core) {
    auto api = std::make_shared<FlowersApi>();
    api->datas = flower_rows();
    core.provide_api<FlowersApi>(api);
    flowers_pkg::load_mapgen(core, *api);
    register_aliases(core);
    register_flowers(core, *api);
    register_mushrooms(core);
    register_waterlily(core);
    register_rules(core);
}

}  // namespace

PackageInfo flowers_package() {
    // "default" has to be loaded first, because the node registrations take their sounds from its
    // table through default_api.
    return {.name = "flowers", .depends = {"default"}, .load = load_flowers};
}

}  // namespace tolvane

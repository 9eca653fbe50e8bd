// The pane package: glass panes and iron bars. A pane is placed as its item
// node, which turns into a shape node at once; the place and dig hooks then
// reshape the panes of the same family next to it.
#include "games/tolvane_game/mods/xpanes/xpanes.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "builtin/game/core.h"
#include "builtin/game/node_desc.h"
#include "games/tolvane_game/mods/default/default.h"

namespace tolvane {

namespace {

// Gives each pane family fifteen shape nodes, one for every non-empty set of its four horizontal
// arms, and picks among them by looking at the neighbours. The number ending a shape's name is the
// sum of the direction bits, and the same bits decide its boxes. Placing the item node runs its
// construct hook, which swaps it for a shape; the place and dig hooks then recompute the four
// neighbours. Those hooks recover the family from the node name, so the naming scheme has to stay
// the same in registration, update and parsing.
struct Direction {
    int bit;
    int dx, dz;
};
// The order every walk over the neighbours follows.
constexpr std::array<Direction, 4> kDirections{{{1, 1, 0}, {2, 0, 1}, {4, -1, 0}, {8, 0, -1}}};

Pos beside(Pos p, const Direction& d) { return Pos{p.x + d.dx, p.y, p.z + d.dz}; }

// True when exactly one direction bit is set, that is, when the pane is a single half arm.
bool one_arm(int n) { return n == 1 || n == 2 || n == 4 || n == 8; }

// Whether a pane reaches out to a node of this name: other panes, unknown
// nodes and walkable nodes drawn as whole blocks; never node boxes (bars,
// stairs, doors), air, liquids or plants.
bool joins(const Core& core, const std::string& name) {
    const ItemDef* def = core.registered_nodes.find(name);
    // An unknown name has no definition to read, so this test must come before the lines that use
    // `def`.
    if (!def) return true;
    // Must come before the drawtype test: the shape nodes are node boxes themselves, so without
    // this panes would never join each other.
    if (def->group("pane") > 0) return true;
    return def->walkable && def->drawtype != DrawType::nodebox;
}

// Sums the bits of the sides that join and sets the shape of that number. With joining neighbours
// at +X and -Z the sum is 1 + 8 = 9, so a "pane" becomes "xpanes:pane_9".
void update_pane(Core& core, Pos pos, const std::string& family) {
    Host& host = core.host();
    const std::string prefix = "xpanes:" + family;
    // Lets callers pass any neighbouring position: a node outside the family is left alone. The
    // prefix matches both the bare item node and its numbered shapes.
    if (host.get_node(pos).name.rfind(prefix, 0) != 0) return;
    int sum = 0;
    for (const Direction& d : kDirections)
        if (joins(core, host.get_node(beside(pos, d)).name)) sum += d.bit;
    if (sum == 0) sum = 15;   // a lone pane stands as a cross
    // The shapes have no construct hook, so setting one from the item node's own hook does not
    // start another update.
    host.set_node(pos, Node{prefix + "_" + std::to_string(sum), 0, 0});
}

NodeBox fixed_boxes(std::vector<Box> boxes) {
    NodeBox b;
    b.type = "fixed";
    b.fixed = std::move(boxes);
    return b;
}

void register_pane(Core& core, const std::string& name, const PaneDesc& desc) {
    // Texture entries missing from the description become empty strings instead of being read past
    // the end of the list.
    auto texture_at = [&](std::size_t i) { return i < desc.textures.size() ? desc.textures[i] : std::string(); };
    const std::string texture = texture_at(0), overlay = texture_at(1), edge = texture_at(2);
    const std::string item = "xpanes:" + name;

    // Starts at 1 because update_pane never asks for shape 0; it turns an empty sum into 15.
    for (int n = 1; n <= 15; ++n) {
        // "^" lays the second image over the first. Only the shapes 1, 2, 4 and 8 get the overlay,
        // while the others show the plain texture.
        const std::string side = one_arm(n) ? texture + "^" + overlay : texture;
        // The top and bottom take the edge image and the last tile repeats for the four sides. The
        // selection box has a half thickness of 0.06 against 1/32 for the drawn pane, which makes
        // the thin pane easier to point at. Digging any shape drops the item node, so numbered
        // shapes do not reach the inventory that way.
        ItemDef shape = to_item_def({
            .tiles = {edge, edge, side},
            .groups = desc.groups,
            .drawtype = DrawType::nodebox,
            .paramtype = ParamType::light,
            .node_box = fixed_boxes(pane_boxes(n, 1.0 / 32)),
            .selection_box = fixed_boxes(pane_boxes(n, 0.06)),
            .drop = Drop::string(item),
            .sounds = desc.sounds,
        });
        core.register_node(":" + item + "_" + std::to_string(n), std::move(shape));
    }

    // This node is what the player holds and places. It stands in the world only until its
    // construct hook replaces it with a shape, which is why it is airlike and can be neither
    // walked on, pointed at nor dug.
    ItemDef placed = to_item_def({
        .description = desc.description,
        .groups = desc.groups,
        .drawtype = DrawType::airlike,
        .inventory_image = desc.inventory_image,
        .wield_image = desc.wield_image,
        .paramtype = ParamType::light,
        .is_ground_content = false,
        .sunlight_propagates = true,
        .walkable = false,
        .pointable = false,
        .diggable = false,
        .buildable_to = true,
        .air_equivalent = true,
        .sounds = desc.sounds,
        .on_construct = [&core, name](Pos pos) { update_pane(core, pos, name); },
    });
    core.register_node(":" + item, std::move(placed));

    CraftDef recipe;
    recipe.output = item + " 16";
    recipe.recipe = desc.recipe;
    core.register_craft(recipe);
}

// The caller passes the node when the world may no longer hold it, as after digging; without one,
// the name is read from the position. One ring of neighbours is enough, because a pane joins
// another whatever its shape, so reshaping a neighbour changes nothing for the panes beyond it.
void update_nearby(Core& core, Pos pos, const std::optional<Node>& node) {
    const std::string name = node ? node->name : core.host().get_node(pos).name;
    const std::optional<std::string> family = pane_family(name);
    if (!family) return;
    for (const Direction& d : kDirections) update_pane(core, beside(pos, d), *family);
}

void load_xpanes(Core& core) {
    auto api = std::make_shared<XpanesApi>();
    api->register_pane = [&core](const std::string& name, const PaneDesc& desc) { register_pane(core, name, desc); };
    api->update_pane = [&core](Pos pos, const std::string& family) { update_pane(core, pos, family); };
    api->update_nearby = [&core](Pos pos, const std::optional<Node>& node) { update_nearby(core, pos, node); };
    core.provide_api<XpanesApi>(api);

    // The hooks go through the API object rather than calling the local function, so a replaced
    // update_nearby is used here as well.
    core.register_on_placenode(
        [&core](Pos pos, const Node& placed, const ObjectRef&, const Node&, ItemStack&, const PointedThing&) {
            core.api<XpanesApi>()->update_nearby(pos, placed);
            return Value();
        });
    // By the time neighbours are recomputed they must see the position without the pane, so the
    // family comes from `removed` and not from the world.
    core.register_on_dignode([&core](Pos pos, const Node& removed, const ObjectRef&) {
        core.api<XpanesApi>()->update_nearby(pos, removed);
        return Value();
    });

    DefaultApi& def = default_api(core);
    // The "pane" group is what joins() looks for; a family registered without it would not connect
    // to its own kind.
    const Groups groups{{"snappy", 2}, {"cracky", 3}, {"oddly_breakable_by_hand", 3}, {"pane", 1}};
    api->register_pane("pane", {
        .description = "Glass Pane",
        .textures = {"default_glass.png", "xpanes_pane_half.png", "xpanes_white.png"},
        .inventory_image = "default_glass.png",
        .wield_image = "default_glass.png",
        .sounds = def.node_sound_glass_defaults({}),
        .groups = groups,
        .recipe = {{"default:glass", "default:glass", "default:glass"},
                   {"default:glass", "default:glass", "default:glass"}},
    });
    api->register_pane("bar", {
        .description = "Iron bar",
        .textures = {"xpanes_bar.png", "xpanes_bar.png", "xpanes_space.png"},
        .inventory_image = "xpanes_bar.png",
        .wield_image = "xpanes_bar.png",
        .sounds = def.node_sound_stone_defaults({}),
        .groups = groups,
        .recipe = {{"default:steel_ingot", "default:steel_ingot", "default:steel_ingot"},
                   {"default:steel_ingot", "default:steel_ingot", "default:steel_ingot"}},
    });
}

}  // namespace

// Strips the prefix and a shape number from 1 to 15: "xpanes:pane_10" and "xpanes:pane" both give
// "pane". Any other ending stays part of the family, so "xpanes:pane_16" gives "pane_16". Names
// without the prefix give no value.
std::optional<std::string> pane_family(const std::string& node_name) {
    static const std::string prefix = "xpanes:";
    if (node_name.rfind(prefix, 0) != 0) return std::nullopt;
    const std::string rest = node_name.substr(prefix.size());
    const std::size_t cut = rest.rfind('_');
    if (cut != std::string::npos) {
        const std::string tail = rest.substr(cut + 1);
        // Allowing only one or two digits means std::stoi can neither throw nor overflow.
        if (!tail.empty() && tail.size() <= 2 && tail.find_first_not_of("0123456789") == std::string::npos) {
            const int n = std::stoi(tail);
            if (n >= 1 && n <= 15) return rest.substr(0, cut);
        }
    }
    return rest;
}

// Here `t` is half the thickness, and each arm runs from the centre to the edge of the node. Two
// opposite arms become one full-length box and their bits are cleared, so they are not added again
// as halves. For n = 7 that gives a full box along X and a half arm towards +Z; n = 15 gives two
// crossing boxes, and 0 gives none.
std::vector<Box> pane_boxes(int n, double t) {
    std::vector<Box> boxes;
    if ((n & 1) && (n & 4)) {
        boxes.push_back({-0.5, -0.5, -t, 0.5, 0.5, t});
        n &= ~(1 | 4);
    }
    if ((n & 2) && (n & 8)) {
        boxes.push_back({-t, -0.5, -0.5, t, 0.5, 0.5});
        n &= ~(2 | 8);
    }
    if (n & 1) boxes.push_back({0, -0.5, -t, 0.5, 0.5, t});
    if (n & 2) boxes.push_back({-t, -0.5, 0, t, 0.5, 0.5});
    if (n & 4) boxes.push_back({-0.5, -0.5, -t, 0, 0.5, t});
    if (n & 8) boxes.push_back({-t, -0.5, -0.5, t, 0.5, 0});
    return boxes;
}

// The dependency on "default" is needed because load_xpanes takes its sounds from that package's
// API.
PackageInfo xpanes_package() {
    return {.name = "xpanes", .depends = {"default"}, .load = load_xpanes};
}

}  // namespace tolvane

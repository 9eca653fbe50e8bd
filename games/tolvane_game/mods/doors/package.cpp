// The doors package. A door is an item that places two nodes, the lower and
// the upper half, each in a shut ("_1") and an open ("_2") form:
// "{name}_b_1", "{name}_t_1", "{name}_b_2", "{name}_t_2". Right-clicking
// either half swaps both between the forms (keeping their turn and
// metadata); breaking either half takes the other with it. The placer's name
// is kept in both halves as "doors_owner" for doors only their placer opens.
#include "games/tolvane_game/mods/doors/package.h"

#include <memory>
#include <string>
#include <vector>

#include "builtin/game/core.h"
#include "builtin/game/item.h"
#include "builtin/game/node_desc.h"
#include "games/tolvane_game/mods/default/default.h"
#include "games/tolvane_game/mods/doors/doors.h"
#include "platform/errors.h"

namespace tolvane {

namespace {

// Each register_door call becomes one craft item and four nodes, whose callbacks do the work in
// the world. load_doors publishes a single Doors object as DoorsApi and makes the wooden door
// through the same call other packages use. The item's callback leads to place_door, which writes
// both halves; a right click on either half leads to toggle, which swaps both. No list of doors is
// kept: whether one is open is read from its node names, and its owner from node metadata, so
// those names must stay stable for doors already in a world.
constexpr double kThick = 1.5 / 16;

NodeBox fixed(Box b) {
    NodeBox box;
    box.type = "fixed";
    box.fixed = {b};
    return box;
}

// Shut, the leaf lies in the front plane; open, it has swung to the left side.
const NodeBox& shut_box() {
    // The leaf is 1.5/16 = 0.09375 thick, so it fills z from -0.5 to -0.40625 before facedir turns
    // it.
    static const NodeBox b = fixed({-0.5, -0.5, -0.5, 0.5, 0.5, -0.5 + kThick});
    return b;
}
const NodeBox& open_box() {
    static const NodeBox b = fixed({-0.5, -0.5, -0.5, -0.5 + kThick, 0.5, 0.5});
    return b;
}

// Derives and recognises the node names of one door. The tests compare whole names, so a half of
// another kind of door never matches. Callbacks hold copies of this struct.
struct Halves {
    std::string name;   // the door item
    std::string bottom(bool open) const { return name + (open ? "_b_2" : "_b_1"); }
    std::string top(bool open) const { return name + (open ? "_t_2" : "_t_1"); }
    bool is_bottom(const std::string& n) const { return n == bottom(false) || n == bottom(true); }
    bool is_top(const std::string& n) const { return n == top(false) || n == top(true); }
};

// Without a player the name is empty, which toggle never accepts as an owner.
std::string player_name(const ObjectRef& p) { return p ? p->get_player_name() : std::string(); }

class Doors final : public DoorsApi {
public:
    explicit Doors(Core& core) : core_(core) {}

    void register_door(const std::string& name, const DoorDesc& door) override {
        if (name.empty()) throw RegistrationError("doors: a door without a name");
        // A leading ':' stays on the name used to register the item but is cut here, since these
        // names are compared with nodes in the map and used as the drop: ":castle:oak_door"
        // becomes "castle:oak_door".
        const Halves h{name[0] == ':' ? name.substr(1) : name};
        register_item(name, h, door);
        for (bool open : {false, true}) {
            register_half(h, door, h.bottom(open), door.tiles_bottom, open, true);
            register_half(h, door, h.top(open), door.tiles_top, open, false);
        }
    }

private:
    void register_item(const std::string& name, const Halves& h, const DoorDesc& door) {
        ItemDef def;
        def.description = door.description;
        def.inventory_image = door.inventory_image;
        def.groups = door.groups;
        def.stack_max = 1;
        // The lambdas capture this reference and copies of the rest, not the Doors object;
        // place_door and toggle are static for the same reason.
        Core& core = core_;
        const bool owned = door.only_placer_can_open;
        def.on_place = [&core, h, owned](ItemStack& stack, const ObjectRef& placer,
                                         const PointedThing& pointed) -> std::optional<ItemStack> {
            place_door(core, h, owned, stack, placer, pointed);
            return stack;
        };
        core_.register_craftitem(name, std::move(def));
    }

    // Places the lower half where a node would go and the upper half above
    // it; nothing at all when either cell cannot take it.
    static void place_door(Core& core, const Halves& h, bool owned, ItemStack& stack, const ObjectRef& placer,
                           const PointedThing& pointed) {
        if (pointed.type != PointedThing::Type::node) return;
        Host& host = core.host();
        const Pos under = pointed.under;
        const std::optional<Node> under_node = host.get_node_or_nil(under);
        // No node is returned for a cell that is not loaded, and nothing is placed then.
        if (!under_node) return;
        // A node under the aim that can be built into takes the lower half itself.
        const Pos bottom = core.node_def(under_node->name).buildable_to ? under : Pos(pointed.above);
        const Pos top{bottom.x, bottom.y + 1, bottom.z};
        const std::optional<Node> at_bottom = host.get_node_or_nil(bottom);
        const std::optional<Node> at_top = host.get_node_or_nil(top);
        const std::string who = player_name(placer);
        // Both cells are checked before either is written, so a low ceiling cannot leave a lone
        // lower half. With the target at y = 10, the cell at y = 11 must be buildable too. The
        // item stays in the stack.
        if (!at_bottom || !at_top || !core.node_def(at_bottom->name).buildable_to ||
            !core.node_def(at_top->name).buildable_to) {
            core.log(LogLevel::info, who + " tried to place " + h.name + " without room at " + pos_to_string(bottom));
            return;
        }
        // The check is a replaceable slot and may be unset, hence the first test. Protection on
        // either cell refuses the whole door, and the violation is recorded at the lower one.
        if (core.is_protected && (core.is_protected(bottom, who) || core.is_protected(top, who))) {
            core.record_protection_violation(bottom, who);
            return;
        }
        // The direction runs from the placer to the door. Someone looking towards +z gets facedir
        // 0, which leaves the shut leaf on the -z side, nearest to them.
        const int facedir = placer ? dir_to_facedir(bottom - placer->get_pos()) : 0;
        const Node lower{h.bottom(false), 0, static_cast<std::uint8_t>(facedir)};
        host.set_node(bottom, lower);
        host.set_node(top, Node{h.top(false), 0, static_cast<std::uint8_t>(facedir)});
        // This has to follow set_node, which clears a cell's metadata.
        if (owned) {
            for (const Pos& p : {bottom, top})
                if (NodeMeta* meta = host.get_meta(p)) meta->set_string("doors_owner", who);
        }
        core.log(LogLevel::action, who + " places node " + h.name + " at " + pos_to_string(bottom));
        const PointedThing pointed_copy = pointed;
        // Callbacks hear of the lower half only, along with the node it replaced.
        core.registered_on_placenodes.run(RunMode::or_, bottom, lower, placer, *at_bottom, stack, pointed_copy);
        if (!host.setting_get_bool("creative_mode")) stack.take_item(1);
    }

    void register_half(const Halves& h, const DoorDesc& door, const std::string& node, const std::vector<Tile>& tiles,
                       bool open, bool is_bottom) {
        Core& core = core_;
        Groups groups = door.groups;
        // Only the door item should be offered to players; these nodes exist just as its placed
        // form.
        groups["not_in_creative_inventory"] = 1;
        const bool owned = door.only_placer_can_open;
        // Face first, edges after: top, bottom and the sides show the edge.
        std::vector<Tile> faces;
        // A single image also serves as the edge, and an empty list gives nameless tiles. For the
        // wooden door's lower half the result is door_brown.png four times, then door_wood_b.png
        // twice.
        const Tile face = tiles.empty() ? Tile{""} : tiles.front();
        const Tile edge = tiles.size() > 1 ? tiles[1] : face;
        faces = {edge, edge, edge, edge, face, face};
        core_.register_node(node, to_item_def({
            .tiles = faces,
            .groups = groups,
            .drawtype = DrawType::nodebox,
            .paramtype = ParamType::light,
            .paramtype2 = ParamType2::facedir,
            .is_ground_content = false,
            .node_box = open ? open_box() : shut_box(),
            .selection_box = open ? open_box() : shut_box(),
            .drop = Drop::string(h.name),
            .on_rightclick = [&core, h, owned, is_bottom](Pos pos, const Node&, const ObjectRef& clicker, ItemStack&,
                                                          const PointedThing&) -> std::optional<ItemStack> {
                // toggle expects the lower cell, so a click on an upper half at y = 11 passes y =
                // 10.
                toggle(core, h, owned, is_bottom ? pos : Pos{pos.x, pos.y - 1, pos.z}, clicker);
                return std::nullopt;
            },
            // Whichever half goes, the other goes with it (without a second drop).
            .after_destruct = [&core, h, is_bottom](Pos pos, const Node&) {
                // The name test keeps an unrelated node above or below from being removed.
                // Removing the partner runs its own after_destruct, but this cell no longer holds
                // a half by then, so the chain ends.
                const Pos other{pos.x, pos.y + (is_bottom ? 1.0 : -1.0), pos.z};
                const std::optional<Node> n = core.host().get_node_or_nil(other);
                if (n && (is_bottom ? h.is_top(n->name) : h.is_bottom(n->name))) core.host().remove_node(other);
            },
        }));
    }

    // Opens a shut door and shuts an open one, for whoever may use it.
    static void toggle(Core& core, const Halves& h, bool owned, Pos bottom, const ObjectRef& clicker) {
        Host& host = core.host();
        const Pos top{bottom.x, bottom.y + 1, bottom.z};
        const std::optional<Node> lower = host.get_node_or_nil(bottom);
        const std::optional<Node> upper = host.get_node_or_nil(top);
        // A half whose partner is missing, not loaded or of another door does not move.
        if (!lower || !upper || !h.is_bottom(lower->name) || !h.is_top(upper->name)) return;
        if (owned) {
            // Only the lower half's metadata is consulted. An owned door with no recorded owner
            // opens for nobody.
            NodeMeta* meta = host.get_meta(bottom);
            const std::string owner = meta ? meta->get_string("doors_owner") : std::string();
            if (owner.empty() || player_name(clicker) != owner) return;
        }
        // The lower half alone decides the direction and the upper one follows, so halves that
        // disagree are brought back in step.
        const bool opening = lower->name == h.bottom(false);
        // swap_node is needed here: set_node would erase "doors_owner" and run after_destruct,
        // which removes the other half.
        host.swap_node(bottom, Node{h.bottom(opening), lower->param1, lower->param2});
        host.swap_node(top, Node{h.top(opening), upper->param1, upper->param2});
        SoundParams where;
        where.pos = bottom;
        where.gain = 0.3;
        where.max_hear_distance = 10;
        host.sound_play({opening ? "doors_door_open" : "doors_door_close", 1.0}, where);
    }

    Core& core_;
};

void load_doors(Core& core) {
    auto doors = std::make_shared<Doors>(core);
    core.provide_api<DoorsApi>(doors);
    doors->register_door("doors:door_wood", {
                                                .description = "Wooden Door",
                                                .inventory_image = "door_wood.png",
                                                .groups = {{"snappy", 1}, {"choppy", 2}, {"door", 1}},
                                                .tiles_bottom = {"door_wood_b.png", "door_brown.png"},
                                                .tiles_top = {"door_wood_a.png", "door_brown.png"},
                                            });
    CraftDef recipe;
    recipe.output = "doors:door_wood";
    // Three rows of two, six planks in all. The recipe names default:wood itself and not
    // group:wood, so other kinds of planks do not fit.
    recipe.recipe = {{"default:wood", "default:wood"}, {"default:wood", "default:wood"}, {"default:wood", "default:wood"}};
    core.register_craft(recipe);
}

}  // namespace

PackageInfo doors_package() {
    return {.name = "doors", .depends = {"default"}, .load = load_doors};
}

}  // namespace tolvane

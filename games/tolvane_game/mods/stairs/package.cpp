// The stairs package: one stair and one slab per material. Stairs turn to
// face away from the player who places them and hang upside down when set
// against a ceiling; a slab placed on top of the same slab merges with it
// into the full block it is made of.
#include "games/tolvane_game/mods/stairs/package.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "builtin/game/core.h"
#include "builtin/game/item.h"
#include "builtin/game/node_desc.h"
#include "games/tolvane_game/mods/default/default.h"
#include "games/tolvane_game/mods/stairs/stairs.h"
#include "platform/errors.h"

namespace tolvane {

namespace {

// facedir 20..23: the same four turns, upside down.
constexpr int kUpsideDown = 20;

NodeBox fixed(std::vector<Box> boxes) {
    NodeBox b;
    b.type = "fixed";
    b.fixed = std::move(boxes);
    return b;
}

// Placing against the underside of a node turns a stair upside down; the
// default placing decides the turn from the placer's position.
OnPlace stair_on_place(Core& core) {
    return [&core](ItemStack& stack, const ObjectRef& placer, const PointedThing& pointed) -> std::optional<ItemStack> {
        if (pointed.type != PointedThing::Type::node) return stack;
        const Pos under = pointed.under, above = pointed.above;
        std::optional<int> param2;
        if (above.y < under.y && placer) {
            const int turn = dir_to_facedir(above - placer->get_pos());
            // Upside down, the turns run the other way round the vertical axis.
            static constexpr int flipped[4] = {20, 23, 22, 21};
            param2 = flipped[turn];
        }
        return core.item_place(stack, placer, pointed, param2).stack;
    };
}

// A slab aimed at the top face of a slab of the same kind makes the two one
// full block of the material; anywhere else it is placed as any node.
OnPlace slab_on_place(Core& core, std::string slab, std::string full) {
    return [&core, slab, full](ItemStack& stack, const ObjectRef& placer,
                               const PointedThing& pointed) -> std::optional<ItemStack> {
        if (pointed.type != PointedThing::Type::node) return stack;
        const Pos under = pointed.under, above = pointed.above;
        Host& host = core.host();
        const std::optional<Node> below = host.get_node_or_nil(under);
        if (below && below->name == slab && below->param2 < kUpsideDown && above.y == under.y + 1 &&
            !full.empty() && core.registered_nodes.find(full)) {
            const std::string who = placer ? placer->get_player_name() : std::string();
            if (core.is_protected && core.is_protected(under, who)) {
                core.record_protection_violation(under, who);
                return stack;
            }
            host.set_node(under, Node{full, 0, 0});
            core.log(LogLevel::action, who + " places node " + full + " at " + pos_to_string(under));
            if (!core.host().setting_get_bool("creative_mode")) stack.take_item(1);
            return stack;
        }
        std::optional<int> param2;
        if (above.y < under.y) param2 = kUpsideDown;
        return core.item_place(stack, placer, pointed, param2).stack;
    };
}

class Stairs final : public StairsApi {
public:
    explicit Stairs(Core& core) : core_(core) {}

    void register_stair_and_slab(const StairMaterial& m) override {
        if (m.subname.empty()) throw RegistrationError("stairs: a material without a subname");
        const std::string stair = stair_name(m.subname), slab = slab_name(m.subname);
        const NodeBox stair_box = fixed({{-0.5, -0.5, -0.5, 0.5, 0, 0.5}, {-0.5, 0, 0, 0.5, 0.5, 0.5}});
        const NodeBox slab_box = fixed({{-0.5, -0.5, -0.5, 0.5, 0, 0.5}});
        // A leading ":" lets another package's load register our names.
        core_.register_node(":" + stair, piece(m, m.stair_description, stair_box, stair_on_place(core_)));
        core_.register_node(":" + slab, piece(m, m.slab_description, slab_box, slab_on_place(core_, slab, m.recipe_item)));
        if (m.recipe_item.empty()) return;
        const std::string w = m.recipe_item;
        CraftDef left;
        left.output = stair + " 4";
        left.recipe = {{w, "", ""}, {w, w, ""}, {w, w, w}};
        core_.register_craft(left);
        CraftDef right;
        right.output = stair + " 4";
        right.recipe = {{"", "", w}, {"", w, w}, {w, w, w}};
        core_.register_craft(right);
        CraftDef slabs;
        slabs.output = slab + " 6";
        slabs.recipe = {{w, w, w}};
        core_.register_craft(slabs);
    }

private:
    // A stair and a slab differ only in their description, shape and placing.
    static ItemDef piece(const StairMaterial& m, const std::string& description, const NodeBox& box, OnPlace on_place) {
        return to_item_def({.description = description,
                            .tiles = m.images,
                            .groups = m.groups,
                            .drawtype = DrawType::nodebox,
                            .paramtype = ParamType::light,
                            .paramtype2 = ParamType2::facedir,
                            .is_ground_content = false,
                            .node_box = box,
                            .sounds = m.sounds,
                            .on_place = std::move(on_place)});
    }

    Core& core_;
};

struct BaseMaterial {
    const char* subname;
    const char* node;
    const char* image;
    const char* description;   // "Wooden" makes "Wooden Stair"
    Groups groups;
    bool wood;
};

// The base world's materials; the map generator's dungeons name the cobble
// and sandstone-brick stairs.
const std::vector<BaseMaterial>& base_materials() {
    static const std::vector<BaseMaterial> list = {
        {"wood", "default:wood", "default_wood.png", "Wooden", {{"snappy", 2}, {"choppy", 2}, {"oddly_breakable_by_hand", 2}, {"flammable", 3}}, true},
        {"stone", "default:stone", "default_stone.png", "Stone", {{"cracky", 3}}, false},
        {"cobble", "default:cobble", "default_cobble.png", "Cobblestone", {{"cracky", 3}}, false},
        {"stonebrick", "default:stonebrick", "default_stone_brick.png", "Stone Brick", {{"cracky", 3}}, false},
        {"desert_stone", "default:desert_stone", "default_desert_stone.png", "Desert Stone", {{"cracky", 3}}, false},
        {"desert_stonebrick", "default:desert_stonebrick", "default_desert_stone_brick.png", "Desert Stone Brick", {{"cracky", 3}}, false},
        {"sandstone", "default:sandstone", "default_sandstone.png", "Sandstone", {{"crumbly", 2}, {"cracky", 2}}, false},
        {"sandstonebrick", "default:sandstonebrick", "default_sandstone_brick.png", "Sandstone Brick", {{"cracky", 2}}, false},
    };
    return list;
}

void load_stairs(Core& core) {
    auto stairs = std::make_shared<Stairs>(core);
    core.provide_api<StairsApi>(stairs);
    DefaultApi& def = default_api(core);
    for (const BaseMaterial& m : base_materials()) {
        const std::string d = m.description;
        stairs->register_stair_and_slab({
            .subname = m.subname,
            .recipe_item = m.node,
            .groups = m.groups,
            .images = {m.image},
            .stair_description = d + " Stair",
            .slab_description = d + " Slab",
            .sounds = m.wood ? def.node_sound_wood_defaults({}) : def.node_sound_stone_defaults({}),
        });
    }
}

}  // namespace

PackageInfo stairs_package() {
    return {.name = "stairs", .depends = {"default"}, .load = load_stairs};
}

}  // namespace tolvane

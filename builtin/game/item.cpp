// Orientation helpers and the start of the item module: the defaults go into
// the core's slots here, so every caller reaches them (or a replacement)
// through the slot at the moment of use.

#include "builtin/game/item.h"

#include <cmath>

#include "builtin/game/core.h"

namespace tolvane {

// Binds the default item operations to the core and converts directions to and from the small
// numbers that nodes store as orientation. Each slot gets a lambda holding a pointer to the core,
// so the core must stay at its address while the slots are in use. Running this overwrites what
// the slots held, so a replacement has to be installed afterwards. The orientation helpers keep no
// state and don't depend on the slots.
void start_item_module(Core& core) {
    Core* c = &core;
    core.item_place_node = [c](ItemStack& s, const ObjectRef& placer, const PointedThing& pt,
                               std::optional<int> param2) {
        return default_item_place_node(*c, s, placer, pt, param2);
    };
    core.item_place = [c](ItemStack& s, const ObjectRef& placer, const PointedThing& pt,
                          std::optional<int> param2) { return default_item_place(*c, s, placer, pt, param2); };
    core.item_place_object = [c](ItemStack& s, const ObjectRef& placer, const PointedThing& pt) {
        return default_item_place_object(*c, s, placer, pt);
    };
    core.item_drop = [c](ItemStack& s, const ObjectRef& dropper, Pos pos) {
        return default_item_drop(*c, s, dropper, pos);
    };
    core.node_punch = [c](Pos pos, const Node& node, const ObjectRef& puncher, const PointedThing* pt) {
        default_node_punch(*c, pos, node, puncher, pt);
    };
    core.handle_node_drops = [c](Pos pos, const std::vector<std::string>& drops, const ObjectRef& digger) {
        default_handle_node_drops(*c, pos, drops, digger);
    };
    core.node_dig = [c](Pos pos, const Node& node, const ObjectRef& digger) {
        default_node_dig(*c, pos, node, digger);
    };
}

std::string inventorycube(const std::string& img1, const std::optional<std::string>& img2,
                          const std::optional<std::string>& img3) {
    std::string out = "[inventorycube";
    // With only "a.png^b.png" given, each of the three faces becomes "{a.png&b.png".
    for (const std::string* img : {&img1, img2 ? &*img2 : &img1, img3 ? &*img3 : &img1}) {
        out += '{';
        for (char ch : *img) out += ch == '^' ? '&' : ch;
    }
    return out;
}

std::optional<Pos> get_pointed_thing_position(const PointedThing& pointed, bool above) {
    switch (pointed.type) {
    case PointedThing::Type::node:
        return above ? pointed.above : pointed.under;
    case PointedThing::Type::object:
        // For an object, `above` plays no part.
        if (!pointed.ref || !pointed.ref->is_valid()) return std::nullopt;
        return pointed.ref->get_pos();
    case PointedThing::Type::nothing:
        break;
    }
    return std::nullopt;
}

int dir_to_facedir(Pos dir, bool is6d) {
    const double ax = std::abs(dir.x), ay = std::abs(dir.y), az = std::abs(dir.z);
    // Up or down wins only when strictly the longest; the longer horizontal axis then picks the
    // variant. (1, -4, 0) gives 13 and (0, 5, -1) gives 6.
    if (is6d && ay > ax && ay > az) {
        if (dir.y < 0) {
            if (ax > az) return dir.x < 0 ? 19 : 13;
            return dir.z < 0 ? 10 : 4;
        }
        if (ax > az) return dir.x < 0 ? 15 : 17;
        return dir.z < 0 ? 6 : 8;
    }
    // On a tie z wins, so (3, 0, -3) gives 2; a zero direction gives 0.
    if (ax > az) return dir.x < 0 ? 3 : 1;
    return dir.z < 0 ? 2 : 0;
}

std::optional<Pos> facedir_to_dir(int facedir) {
    // Indexed by facedir: the direction the node's front axis points to.
    static const Pos table[24] = {
        {0, 0, 1},  {1, 0, 0},  {0, 0, -1}, {-1, 0, 0},   // 0..3
        {0, -1, 0}, {1, 0, 0},  {0, 1, 0},  {-1, 0, 0},   // 4..7
        {0, 1, 0},  {1, 0, 0},  {0, -1, 0}, {-1, 0, 0},   // 8..11
        {0, 0, 1},  {0, -1, 0}, {0, 0, -1}, {0, 1, 0},    // 12..15
        {0, 0, 1},  {0, 1, 0},  {0, 0, -1}, {0, -1, 0},   // 16..19
        {0, 0, 1},  {-1, 0, 0}, {0, 0, -1}, {1, 0, 0},    // 20..23
    };
    // Keeps the index inside the 24 entries.
    if (facedir < 0 || facedir > 23) return std::nullopt;
    return table[facedir];
}

int dir_to_wallmounted(Pos dir) {
    const double ax = std::abs(dir.x), ay = std::abs(dir.y), az = std::abs(dir.z);
    // The numbers match the switch in check_attached_node, with `dir` pointing at the support:
    // (-2, -5, 1) gives 1, support below. Ties pass over y, then x, so a zero direction gives 4.
    if (ay > ax && ay > az) return dir.y < 0 ? 1 : 0;
    if (ax > az) return dir.x < 0 ? 3 : 2;
    return dir.z < 0 ? 5 : 4;
}

}  // namespace tolvane

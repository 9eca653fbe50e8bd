#pragma once
// Light, kept in param1 of the nodes that carry it (air and nodes of
// paramtype "light"): the day light in the low four bits, the night light in
// the high four. Sunlight (15) falls straight down without loss through air
// and nodes that let the sun through; everywhere else light loses one per
// node, and light sources give their light_source (at most LIGHT_MAX, 14)
// by day and by night alike.
//
// The map keeps light up to date when a node changes (set_node), at once or,
// while a light batch is open (Map::LightBatch: the block-modifier pass),
// gathered and spread together when the batch closes; newly
// generated blocks are lit before they join the map and then settled with
// the loaded blocks around them. Light never travels into blocks that are
// not loaded: a block that loads later is settled then.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/map/map_block.h"

namespace engine {

class Map;

constexpr int LIGHT_MAX = 14;
constexpr int LIGHT_SUN = 15;

enum class LightBank { day = 0, night = 1 };

inline int light_of(std::uint8_t param1, LightBank bank) {
    return bank == LightBank::day ? (param1 & 0x0F) : (param1 >> 4);
}
inline std::uint8_t with_light(std::uint8_t param1, LightBank bank, int light) {
    return bank == LightBank::day ? static_cast<std::uint8_t>((param1 & 0xF0) | light)
                                  : static_cast<std::uint8_t>((param1 & 0x0F) | (light << 4));
}

// What a kind of node does with light.
struct LightProps {
    bool carries = false;   // holds light in param1 and lets it pass
    bool sun = false;       // lets sunlight fall through without loss
    std::uint8_t source = 0;
};

// LightProps per content id, rebuilt when the registry changes.
class LightTable {
public:
    explicit LightTable(const ItemRegistry& ids) : ids_(ids) {}
    const LightProps& operator()(content_t c) {
        if (generation_ != ids_.generation() || c >= props_.size()) rebuild();
        return c < props_.size() ? props_[c] : opaque_;
    }

    // The table brought up to date once, for a pass of light work that
    // looks up many nodes; ids beyond it still ask the table.
    class View {
    public:
        const LightProps& operator()(content_t c) const { return c < size_ ? props_[c] : (*table_)(c); }
        // The kinds the table knows, by content id: an id beyond them is of
        // no node the registry has (one that holds and gives no light).
        const LightProps* known() const { return props_; }
        std::size_t known_count() const { return size_; }

    private:
        friend class LightTable;
        const LightProps* props_;
        std::size_t size_;
        LightTable* table_;
    };
    View view() {
        if (generation_ != ids_.generation()) rebuild();
        View v;
        v.props_ = props_.data();
        v.size_ = props_.size();
        v.table_ = this;
        return v;
    }

private:
    void rebuild();
    const ItemRegistry& ids_;
    std::uint64_t generation_ = ~0ull;
    std::vector<LightProps> props_;
    LightProps opaque_;
};

// The map's light work, each over loaded blocks only.
namespace lighting {

// After the node at p changed from `before` to `after` (as written, its
// param1 whatever the writer gave).
void node_changed(Map& map, NodePos p, MapNode before, MapNode after);

// A node changed since the light was last brought up to date: where, and
// what it was then (its light as it was). What it is now the map holds.
struct Change {
    NodePos p;
    MapNode before;
};
// After many changes, each position once: the light they took away is
// darkened in one pass and the light around them spread again in one, so
// changes near each other (flames of one fire) share the work.
void nodes_changed(Map& map, const Change* changes, std::size_t count);
// The light walks raise a row of 16 nodes at a time where the processor
// has the instructions for it (the light is the same either way); off,
// they take the nodes one by one. For comparing the two.
void set_row_walk(bool on);

// Whether writing `after` over `before` can change any light.
bool may_change_light(LightTable& props, MapNode before, MapNode after);

// Lights the nodes of a box of loaded blocks from scratch inside it (sun from
// above where `sky_above` says so for a column, or from the loaded node
// above), then lets light flow between it and the loaded blocks around.
// Where the node above the box is loaded, it decides whether the sun shines
// in; elsewhere `sky_above` does, indexed (z - minp.z) * width + (x - minp.x)
// (empty: open sky everywhere).
void light_box(Map& map, NodePos minp, NodePos maxp, const std::vector<std::uint8_t>& sky_above);

// Lights a volume of nodes held apart from the map (x fastest, then y, then
// z): sunlight down the columns whose `sky_top` (z * sx + x) is set, light
// sources, spread inside the volume. settle_box then joins it to the map.
void light_volume(std::vector<MapNode>& nodes, int sx, int sy, int sz, const std::vector<std::uint8_t>& sky_top,
                  LightTable& props);

// Lets light flow across the faces of a box of loaded blocks lit by
// light_volume, both ways, and takes away sunlight the box now shades below.
void settle_box(Map& map, NodePos minp, NodePos maxp);

}  // namespace lighting

}  // namespace engine

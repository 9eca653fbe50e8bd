#pragma once
// The map: nodes, their metadata, levels and light, searches, area deletion
// and force-loading. Nodes are named by whole-number positions (a point
// names the node containing it); positions answered are node centres.

#include <optional>
#include <string>
#include <vector>

#include "platform/item_def.h"
#include "platform/item_stack.h"
#include "platform/node_area.h"
#include "platform/types.h"

namespace tolvane {

class MapService {
public:
    virtual Node get_node(NodePos p) const = 0;                           // "ignore" where not loaded
    virtual std::optional<Node> get_node_or_nil(NodePos p) const = 0;     // nothing where not loaded
    // The definition of the node at `p`, read without building its name (for
    // code that looks at many nodes every step): nothing where not loaded;
    // null inside for a name with no node definition.
    virtual std::optional<const ItemDef*> get_node_def_or_nil(NodePos p) const = 0;
    virtual bool set_node(NodePos p, const Node& n) = 0;                  // runs on_destruct, on_construct
    virtual bool remove_node(NodePos p) = 0;                              // sets air, runs destruct callbacks
    virtual bool swap_node(NodePos p, const Node& n) = 0;                 // replaces, keeps metadata, no callbacks
    virtual NodeMeta* get_meta(NodePos p) = 0;                            // created on demand; null where not loaded
    virtual int get_node_level(NodePos p) const = 0;                      // level of a leveled node
    virtual int get_node_max_level(NodePos p) const = 0;                  // its maximum level
    virtual void set_node_level(NodePos p, int level) = 0;                // sets the level
    virtual int add_node_level(NodePos p, int amount) = 0;                // raises; returns the part that did not fit
    virtual std::optional<Pos> find_node_near(NodePos p, int radius,
                                              const std::vector<std::string>& names) const = 0;  // names or "group:g"
    virtual std::vector<Pos> find_nodes_in_area(NodePos minp, NodePos maxp,
                                                const std::vector<std::string>& names) const = 0;  // every match in the box
    virtual int get_node_light(NodePos p, std::optional<double> time_of_day = std::nullopt) const = 0;  // 0..15

    // --- reads that never load a block: for rules that walk the loaded world
    // and must not pull in (or generate) the blocks at its edge ---
    virtual std::optional<Node> peek_node(NodePos p) const = 0;           // nothing where not loaded
    virtual std::optional<int> peek_node_light(NodePos p, std::optional<double> time_of_day = std::nullopt)
        const = 0;                                                        // 0..15; nothing where not loaded
    // The nearest match within `radius` nodes on every axis (names or
    // "group:g"), in loaded blocks only; a node of a block that is not loaded
    // reads as "ignore", so "ignore" among the names finds the world's edge.
    virtual std::optional<Pos> peek_node_near(NodePos p, int radius, const std::vector<std::string>& names) const = 0;
    // Deletes every map block that holds part of the box; false when one failed.
    virtual bool delete_area(NodePos a, NodePos b) = 0;
    // Keeps the map block holding `p` loaded and its block modifiers running
    // with no player near; false when refused (the limit is reached).
    virtual bool forceload_block(NodePos p) = 0;
    virtual void forceload_free_block(NodePos p) = 0;                     // lets it go again

    // --- nodes by content id, for code that reads many of them ---
    virtual std::optional<RawNode> get_raw_node(NodePos p) const = 0;     // nothing where not loaded
    // Only the node's content id, nothing where not loaded: cheaper than the
    // whole node where a block holds one kind of node (open air), for code
    // that asks what many objects fly through every step.
    virtual std::optional<ContentId> get_node_content(NodePos p) const = 0;
    // The nodes of the box from `minp` to `maxp` (corners in any order) in
    // one call; an empty area when the box holds more than 16,777,216 nodes.
    virtual NodeArea read_area(NodePos minp, NodePos maxp) const = 0;
    virtual std::optional<ContentId> content_id(const std::string& name) const = 0;  // nothing: not in this map
    virtual const std::string& content_name(ContentId id) const = 0;      // "unknown" for an id never given
    virtual const ItemDef* content_def(ContentId id) const = 0;           // its node definition; null when none

protected:
    ~MapService() = default;
};

}  // namespace tolvane

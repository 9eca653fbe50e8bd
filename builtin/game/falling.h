#pragma once
// Falling and attached nodes: the falling-node object, the support tests and
// the neighbourhood update that runs after every placed or dug node. The
// operations are shared free functions (not core slots); content packages
// call nodeupdate after they change nodes themselves.

#include <optional>
#include <string>

#include "platform/item_def.h"
#include "platform/types.h"

namespace tolvane {

class Core;

// The node a falling object carries: the node and, for leveled nodes, the
// level it had when it started to fall.
struct FallingNode {
    Node node;
    std::optional<int> level;
};

// The object kind "__builtin:falling_node".
class FallingNodeEntity : public Entity {
public:
    static constexpr const char* kind = "__builtin:falling_node";

    explicit FallingNodeEntity(Core& core) : core_(core) {}

    FallingNode node;                     // empty name until set
    void set_node(const FallingNode& n);  // carries `n` and shows it

    void on_activate(const std::string& staticdata, double dtime_s) override;
    void on_step(double dtime) override;
    std::string get_staticdata() override { return node.node.name; }

private:
    Core& core_;
};

class FallingModule {
public:
    explicit FallingModule(Core& core) : core_(core) {}
    // Registers the falling-node kind and the first place and dig hooks.
    void start();

    // Passed to the engine's node removal by the falling objects and the node
    // updates: 2 after a long step (more than 0.2 s), else 0.
    int remove_fast = 0;

private:
    Core& core_;
};

// Rounds `p` in place to the node that contains it, then tests the 27 cells
// around it: the centre with `delay`, the others always delayed.
void nodeupdate(Core& core, Pos& p, bool delay = false);
// The same for a position the caller does not need rounded back.
void nodeupdate(Core& core, const Pos& p, bool delay = false);
// Tests one cell: a falling node with room below falls (after 0.1 s with
// `delay`), an attached node without support breaks at once.
void nodeupdate_single(Core& core, Pos p, bool delay = false);
// Starts a falling object at `p` carrying `node`; nothing when none can be made.
ObjectRef spawn_falling_node(Core& core, Pos p, const FallingNode& node);
// True when the node `n` at `p` is held: its support cell is walkable or unknown.
bool check_attached_node(Core& core, Pos p, const Node& n);
// Removes the node at `p` and scatters its yield around `p`. No dig hooks.
void drop_attached_node(Core& core, Pos p);
// Clears the landing cell of a falling node: a solid node is removed, its yield
// (unless it was buildable_to) dropped and the dig hooks run without a digger.
void node_drop(Core& core, Pos np, int remove_fast);
// The first place and dig hooks: both update the neighbourhood of `p`.
void on_placenode(Core& core, Pos p, const Node& node);
void on_dignode(Core& core, Pos p, const Node& node);

}  // namespace tolvane

// Node callbacks and dig hooks get the node's position as a NodePos; those
// written to take a Pos, by value or by reference, get the same position.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/world_fixture.h"

namespace {

using tolvane::Node;
using tolvane::NodePos;
using tolvane::ObjectRef;
using tolvane::Pos;

// Records each node callback and dig hook as a line of text, so that one placing and one digging
// of a block can be compared with an expected list. The callbacks deliberately mix parameter types
// and share one log, which the test reads at the end.
struct Seen {
    std::vector<std::string> calls;   // "{callback} {position} {node name}"
};

TEST(NodeCallbackPositionTest, CallbacksTakingPosOrNodePosSeeTheSameNode) {
    auto seen = std::make_shared<Seen>();
    // Takes a Pos, so a NodePos handed over by a callback converts here. Callbacks that receive no
    // node leave the name out, and their entry ends after the position.
    auto note = [seen](const std::string& what, Pos p, const std::string& name = "") {
        seen->calls.push_back(what + " " + tolvane::pos_to_string(p) + (name.empty() ? "" : " " + name));
    };
    tolvane::PackageInfo mine{"testpkg", {"default"}, {}, [note](tolvane::Core& core) {
        tolvane::ItemDef d;
        // Lets the steel pick wielded below dig the block.
        d.groups = {{"cracky", 3}};
        d.on_construct = [note](Pos pos) { note("on_construct", pos); };
        d.on_destruct = [note](const Pos& pos) { note("on_destruct", pos); };
        d.after_destruct = [note](NodePos pos, const Node& old) { note("after_destruct", pos, old.name); };
        d.can_dig = [note](tolvane::Pos pos, const ObjectRef&) {
            note("can_dig", pos);
            // The dig has to be allowed, or the later callbacks would not run.
            return true;
        };
        d.after_dig_node = [note](const Pos& pos, const Node& old, const tolvane::Value&, const ObjectRef&) {
            note("after_dig_node", pos, old.name);
        };
        core.register_node("testpkg:block", d);
        core.register_on_dignode([note](Pos pos, const Node& old, const ObjectRef&) { note("on_dignode", pos, old.name); });
    }};
    test::WorldFixture w({.packages = {"default", mine}});
    // Three different coordinates, one of them negative, make swapped axes or a lost sign show up
    // in the log.
    const Pos at{3, -2, 7};
    ASSERT_TRUE(w.set_node(at, "testpkg:block"));
    auto alice = w.add_player("alice", {3, -2.5, 5}, {0, 0, 1});
    w.wield(alice, "default:pick_steel");
    w.dig(alice, at);
    EXPECT_EQ(w.node(at).name, "air");
    // The first entry comes from set_node and the others from the dig. Callbacks that run after
    // the removal are given the old node, because the position already holds air.
    EXPECT_EQ(seen->calls, (std::vector<std::string>{
                               "on_construct (3,-2,7)", "can_dig (3,-2,7)", "on_destruct (3,-2,7)",
                               "after_destruct (3,-2,7) testpkg:block", "after_dig_node (3,-2,7) testpkg:block",
                               "on_dignode (3,-2,7) testpkg:block"}));
}

}  // namespace

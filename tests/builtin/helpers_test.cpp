/*
 * Checks the small query and compatibility calls of Core against a fake host that the test fills
 * in beforehand. Each test sets privileges, settings, nodes or definitions, calls Core, then
 * compares the answer and, for obsolete calls, the log lines the host collected. A fixture
 * supplies host and Core together. The rollback test builds its own pair, because it needs a host
 * that overrides one query.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/builtin/fake_host.h"

namespace tolvane::test {
namespace {

struct HashCase {
    Pos pos;
    std::uint64_t hash;
};

class HashTest : public ::testing::TestWithParam<HashCase> {};

// Runs the conversion both ways, so a case passes only if the number is right and leads back to
// the same position.
TEST_P(HashTest, HashesAndComesBack) {
    const HashCase& c = GetParam();
    EXPECT_EQ(Core::hash_node_position(c.pos), c.hash);
    EXPECT_EQ(Core::get_position_from_hash(c.hash), c.pos);
    // The hash is held exactly in a double.
    EXPECT_EQ(static_cast<std::uint64_t>(static_cast<double>(c.hash)), c.hash);
}

// Each axis is shifted by 32768 and takes 16 bits: x lowest, y next, z highest. The origin gives
// 32768 * 2^32 + 32768 * 65536 + 32768 = 140739635871744. One step in x adds 1, one step in y adds
// 65536, and the top corner fills all 48 bits, which fits the 53 bits a double holds exactly.
INSTANTIATE_TEST_SUITE_P(
    Corners, HashTest,
    ::testing::Values(HashCase{{0, 0, 0}, 140739635871744ull}, HashCase{{-32768, -32768, -32768}, 0},
                      HashCase{{32767, 32767, 32767}, (1ull << 48) - 1}, HashCase{{1, 0, 0}, 140739635871745ull},
                      HashCase{{0, 1, 0}, 140739635871744ull + 65536}, HashCase{{-1, -1, -1}, 140735340838911ull}));

// googletest builds a new fixture for each test, so log counts and numbering start afresh. The
// reference must stay below the fixture member it is bound to, since members are initialised in
// declaration order.
class HelpersTest : public ::testing::Test {
protected:
    CoreFixture f;
    Core& core = *f.core;
};

TEST_F(HelpersTest, CheckPlayerPrivs) {
    f.host.privs["ana"] = {"interact", "shout"};
    auto all = core.check_player_privs("ana", {{"interact", true}, {"shout", true}});
    EXPECT_TRUE(all.ok);
    EXPECT_TRUE(all.missing.empty());
    EXPECT_TRUE(core.check_player_privs("ana", {}).ok);
    // A privilege mapped to false is not required.
    EXPECT_TRUE(core.check_player_privs("ana", {{"server", false}}).ok);
    auto some = core.check_player_privs("ana", {{"server", true}, {"interact", true}, {"ban", true}});
    EXPECT_FALSE(some.ok);
    // The missing names are expected in alphabetical order, although the request puts server
    // before ban. The granted interact is left out.
    EXPECT_EQ(some.missing, (std::vector<std::string>{"ban", "server"}));
    EXPECT_FALSE(core.check_player_privs("nobody", {{"interact", true}}).ok);
}

TEST_F(HelpersTest, ItemGroupsFollowAliasesAndDefaultToZero) {
    ItemDef sand;
    sand.groups = {{"crumbly", 3}, {"falling_node", 1}};
    // The leading colon belongs to the registration call; lookups use the name without it.
    core.register_node(":default:sand", sand);
    core.register_alias("sand", "default:sand");
    EXPECT_EQ(core.get_item_group("default:sand", "crumbly"), 3);
    EXPECT_EQ(core.get_item_group("sand", "falling_node"), 1);
    EXPECT_EQ(core.get_item_group("default:sand", "cracky"), 0);
    // An unregistered name answers 0, just like a known item that lacks the group.
    EXPECT_EQ(core.get_item_group("default:nothing", "crumbly"), 0);
    EXPECT_EQ(core.get_node_group("sand", "crumbly"), 3);
    // The old name still answers through the alias, and logs on every call: one line here, two
    // after the next call.
    EXPECT_EQ(f.host.count_logged("Deprecated usage of get_node_group, use get_item_group instead"), 1);
    core.get_node_group("sand", "crumbly");
    EXPECT_EQ(f.host.count_logged("Deprecated usage of get_node_group, use get_item_group instead"), 2);
}

TEST_F(HelpersTest, SettingGetPos) {
    // Blanks after a comma are accepted. Two numbers instead of three give no position, the same
    // as a setting that is absent.
    f.host.settings["static_spawnpoint"] = "(10, -5,3.5)";
    f.host.settings["broken"] = "10,5";
    EXPECT_EQ(core.setting_get_pos("static_spawnpoint"), (Pos{10, -5, 3.5}));
    EXPECT_FALSE(core.setting_get_pos("absent"));
    EXPECT_FALSE(core.setting_get_pos("broken"));
}

// Numbers start at 1 and stay with their name, so asking for rail again after minecart_track still
// gives 1.
TEST_F(HelpersTest, RaillikeNumbersInOrderOfFirstAsking) {
    EXPECT_EQ(core.raillike_group("rail"), 1);
    EXPECT_EQ(core.raillike_group("rail"), 1);
    EXPECT_EQ(core.raillike_group("minecart_track"), 2);
    EXPECT_EQ(core.raillike_group("rail"), 1);
}

TEST_F(HelpersTest, CompatibilityNamesLogAndDoNothing) {
    core.digprop_stonelike(1.0);
    core.digprop_glasslike();
    EXPECT_EQ(f.host.count_logged(
                  "WARNING: The tolvane.digprop_* functions are obsolete and need to be replaced by item groups."),
              2);
    // The obsolete call must also log a stack trace that names this source file. Comparing rfind
    // from position 0 with 0 is a test for the prefix.
    bool stack_line = false;
    for (const auto& l : f.host.log_lines)
        stack_line |= l.text.rfind("stack traceback: ", 0) == 0 && l.text.find("helpers_test.cpp") != std::string::npos;
    EXPECT_TRUE(stack_line);
    core.node_metadata_inventory_move_allow_all();
    core.add_to_creative_inventory("default:stone");
    EXPECT_TRUE(f.host.logged("WARNING: tolvane.node_metadata_inventory_move_allow_all is obsolete and does nothing."));
    EXPECT_TRUE(
        f.host.logged("WARNING: tolvane.add_to_creative_inventory: This function is deprecated and does nothing."));
    EXPECT_FALSE(core.rollback_get_last_node_actor({0, 0, 0}, 1, 60));
}

// A host whose rollback log holds two actions.
class RollbackHost : public FakeHost {
public:
    // Mutable because the overridden query is const but still has to record the limit it was
    // given.
    mutable int asked_limit = 0;
    std::optional<std::vector<RollbackAction>> rollback_get_node_actions(Pos, int, double, int limit) const override {
        asked_limit = limit;
        RollbackAction a;
        a.actor = "player:ana";
        RollbackAction b;
        b.actor = "player:bo";
        // Both actions come back whatever the limit, so the recorded limit is what shows that Core
        // asked for one.
        return std::vector<RollbackAction>{a, b};
    }
};

TEST(RollbackTest, LastNodeActorAsksForOneAction) {
    RollbackHost host;
    FakeRawRegistry raw;
    // Host and registry are declared first, so they are destroyed after the Core built on them.
    Core core(host, raw);
    auto action = core.rollback_get_last_node_actor({1, 2, 3}, 0, 3600);
    ASSERT_TRUE(action);
    EXPECT_EQ(action->actor, "player:ana");
    EXPECT_EQ(host.asked_limit, 1);
}

TEST_F(HelpersTest, EnvForwardsToTheCoreAndWarnsOnce) {
    const std::string warning = "WARNING: tolvane.env:[...] is deprecated and should be replaced with tolvane.[...]";
    f.host.set_node({1, 2, 3}, Node{"default:stone"});
    auto pos = make_table();
    pos->set("x", 1);
    pos->set("y", 2);
    pos->set("z", 3);
    const EnvTable::Method* get_node = core.env["get_node"];
    ASSERT_NE(get_node, nullptr);
    // The first value fills the place of self in a method call; the position table is the real
    // argument.
    Values result = (*get_node)({Value("env itself"), Value(pos)});
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0]["name"], Value("default:stone"));
    EXPECT_EQ(core.env["get_node"], get_node);   // stored: the same method again
    EXPECT_EQ(core.env["no_such_operation"], nullptr);
    // A failed lookup must not leave an entry behind.
    EXPECT_FALSE(core.env.holds("no_such_operation"));
    EXPECT_NE(core.env["hash_node_position"], nullptr);
    // One warning covers all the lookups above and the call, unlike get_node_group, which logs
    // each time.
    EXPECT_EQ(f.host.count_logged(warning), 1);
}

}  // namespace
}  // namespace tolvane::test

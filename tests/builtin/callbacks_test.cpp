/*
 * Checks the core's callback lists and registration mirrors against the in-memory host, without a
 * real engine. Most tests use a fixture whose core has already been started, so built-in hooks are
 * in place before a test adds its own. A test then runs a callback list or calls a core method,
 * and reads the effect from the host's recorded chat, from a string its hooks append to, or from
 * the core's own tables.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/builtin/fake_host.h"

namespace tolvane::test {
namespace {

// f is declared before core because the reference is bound to the object f creates. Swapping the
// two would read f before it is constructed.
class CallbacksTest : public ::testing::Test {
protected:
    CoreFixture f;
    Core& core = *f.core;
    // Makes the player known to the host but runs no join hooks; tests that need the core to count
    // the player as joined run registered_on_joinplayers themselves.
    std::shared_ptr<FakePlayer> player(const std::string& name, Pos pos = {}) {
        auto p = std::make_shared<FakePlayer>(name, pos);
        f.host.players[name] = p;
        return p;
    }
};

struct DeathCase {
    std::string node;
    bool singleplayer;
    std::string line;
};

class DeathMessageTest : public CallbacksTest, public ::testing::WithParamInterface<DeathCase> {};

TEST_P(DeathMessageTest, LineNamesTheNodeAtThePlayersPosition) {
    const DeathCase& c = GetParam();
    f.host.singleplayer = c.singleplayer;
    // The player stands at (3.2, 4.4, 4.6), which rounds to this node. Cutting off the fractions
    // would give z = 4 and find air instead, so the lava, water and flame cases depend on
    // rounding.
    f.host.set_node({3, 4, 5}, Node{c.node});
    auto p = player("sam", {3.2, 4.4, 4.6});
    core.registered_on_dieplayers.run(RunMode::first, p);
    ASSERT_EQ(f.host.chat_all.size(), 1u);
    EXPECT_EQ(f.host.chat_all[0], c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Deaths, DeathMessageTest,
    ::testing::Values(DeathCase{"default:lava_source", false, "sam melted into a ball of fire."},
                      DeathCase{"default:lava_flowing", false, "sam melted into a ball of fire."},
                      DeathCase{"default:water_source", false, "sam ran out of air."},
                      DeathCase{"default:water_flowing", true, "You ran out of air."},
                      DeathCase{"fire:basic_flame", false, "sam burned up."},
                      DeathCase{"default:stone", false, "sam died."},
                      DeathCase{"air", true, "You died."}));

TEST_F(CallbacksTest, JoinAnnouncementOnlyOnAServer) {
    auto p = player("ana");
    core.registered_on_joinplayers.run(RunMode::first, p);
    ASSERT_EQ(f.host.chat_all.size(), 1u);
    EXPECT_EQ(f.host.chat_all[0], "*** ana joined the game.");
    // Emptied so that the singleplayer run below is judged on its own messages.
    f.host.chat_all.clear();
    f.host.singleplayer = true;
    core.registered_on_joinplayers.run(RunMode::first, p);
    EXPECT_TRUE(f.host.chat_all.empty());
}

TEST_F(CallbacksTest, ConnectedPlayersFollowJoinAndLeave) {
    auto ana = player("ana");
    auto bo = player("bo");
    core.registered_on_joinplayers.run(RunMode::first, ana);
    core.registered_on_joinplayers.run(RunMode::first, bo);
    EXPECT_EQ(core.get_connected_players().size(), 2u);
    core.registered_on_leaveplayers.run(RunMode::first, bo, false);
    // bo is still in the host's player map here, so his absence from the result comes from the
    // leave hook and not from the host.
    auto now = core.get_connected_players();
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now[0]->get_player_name(), "ana");
    // A player the engine no longer reports as connected is left out.
    f.host.players.erase("ana");
    EXPECT_TRUE(core.get_connected_players().empty());
}

// The stack passes through the hooks in registration order. It enters with count 4, the first hook
// answers a stack of 8, the second sees 8 and answers nothing, and the third sees 8 and sets the
// count to 9 in place. Its answer of false does not undo that change, so the result is 9.
TEST_F(CallbacksTest, OnCraftReplacesTheStackOnlyWhenAHookAnswersOne) {
    ItemStack made("default:torch", 4);
    EXPECT_EQ(core.on_craft(made, nullptr, {}, nullptr), made);
    std::string seen;
    core.register_on_craft([&](ItemStack& s, const ObjectRef&, const std::vector<ItemStack>&, Inventory*) {
        seen += s.to_string() + ";";
        return Core::stack_value(ItemStack("default:torch", 8));
    });
    core.register_on_craft([&](ItemStack& s, const ObjectRef&, const std::vector<ItemStack>&, Inventory*) {
        seen += s.to_string() + ";";
        return Value();   // nothing: leaves the stack
    });
    core.register_on_craft([&](ItemStack& s, const ObjectRef&, const std::vector<ItemStack>&, Inventory*) {
        seen += s.to_string() + ";";
        s.count = 9;   // changed in place
        return Value(false);
    });
    EXPECT_EQ(core.on_craft(made, nullptr, {}, nullptr), ItemStack("default:torch", 9));
    EXPECT_EQ(seen, "default:torch 4;default:torch 8;default:torch 8;");
    // The preview walks its own list.
    EXPECT_EQ(core.craft_predict(made, nullptr, {}, nullptr), made);
}

// The wear of 300 and the quotes inside the metadata have to survive the conversion both ways. A
// boolean or a number converts to no stack at all, which is different from an empty stack.
TEST_F(CallbacksTest, StackValuesRoundTrip) {
    ItemStack s("default:pick", 1, 300, "owner \"x\"");
    EXPECT_EQ(Core::value_stack(Core::stack_value(s)), s);
    EXPECT_EQ(Core::value_stack(Value("")), ItemStack());
    EXPECT_FALSE(Core::value_stack(Value(true)));
    EXPECT_FALSE(Core::value_stack(Value(3)));
}

TEST_F(CallbacksTest, BiomeMirrorUsesNameOrEngineIdentifier) {
    auto named = make_table();
    named->set("name", "desert");
    auto anonymous = make_table();
    anonymous->set("heat_point", 50);
    core.register_biome(named);
    // Without a name the mirror needs another key, so the identifier returned by the host is used,
    // and it is also what the caller gets back.
    auto id = core.register_biome(anonymous);
    ASSERT_TRUE(id);
    EXPECT_EQ(core.registered_biomes.size(), 2u);
    EXPECT_EQ(core.registered_biomes.count("desert"), 1u);
    EXPECT_EQ(core.registered_biomes.at(*id), Value(anonymous));
    auto* mirror = &core.registered_biomes;
    core.clear_registered_biomes();
    EXPECT_TRUE(core.registered_biomes.empty());
    // The same table can be registered again after clearing, and the size of 1 shows that no
    // earlier entry came back.
    core.register_biome(named);
    EXPECT_EQ(mirror, &core.registered_biomes);
    EXPECT_EQ(core.registered_biomes.size(), 1u);
}

// An engine that refuses ores: nothing is mirrored.
class RefusingHost : public FakeHost {
public:
    // An empty optional is how the host reports a refusal; FakeHost itself would answer a number
    // as text.
    std::optional<std::string> register_ore(const Value&) override { return std::nullopt; }
};

// Builds its own host and core because CoreFixture holds a plain FakeHost by value and cannot take
// the refusing one.
TEST(MirrorTest, RefusedRegistrationIsNotMirrored) {
    RefusingHost host;
    FakeRawRegistry raw;
    Core core(host, raw);
    auto ore = make_table();
    ore->set("name", "iron");
    EXPECT_FALSE(core.register_ore(ore));
    EXPECT_TRUE(core.registered_ores.empty());
}

TEST_F(CallbacksTest, MapgenInitIsCalledAtOnce) {
    std::string kind;
    // The hook runs during registration, so kind is set by the time the call returns. The "v6"
    // comes from FakeHost::get_mapgen_params.
    core.register_on_mapgen_init([&](const Value& params) { kind = params["mgname"].as_string(); });
    EXPECT_EQ(kind, "v6");
}

TEST_F(CallbacksTest, FormSubmissionHooksRunNewestFirst) {
    std::string order;
    core.register_on_player_receive_fields(
        [&](const ObjectRef&, const std::string&, const std::map<std::string, std::string>&) { order += "A"; });
    core.register_on_player_receive_fields(
        [&](const ObjectRef&, const std::string&, const std::map<std::string, std::string>&) { order += "B"; });
    Core::run_callbacks(core.registered_on_player_receive_fields, 5, nullptr, std::string("f"),
                        std::map<std::string, std::string>{});
    // B was registered after A yet runs before it. Only the end of the string is compared.
    EXPECT_EQ(order.substr(order.size() - 2), "BA");
}

// Here the hooks run in registration order: the first appends "eve(1,2,3)" and the second ",eve".
// Recording a violation does not make the position protected, as the last check shows.
TEST_F(CallbacksTest, ProtectionViolationReachesEveryHook) {
    std::string seen;
    core.register_on_protection_violation([&](Pos p, const std::string& n) { seen += n + pos_to_string(p); });
    core.register_on_protection_violation([&](Pos, const std::string& n) { seen += "," + n; });
    core.record_protection_violation({1, 2, 3}, "eve");
    EXPECT_EQ(seen, "eve(1,2,3),eve");
    EXPECT_FALSE(core.is_protected({1, 2, 3}, "eve"));
}

}  // namespace
}  // namespace tolvane::test

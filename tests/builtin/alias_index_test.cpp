#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "builtin/game/item_map.h"
#include "tests/builtin/fake_host.h"

namespace tolvane::test {
namespace {

ItemDefPtr def_named(const std::string& name) {
    auto d = std::make_shared<ItemDef>();
    d->name = name;
    return d;
}

// The fall-through as a plain reading of the two tables: the name's own
// entry, else the entry of its alias target, one step only.
struct Reference {
    std::map<std::string, ItemDefPtr> items;
    const ItemDef* find(const AliasTable& aliases, const std::string& name) const {
        if (auto it = items.find(name); it != items.end()) return it->second.get();
        auto alias = aliases.find(name);
        if (alias == aliases.end()) return nullptr;
        auto it = items.find(alias->second);
        return it == items.end() ? nullptr : it->second.get();
    }
};

// Random changes to the alias table and to two registries reading through
// it, over a few names so that chains, cycles, self-aliases, aliases ahead of
// their target and names both key and alias all occur. After every change
// each name must read as the plain reading of the tables says.
TEST(AliasIndexTest, ReadsMatchTheTablesAfterEveryChange) {
    const std::vector<std::string> names = {"a", "b", "c", "d", "e", "f", "", "default:g"};
    std::mt19937 rng(20261222);
    auto pick = [&] { return names[std::uniform_int_distribution<std::size_t>(0, names.size() - 1)(rng)]; };

    AliasTable aliases;
    auto first = std::make_unique<ItemMap>(&aliases);
    std::unique_ptr<ItemMap> second;  // created part-way, over a table that already holds aliases
    Reference ref_first, ref_second;
    int serial = 0;

    for (int step = 0; step < 4000; ++step) {
        if (step == 300) second = std::make_unique<ItemMap>(&aliases);
        const int op = std::uniform_int_distribution<int>(0, 99)(rng);
        const std::string name = pick();
        const bool on_second = second && (rng() & 1);
        ItemMap& map = on_second ? *second : *first;
        Reference& ref = on_second ? ref_second : ref_first;
        if (op < 30) {
            // A new definition, or a replacement of the one under the name.
            auto d = def_named(name + "#" + std::to_string(++serial));
            map.set(name, d);
            ref.items[name] = d;
        } else if (op < 45) {
            map.erase(name);
            ref.items.erase(name);
        } else if (op < 85) {
            aliases.set(name, pick());
        } else if (op < 98) {
            aliases.erase(name);
        } else {
            aliases.clear();
        }
        for (const std::string& n : names) {
            ASSERT_EQ(first->find(n), ref_first.find(aliases, n)) << "step " << step << ", name \"" << n << "\"";
            if (second) {
                ASSERT_EQ(second->find(n), ref_second.find(aliases, n)) << "step " << step << ", name \"" << n << "\"";
            }
        }
    }
}

TEST(AliasIndexTest, RegistryOutlivingItsAliasTableReadsOnlyItsKeys) {
    auto aliases = std::make_unique<AliasTable>();
    ItemMap map(aliases.get());
    map.set("default:stone", def_named("default:stone"));
    aliases->set("stone", "default:stone");
    aliases.reset();
    map.set("default:dirt", def_named("default:dirt"));
    map.erase("default:stone");
    EXPECT_EQ(map.find("default:stone"), nullptr);
    EXPECT_EQ(map.find("default:dirt")->name, "default:dirt");
}

// Other code may change registered_aliases directly after the registries have
// been read; the registries must answer from the table as it is now.
struct LaterChangeCase {
    std::string what;
    std::function<void(Core&)> change;
    std::string node_through_old;   // name read from registered_nodes of "old"; "" for none
    std::string craft_through_old;  // the same in registered_craftitems
};

void PrintTo(const LaterChangeCase& c, std::ostream* os) { *os << c.what; }

class AliasChangeTest : public ::testing::TestWithParam<LaterChangeCase> {};

TEST_P(AliasChangeTest, RegistriesFollowAliasChangesMadeAfterEarlierReads) {
    const LaterChangeCase& c = GetParam();
    CoreFixture f;
    Core& core = *f.core;
    ItemDef stone;
    stone.description = "Stone";
    core.register_node(":default:stone", stone);
    core.register_node(":default:dirt", ItemDef{});
    core.register_alias("old", "default:stone");
    // Read first, so that anything remembered from these reads would be stale.
    ASSERT_NE(core.registered_nodes.find("old"), nullptr);
    ASSERT_EQ(core.registered_items.find("old")->name, "default:stone");

    c.change(core);

    auto name_in = [](const ItemMap& m) {
        const ItemDef* d = m.find("old");
        return d ? d->name : std::string();
    };
    EXPECT_EQ(name_in(core.registered_nodes), c.node_through_old) << c.what;
    EXPECT_EQ(name_in(core.registered_craftitems), c.craft_through_old) << c.what;
    const std::string any = c.node_through_old.empty() ? c.craft_through_old : c.node_through_old;
    EXPECT_EQ(name_in(core.registered_items), any) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Changes, AliasChangeTest,
    ::testing::Values(
        LaterChangeCase{"retargeted", [](Core& c) { c.registered_aliases.set("old", "default:dirt"); }, "default:dirt",
                        ""},
        LaterChangeCase{"removed", [](Core& c) { c.registered_aliases.erase("old"); }, "", ""},
        LaterChangeCase{"table cleared", [](Core& c) { c.registered_aliases.clear(); }, "", ""},
        LaterChangeCase{"retargeted to a name not yet registered, which then is",
                        [](Core& c) {
                            c.registered_aliases.set("old", "default:sand");
                            ASSERT_EQ(c.registered_nodes.find("old"), nullptr);
                            c.register_node(":default:sand", ItemDef{});
                        },
                        "default:sand", ""},
        LaterChangeCase{"retargeted to another alias (not followed)",
                        [](Core& c) {
                            c.register_alias("older", "default:dirt");
                            c.registered_aliases.set("old", "older");
                        },
                        "", ""},
        LaterChangeCase{"target registered again as a craft item",
                        [](Core& c) { c.register_craftitem(":default:stone", ItemDef{}); }, "", "default:stone"},
        LaterChangeCase{"target registered again with a new definition",
                        [](Core& c) {
                            ItemDef d;
                            d.description = "New stone";
                            c.register_node(":default:stone", d);
                            ASSERT_EQ(c.registered_nodes.find("old")->description, "New stone");
                        },
                        "default:stone", ""},
        LaterChangeCase{"alias name registered as an item", [](Core& c) { c.register_node(":old", ItemDef{}); },
                        "old", ""}));

}  // namespace
}  // namespace tolvane::test

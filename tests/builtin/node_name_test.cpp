// Node names are interned (platform/types.h): code written for a name held
// as std::string keeps compiling and meaning the same, and equal names share
// one entry whichever thread made them.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/item_stack.h"
#include "platform/types.h"
#include "platform/value.h"

namespace {

using tolvane::Node;
using tolvane::NodeName;
using tolvane::NodePos;
using tolvane::Pos;

std::string by_value(std::string s) { return s; }
std::size_t by_ref(const std::string& s) { return s.size(); }
std::size_t by_view(std::string_view s) { return s.size(); }

TEST(NodeNameTest, StandsWhereATextNameStood) {
    const std::string dirt = "default:dirt";
    Node a{"default:stone"};
    Node b{dirt, 0, 3};
    Node c{.name = "default:sand", .param2 = 5};
    Node air;
    EXPECT_EQ(air.name, "air");
    EXPECT_EQ(Node{}.name, std::string("air"));
    EXPECT_EQ(b.param2, 3);
    EXPECT_EQ(c.param1, 0);

    // Compared with every kind of text, either way round.
    EXPECT_TRUE(a.name == "default:stone");
    EXPECT_TRUE("default:stone" == a.name);
    EXPECT_TRUE(b.name == dirt);
    EXPECT_TRUE(dirt == b.name);
    EXPECT_TRUE(a.name == std::string_view("default:stone"));
    EXPECT_TRUE(a.name != "default:stone_with_coal");
    EXPECT_TRUE(a.name != b.name);
    EXPECT_TRUE(a == (Node{"default:stone", 0, 0}));
    EXPECT_FALSE(a == (Node{"default:stone", 0, 1}));

    // Handed on as text.
    EXPECT_EQ(by_value(a.name), "default:stone");
    EXPECT_EQ(by_ref(a.name), 13u);
    EXPECT_EQ(by_view(a.name), 13u);
    const std::string& ref = a.name;
    std::string copy = a.name;
    std::string assigned;
    assigned = a.name;
    assigned += b.name;
    EXPECT_EQ(ref, "default:stone");
    EXPECT_EQ(copy, "default:stone");
    EXPECT_EQ(assigned, "default:stonedefault:dirt");
    EXPECT_EQ(std::string(a.name), "default:stone");
    EXPECT_EQ(std::string_view(a.name), "default:stone");

    // Joined into messages and printed.
    EXPECT_EQ("digs " + a.name + " at " + dirt, "digs default:stone at default:dirt");
    EXPECT_EQ(a.name + ':' + b.name, "default:stone:default:dirt");
    EXPECT_EQ(std::string("[") + a.name + "]", "[default:stone]");
    std::ostringstream out;
    out << a.name << '|' << b.name;
    EXPECT_EQ(out.str(), "default:stone|default:dirt");
    // A failed expectation shows the name as text, not as a list of characters.
    EXPECT_EQ(testing::PrintToString(a.name), "default:stone");

    // std::string's reading members.
    EXPECT_FALSE(a.name.empty());
    EXPECT_TRUE(NodeName().empty());
    EXPECT_EQ(a.name.size(), 13u);
    EXPECT_EQ(a.name.find(':'), 7u);
    EXPECT_EQ(a.name.rfind("stone"), 8u);
    EXPECT_EQ(a.name.find("nothing"), NodeName::npos);
    EXPECT_EQ(a.name.substr(0, a.name.find(':')), "default");
    EXPECT_EQ(a.name.substr(8), "stone");
    EXPECT_TRUE(a.name.starts_with("default:"));
    EXPECT_TRUE(a.name.ends_with("stone"));
    EXPECT_EQ(a.name[0], 'd');
    EXPECT_STREQ(a.name.c_str(), "default:stone");
    EXPECT_EQ(a.name.compare("default:stone"), 0);
    EXPECT_EQ(std::string(a.name.begin(), a.name.end()), "default:stone");

    // Given another name.
    Node d = a;
    d.name = "default:cobble";
    EXPECT_EQ(d.name, "default:cobble");
    EXPECT_EQ(a.name, "default:stone");
    d.name = dirt;
    EXPECT_EQ(d.name, b.name);
    d.name += "_with_grass";
    EXPECT_EQ(d.name, "default:dirt_with_grass");
    // Taken where its text was: as a value, an item stack's name.
    const tolvane::Value v = a.name;
    EXPECT_EQ(v.as_string(), "default:stone");
    const tolvane::ItemStack item = b.name;
    EXPECT_EQ(item.name, "default:dirt");
    EXPECT_EQ(tolvane::ItemStack(b.name, 3).count, 3);
    EXPECT_EQ(tolvane::ItemStack("default:dirt", 2).name, "default:dirt");

    auto [name, p1, p2] = c;
    EXPECT_EQ(name, "default:sand");
    EXPECT_EQ(p2, 5);
    (void)p1;
}

TEST(NodeNameTest, KeysMapsAndSetsLikeItsText) {
    const Node stone{"default:stone"}, dirt{"default:dirt"};
    std::map<std::string, int> by_text;
    by_text[stone.name] = 1;
    by_text.emplace(dirt.name, 2);
    EXPECT_EQ(by_text.at(stone.name), 1);
    EXPECT_EQ(by_text.count(dirt.name), 1u);
    std::map<std::string, int, std::less<>> transparent{{"default:stone", 7}};
    EXPECT_NE(transparent.find(stone.name), transparent.end());
    std::unordered_map<std::string, int> hashed{{"default:dirt", 3}};
    EXPECT_EQ(hashed.find(dirt.name)->second, 3);
    std::set<std::string> names{stone.name, dirt.name};
    EXPECT_TRUE(names.contains(stone.name));

    // Ordered as the texts are, whatever order the names were first made in.
    std::set<NodeName> ordered{"zz:last", "aa:first", stone.name, dirt.name};
    std::vector<std::string> seen(ordered.begin(), ordered.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"aa:first", "default:dirt", "default:stone", "zz:last"}));
    EXPECT_LT(dirt.name, stone.name);
    EXPECT_LT(dirt.name, "default:e");
    EXPECT_GT(std::string("default:z"), stone.name);
    std::unordered_set<NodeName> seen_names{stone.name, NodeName("default:stone"), dirt.name};
    EXPECT_EQ(seen_names.size(), 2u);
}

// A name read back is the very entry made from the text: no second copy of
// the text exists, so reading a node by name builds none.
TEST(NodeNameTest, EqualNamesAreOneEntryAcrossThreads) {
    std::vector<std::string> texts;
    for (int i = 0; i < 300; ++i) texts.push_back("node_name_test:n" + std::to_string(i));
    std::vector<std::vector<NodeName>> made(4);
    std::vector<std::thread> threads;
    for (auto& list : made)
        threads.emplace_back([&texts, &list] {
            for (auto it = texts.rbegin(); it != texts.rend(); ++it) list.emplace_back(*it);
        });
    for (auto& t : threads) t.join();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const NodeName here(texts[texts.size() - 1 - i]);
        for (const auto& list : made) {
            EXPECT_EQ(list[i], here);
            EXPECT_EQ(list[i].index(), here.index());
            EXPECT_EQ(&list[i].str(), &here.str());
        }
    }
    EXPECT_NE(NodeName("node_name_test:n1"), NodeName("node_name_test:n2"));
}

// Node positions reach callbacks as NodePos; code written for a Pos takes them.
TEST(NodePosTest, ReadsAsThePointAtTheNodeCentre) {
    const NodePos np{3, -4, 5};
    const Pos p = np;
    EXPECT_EQ(p, (Pos{3, -4, 5}));
    auto by_value = [](Pos q) { return q.y; };
    auto by_ref = [](const Pos& q) { return q.z; };
    EXPECT_EQ(by_value(np), -4.0);
    EXPECT_EQ(by_ref(np), 5.0);
    // Compared with a point, the point's node is compared, either way round.
    EXPECT_TRUE(np == (Pos{3.2, -4.4, 4.6}));
    EXPECT_TRUE((Pos{3.2, -4.4, 4.6}) == np);
    EXPECT_FALSE(np == (Pos{3.6, -4, 5}));
    EXPECT_TRUE(np != (Pos{3.6, -4, 5}));
    EXPECT_EQ((np + Pos{0, 1, 0}), (Pos{3, -3, 5}));
    EXPECT_EQ(tolvane::pos_to_string(np), "(3,-4,5)");
}

}  // namespace

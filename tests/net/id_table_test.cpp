// The open-addressing table behind the network's per-object lookups: after
// any mix of insertions and erasures it answers as a standard map does.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <unordered_map>

#include "engine/net/id_table.h"

namespace {

TEST(IdTableTest, AnswersAsAStandardMapThroughInsertionsAndErasures) {
    // Few distinct keys make long runs of neighbours, where erasing from the
    // middle of a run must keep the later entries reachable; many keys make
    // the table grow while it holds entries.
    struct Case {
        const char* what;
        unsigned key_range;
        int operations;
    };
    for (const Case& c : {Case{"crowded runs", 40, 20000}, Case{"growing", 100000, 20000}}) {
        SCOPED_TRACE(c.what);
        engine::net::IdTable<unsigned, std::uint32_t> table;
        std::unordered_map<unsigned, std::uint32_t> expected;
        std::mt19937 rng(7);
        for (int i = 0; i < c.operations; ++i) {
            const unsigned key = rng() % c.key_range;
            if (rng() % 3 == 0) {
                EXPECT_EQ(table.erase(key), expected.erase(key) == 1);
            } else {
                auto [value, fresh] = table.try_emplace(key, static_cast<std::uint32_t>(i));
                auto [it, expected_fresh] = expected.try_emplace(key, static_cast<std::uint32_t>(i));
                ASSERT_EQ(fresh, expected_fresh);
                EXPECT_EQ(*value, it->second);
            }
            ASSERT_EQ(table.size(), expected.size());
        }
        for (unsigned key = 0; key < std::min(c.key_range, 2000u); ++key) {
            auto it = expected.find(key);
            std::uint32_t* value = table.find_value(key);
            ASSERT_EQ(value != nullptr, it != expected.end()) << key;
            if (value) {
                EXPECT_EQ(*value, it->second) << key;
            }
        }
        for (const auto& [key, v] : expected) {
            ASSERT_TRUE(table.find_value(key)) << key;
            EXPECT_EQ(*table.find_value(key), v);
        }
    }
}

}  // namespace

/*
 * Checks the text form of values: serialize writes a value as a "return" statement holding a
 * Lua-style literal, and deserialize reads such literals back without evaluating expressions or
 * calls. Unreadable text gives nil, so nil alone does not tell a failure from a stored nil. Both
 * directions are also tried at the nesting limit, serialize_max_depth, including a table that
 * contains itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/serialize.h"

namespace tolvane {
namespace {

// Builds a table with list entries and no named fields, so calls can be nested to make deeper
// values.
Value list_of(std::initializer_list<Value> items) {
    auto t = make_table();
    t->list = items;
    return t;
}

TEST(SerializeTest, WritesLiterals) {
    struct Case {
        Value value;
        std::string text;
    };
    auto record = make_table();
    record->list = {1, "two"};
    record->set("name", "x");
    record->set("weird key", true);
    record->set("end", 3);   // a keyword is not a bare name
    // Numbers that are not whole use up to 17 significant digits, enough to restore the same
    // double; negative zero loses its sign. The byte 1 is written as three digits, \001, so the 9
    // after it is not read as part of the escape. Fields come out sorted by key, not in the order
    // they were set.
    const Case cases[] = {
        {Value(), "return nil"},
        {true, "return true"},
        {false, "return false"},
        {42, "return 42"},
        {-7, "return -7"},
        {0.1, "return 0.10000000000000001"},
        {1e300, "return 1.0000000000000001e+300"},
        {-0.0, "return 0"},
        {-2.5, "return -2.5"},
        {2.0 / 3, "return 0.66666666666666663"},
        {1e-7, "return 9.9999999999999995e-08"},
        {4.9e-324, "return 4.9406564584124654e-324"},
        {9007199254740991.0, "return 9007199254740991"},
        {9007199254740992.0, "return 9007199254740992"},
        {1e16, "return 10000000000000000"},
        {"a\"b\\c\nd", "return \"a\\\"b\\\\c\\nd\""},
        {std::string("\x01" "9", 2), "return \"\\0019\""},
        {Value(record), "return {1, \"two\", [\"end\"] = 3, name = \"x\", [\"weird key\"] = true}"},
        {Value(make_table()), "return {}"},
    };
    for (const Case& c : cases) EXPECT_EQ(serialize(c.value), c.text);
}

TEST(SerializeTest, RoundTrips) {
    auto inner = make_table();
    inner->set("x", 1.5);
    inner->set("list", list_of({1, 2, list_of({"deep"})}));
    auto outer = make_table();
    outer->list = {Value("a"), Value(), Value(3)};
    outer->set("inner", inner);
    outer->set("", "empty key");
    // The explicit length of 15 keeps the text after the zero byte, where a plain literal would
    // end.
    outer->set("text", std::string("bytes \0\t\r\x7f\xff end", 15));
    const Value values[] = {Value(), true, 0, -0.5, 123456789012345.0, 2.5e-300, 9007199254740993.0,
                            std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                            "", "quote \" and \\", Value(outer)};
    for (const Value& v : values) EXPECT_EQ(deserialize(serialize(v)), v) << serialize(v);
    // NaN is unequal to itself, so it cannot go through the == loop above.
    Value nan = deserialize(serialize(std::nan("")));
    EXPECT_TRUE(nan.is_number() && std::isnan(nan.as_number()));
}

TEST(DeserializeTest, ReadsTheLiteralFormsAndRefusesEverythingElse) {
    struct Case {
        std::string text;
        Value value;
    };
    auto t = make_table();
    t->list = {1, 2};
    t->set("k", "v");
    t->set("3", 4);
    // A bracketed number that continues the list appends; any other becomes
    // a field named by its text.
    auto appended = make_table();
    appended->list = {1, 2, 4};
    appended->set("k", "v");
    auto named = make_table();
    named->list = {1};
    named->set("5", 2);
    // After {1, 2}, the key [3.0e0] is the next position and appends, while [5] after one entry
    // becomes the field "5". A quoted ["3"] stays a field even where 3 would come next. The
    // leading "return" may be left out.
    const Case readable[] = {
        {"return 5", 5},
        {"5", 5},
        {"  return  'single'  ", "single"},
        {"return 0x10", 16},
        {"return \"\\65\\x42\\tc\"", "AB\tc"},
        {"return {1, 2; k = 'v', [3+0] = 4}", Value()},   // expressions are not read
        {"return {[1] = 1, [2] = 2, [\"k\"] = \"v\", [3.0e0] = 4,}", Value(appended)},
        {"return {1, [5] = 2}", Value(named)},
        {"return {1, 2, k = 'v', [\"3\"] = 4}; -- comment", Value(t)},
    };
    for (const Case& c : readable) EXPECT_EQ(deserialize(c.text), c.value) << c.text;

    for (const char* bad : {"", "return", "return os.exit()", "return function() end", "return {", "return {1 2}",
                            "return \"open", "return 1 2", "return {x = }", "return {[nil] = 1}", "return \"\\999\"",
                            "return nil nil", "return -", "return {k == 1}", "return 1..2", "return \"a\nb\""})
        EXPECT_TRUE(deserialize(bad).is_nil()) << bad;
}

TEST(DeserializeTest, NestingIsBounded) {
    // 100000 open braces must end in nil through the depth limit, not by exhausting the call
    // stack.
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += '{';
    EXPECT_TRUE(deserialize("return " + deep).is_nil());
    // The deepest nesting the writer produces is still read back.
    Value v = Value(make_table());
    // The innermost table counts as level one, so starting at 1 gives exactly serialize_max_depth
    // tables.
    for (int i = 1; i < serialize_max_depth; ++i) v = list_of({v});
    EXPECT_EQ(deserialize(serialize(v)), v);
    // One level more is written as nil at the bottom instead of overflowing.
    Value deeper = list_of({v});
    EXPECT_NE(serialize(deeper).find("nil"), std::string::npos);
}

TEST(SerializeTest, CyclicTableIsCutAtTheDepthBound) {
    auto t = make_table();
    // The table now holds itself, so without the depth limit the writer would never finish. The
    // cut text must still be well formed and within the reader's limit.
    t->set("self", Value(t));
    std::string text = serialize(Value(t));
    EXPECT_FALSE(deserialize(text).is_nil());
    t->fields.clear();   // break the cycle so the table is freed
}

}  // namespace
}  // namespace tolvane

// Every number a message carries is read through one checked conversion: a
// number that does not fit its field makes the whole message malformed,
// where a plain cast would have been undefined behaviour (2.3e71 into an
// int) or a silent change (2.5 into 2, -1 into 4294967295).

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "protocol/codec.h"
#include "protocol/number.h"

namespace {

using protocol::Fault;
using protocol::JsonNumber;
namespace ts = protocol::to_server;

// These three helpers each fill the one slot that belongs to their kind and leave the others zero,
// so a conversion that read the wrong slot would see 0 and fail on the rows with other values.
JsonNumber integer(std::int64_t i) { return {JsonNumber::Kind::signed_integer, i, 0, 0}; }
JsonNumber unsigned_integer(std::uint64_t u) { return {JsonNumber::Kind::unsigned_integer, 0, u, 0}; }
JsonNumber floating(double d) { return {JsonNumber::Kind::floating, 0, 0, d}; }

// Every number is tried against three types at once, because the same value can fit one and not
// another: 256 fits both 32-bit types but not a byte, and -1 fits only the signed one.
TEST(CheckedNumberTest, WholeNumberTypesTakeOnlyWholeNumbersInTheirRange) {
    struct Case {
        const char* what;
        JsonNumber n;
        // Empty means the number must be refused. A 64-bit signed integer can hold all values of
        // the three types, so one column type serves for each of them.
        std::optional<std::int64_t> as_int32, as_uint32, as_uint8;
    };
    // A power of two is exact in a double, so the limits below are hit precisely: -2^31 is the
    // least int32 and fits, -2^31 - 1 does not, and 2^31 fits only the unsigned type.
    const double two31 = 2147483648.0;
    // A floating number is accepted when it is whole, so 2.0 gives 2 and -0.0 gives 0, but a
    // fraction is never rounded, not even 1e-300 to 0. The largest uint64 guards against a cast to
    // signed, which would turn it into -1 and let it pass as an int32.
    const std::vector<Case> cases = {
        {"zero", integer(0), 0, 0, 0},
        {"a small number", integer(7), 7, 7, 7},
        {"negative", integer(-1), -1, std::nullopt, std::nullopt},
        {"the least int32", integer(std::numeric_limits<std::int32_t>::min()), std::numeric_limits<std::int32_t>::min(),
         std::nullopt, std::nullopt},
        {"one past int32", integer(std::int64_t{1} << 31), std::nullopt, std::int64_t{1} << 31, std::nullopt},
        {"one past uint32", integer(std::int64_t{1} << 32), std::nullopt, std::nullopt, std::nullopt},
        {"256 for a byte", integer(256), 256, 256, std::nullopt},
        {"the largest uint64", unsigned_integer(~std::uint64_t{0}), std::nullopt, std::nullopt, std::nullopt},
        {"a whole float", floating(2.0), 2, 2, 2},
        {"negative zero", floating(-0.0), 0, 0, 0},
        {"a fraction", floating(2.5), std::nullopt, std::nullopt, std::nullopt},
        {"a tiny fraction", floating(1e-300), std::nullopt, std::nullopt, std::nullopt},
        {"a negative fraction", floating(-0.5), std::nullopt, std::nullopt, std::nullopt},
        {"huge", floating(2.3e71), std::nullopt, std::nullopt, std::nullopt},
        {"hugely negative", floating(-2.3e71), std::nullopt, std::nullopt, std::nullopt},
        {"2^31 as a float", floating(two31), std::nullopt, std::int64_t{1} << 31, std::nullopt},
        {"-2^31 as a float", floating(-two31), std::numeric_limits<std::int32_t>::min(), std::nullopt, std::nullopt},
        {"just below -2^31", floating(-two31 - 1), std::nullopt, std::nullopt, std::nullopt},
        {"2^32 as a float", floating(two31 * 2), std::nullopt, std::nullopt, std::nullopt},
        {"infinity", floating(std::numeric_limits<double>::infinity()), std::nullopt, std::nullopt, std::nullopt},
        {"not a number", floating(std::numeric_limits<double>::quiet_NaN()), std::nullopt, std::nullopt,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto i32 = protocol::checked_number<std::int32_t>(c.n);
        auto u32 = protocol::checked_number<std::uint32_t>(c.n);
        auto u8 = protocol::checked_number<std::uint8_t>(c.n);
        // The result is widened before comparing so that both sides have the same type. An empty
        // optional equals only another empty one, so a refusal cannot be mistaken for a converted
        // 0.
        EXPECT_EQ(i32 ? std::optional<std::int64_t>(*i32) : std::nullopt, c.as_int32);
        EXPECT_EQ(u32 ? std::optional<std::int64_t>(*u32) : std::nullopt, c.as_uint32);
        EXPECT_EQ(u8 ? std::optional<std::int64_t>(*u8) : std::nullopt, c.as_uint8);
    }
}

TEST(CheckedNumberTest, NumberFieldsTakeEveryFiniteNumber) {
    EXPECT_EQ(protocol::checked_number<double>(floating(2.3e71)), 2.3e71);
    EXPECT_EQ(protocol::checked_number<double>(integer(-5)), -5.0);
    // 2^64 - 1 has no exact double. Both the conversion and this literal round to 2^64, so the
    // test accepts that loss: a number field takes a large integer at the nearest double and does
    // not refuse it.
    EXPECT_EQ(protocol::checked_number<double>(unsigned_integer(~std::uint64_t{0})), 18446744073709551615.0);
    // Infinity and NaN are the only doubles refused here; size alone is no reason, as 2.3e71 above
    // shows.
    EXPECT_FALSE(protocol::checked_number<double>(floating(std::numeric_limits<double>::infinity())));
    EXPECT_FALSE(protocol::checked_number<double>(floating(std::numeric_limits<double>::quiet_NaN())));
}

// The same through whole client messages: a number that does not fit makes
// the message malformed; one that fits is read as it is.
TEST(CheckedNumberTest, AMessageWithANumberThatDoesNotFitIsMalformed) {
    struct Case {
        const char* text;
        bool fits;
    };
    // The limits follow the field: -1 is a valid index or count but not an id, and 4294967295 is
    // an id while 4294967296 is not. Numbers nested in pointed, from and to are held to the same
    // rule as those at the top.
    const std::vector<Case> cases = {
        {R"({"t":"wield","index":2.3e71})", false},
        {R"({"t":"wield","index":-2.3e71})", false},
        {R"({"t":"wield","index":2.5})", false},
        {R"({"t":"wield","index":4294967296})", false},
        {R"({"t":"wield","index":18446744073709551615})", false},
        {R"({"t":"wield","index":3.0})", true},
        {R"({"t":"wield","index":-1})", true},   // fits: the server refuses the slot itself
        {R"({"t":"drop","count":2.3e71})", false},
        {R"({"t":"drop","count":0.5})", false},
        {R"({"t":"drop","count":-3})", true},
        {R"({"t":"craft","count":1e10})", false},
        {R"({"t":"craft","count":1.5})", false},
        {R"({"t":"punch_object","id":-1})", false},
        {R"({"t":"punch_object","id":4294967296})", false},
        {R"({"t":"punch_object","id":7.5})", false},
        {R"({"t":"punch_object","id":4294967295})", true},
        {R"({"t":"use","pointed":{"type":"object","id":-7}})", false},
        {R"({"t":"login","name":"a","password":"","version":1.5})", false},
        {R"({"t":"inv_move","from":{"loc":"current_player","list":"main","index":2.3e71},)"
         R"("to":{"loc":"current_player","list":"main","index":1},"count":1})",
         false},
        {R"({"t":"inv_move","from":{"loc":"current_player","list":"main","index":0},)"
         R"("to":{"loc":"current_player","list":"main","index":1},"count":-2.3e71})",
         false},
        {R"({"t":"move","pos":[0,0,0],"pitch":2.3e71})", true},   // a number field takes any number
        {R"({"t":"move","pos":[0,2.3e71,0]})", false},           // not a position
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto d = protocol::decode_to_server(c.text);
        if (c.fits) {
            EXPECT_EQ(d.fault, Fault::none) << d.reason;
        } else {
            // The fault must be bad_field and not not_json, because the text itself is valid JSON
            // and only the value is wrong. The reason has to be present, but its wording is left
            // open here.
            EXPECT_EQ(d.fault, Fault::bad_field);
            EXPECT_FALSE(d.reason.empty());
        }
    }
}

}  // namespace

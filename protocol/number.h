#pragma once
// The one way a number read from a message becomes a C++ number: it must
// fit the field's type exactly. A whole-number field takes only whole
// numbers within its range (2.0 is 2; 2.5, -1 for an unsigned field and
// 2.3e71 for any whole-number field are refused); a number field takes any
// finite number. A refused number makes the message malformed.

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>

namespace protocol {

// A number as a JSON reader holds it: a signed or unsigned whole number, or
// a floating-point one.
struct JsonNumber {
    enum class Kind { signed_integer, unsigned_integer, floating };
    Kind kind = Kind::signed_integer;
    std::int64_t i = 0;
    std::uint64_t u = 0;
    double d = 0;
};

template <class T>
std::optional<T> checked_number(const JsonNumber& n) {
    static_assert(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>);
    if constexpr (std::is_floating_point_v<T>) {
        double v = n.kind == JsonNumber::Kind::signed_integer     ? static_cast<double>(n.i)
                   : n.kind == JsonNumber::Kind::unsigned_integer ? static_cast<double>(n.u)
                                                                  : n.d;
        if (!std::isfinite(v) || std::fabs(v) > static_cast<double>(std::numeric_limits<T>::max()))
            return std::nullopt;
        return static_cast<T>(v);
    } else {
        switch (n.kind) {
        case JsonNumber::Kind::signed_integer:
            if (!std::in_range<T>(n.i)) return std::nullopt;
            return static_cast<T>(n.i);
        case JsonNumber::Kind::unsigned_integer:
            if (!std::in_range<T>(n.u)) return std::nullopt;
            return static_cast<T>(n.u);
        case JsonNumber::Kind::floating: {
            // Bounds that a double holds exactly: -2^digits (signed) or 0,
            // and 2^digits, which is one past the largest value.
            const double upper = std::ldexp(1.0, std::numeric_limits<T>::digits);
            const double lower = std::is_signed_v<T> ? -upper : 0.0;
            if (!std::isfinite(n.d) || std::trunc(n.d) != n.d || n.d < lower || n.d >= upper) return std::nullopt;
            return static_cast<T>(n.d);
        }
        }
        return std::nullopt;
    }
}

}  // namespace protocol

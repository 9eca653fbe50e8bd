#pragma once
// Errors as values. An operation that can fail returns Result<T>, holding
// either its value or the Error that stopped it; Result<void> is success or
// an Error. Nothing here throws: reading the value of a failed result, or the
// error of a good one, is a programming fault (an assertion in checked
// builds).
//
//     Result<Config> read_config(const std::string& file);
//     if (auto c = read_config(f); !c) return c.error();   // passes it up
//     Result<void> save() { ...; return {}; }                  // success
//
// An error is a message by default. Where callers must tell failures apart,
// the operation names its own error type with a kind beside the message
// (Result<BlockData, BlockDecodeError>); that type stays with its layer.

#include <cassert>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace tolvane {

// What went wrong, in words for a log line or an operator: what was being
// done and why it failed.
struct Error {
    explicit Error(std::string text) : message(std::move(text)) {}
    std::string message;
};

template <typename T, typename E = Error>
class [[nodiscard]] Result {
public:
    // A value, or anything a T is made from (std::nullopt, a derived
    // unique_ptr, ...), built in place: a large T is moved once.
    template <typename U>
        requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::remove_cvref_t<U>, E> &&
                 !std::is_same_v<std::remove_cvref_t<U>, Result>)
    explicit(!std::is_convertible_v<U&&, T>) Result(U&& value)
        : v_(std::in_place_index<0>, std::forward<U>(value)) {}
    Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & {
        assert(ok());
        return *std::get_if<0>(&v_);
    }
    const T& value() const& {
        assert(ok());
        return *std::get_if<0>(&v_);
    }
    T&& value() && {
        assert(ok());
        return std::move(*std::get_if<0>(&v_));
    }
    const E& error() const {
        assert(!ok());
        return *std::get_if<1>(&v_);
    }

private:
    std::variant<T, E> v_;
};

template <typename E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;   // success
    Result(E error) : error_(std::move(error)) {}

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    const E& error() const {
        assert(!ok());
        return *error_;
    }

private:
    std::optional<E> error_;
};

}  // namespace tolvane

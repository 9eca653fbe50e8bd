/*
 * Converts messages between JSON text and the variants ToServer and ToClient, driven by the field
 * lists in Record<S>. Reading parses the text, finds the alternative whose `t` equals the "t" key
 * and walks its fields through read_value, which chooses by type how to read each and hands the
 * reason for a refusal back up. Writing is the same walk in reverse, with "t" added at the end.
 * MoveReader, encode_object_add and append_object_move bypass that walk with code written by hand,
 * so a change to those messages' fields has to be made there as well.
 */
#include "protocol/codec.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>
#include <tuple>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "protocol/base64.h"
#include "protocol/describe.h"
#include "protocol/number.h"

namespace protocol {

using json = nlohmann::json;
using describe::Described;
using describe::Presence;
using describe::Record;

namespace {

// Whether T is an optional; `type` is what a field of type T is read as
// (T itself, or what the optional holds).
template <class T>
struct IsOptional : std::false_type {
    using type = T;
};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {
    using type = T;
};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
// Only maps keyed by std::string match, since the keys of a JSON object are text.
template <class T>
struct IsMap : std::false_type {};
template <class T>
struct IsMap<std::map<std::string, T>> : std::true_type {};

// ---------------------------------------------------------------------------
// Reading. A value is read into `out`; `wrong` means it is not a value of
// the type at all (the field holding it names the reason), `failed` that a
// part inside it was wrong and `reason` says why.

enum class Read { ok, wrong, failed };

// Unsigned is asked first because the library's is_number_integer is true for unsigned values too.
// In the other order 18446744073709551615 would be fetched as a signed integer and come out as -1.
std::optional<JsonNumber> number_of(const json& j) {
    JsonNumber n;
    if (j.is_number_unsigned()) {
        n.kind = JsonNumber::Kind::unsigned_integer;
        n.u = j.get<std::uint64_t>();
    } else if (j.is_number_integer()) {
        n.kind = JsonNumber::Kind::signed_integer;
        n.i = j.get<std::int64_t>();
    } else if (j.is_number_float()) {
        n.kind = JsonNumber::Kind::floating;
        n.d = j.get<double>();
    } else {
        return std::nullopt;
    }
    return n;
}

// Every number of every message is read here.
template <class T>
bool read_number(const json& j, T& out) {
    auto n = number_of(j);
    if (!n) return false;
    // checked_number decides whether the number can be a T. `out` is written only after it agrees,
    // so a refused number leaves the caller's value as it was.
    auto v = checked_number<T>(*n);
    if (!v) return false;
    out = *v;
    return true;
}

// Declared ahead because records nest: read_value, read_record and read_field call each other in a
// circle. `element_fault` is the reason given when an element of a map is wrong.
template <class T>
Read read_value(const json& j, T& out, std::string& reason, const char* element_fault = nullptr);

// The length must match exactly, so [1,2] is no triple and neither is [1,2,3,4]. After a failure
// the first elements of `out` may already be overwritten, and the callers drop the value then.
template <std::size_t N>
bool read_numbers(const json& j, std::array<double, N>& out) {
    if (!j.is_array() || j.size() != N) return false;
    for (std::size_t i = 0; i < N; ++i)
        if (!read_number(j[i], out[i])) return false;
    return true;
}

// The read_leaf overloads answer ok or wrong and set no reason; that is left to the field holding
// the value. Nothing is converted between kinds: 1 or "true" is wrong for a bool.
Read read_leaf(const json& j, bool& out) {
    if (!j.is_boolean()) return Read::wrong;
    out = j.get<bool>();
    return Read::ok;
}
Read read_leaf(const json& j, std::string& out) {
    if (!j.is_string()) return Read::wrong;
    out = j.get_ref<const std::string&>();
    return Read::ok;
}
// Unlike a Vec3, a position must have each coordinate within kPositionLimit of zero, the limit
// itself included. MoveReader::position makes the same test.
Read read_leaf(const json& j, Position& out) {
    std::array<double, 3> v;
    if (!read_numbers(j, v)) return Read::wrong;
    for (double c : v)
        if (std::fabs(c) > kPositionLimit) return Read::wrong;
    out = {v[0], v[1], v[2]};
    return Read::ok;
}
Read read_leaf(const json& j, Vec3& out) {
    std::array<double, 3> v;
    if (!read_numbers(j, v)) return Read::wrong;
    out = {v[0], v[1], v[2]};
    return Read::ok;
}
Read read_leaf(const json& j, Vec2& out) {
    std::array<double, 2> v;
    if (!read_numbers(j, v)) return Read::wrong;
    out = {v[0], v[1]};
    return Read::ok;
}
Read read_leaf(const json& j, Box& out) { return read_numbers(j, out) ? Read::ok : Read::wrong; }
// Each part is read in the type of its own member, not through double as read_numbers would, so
// checked_number judges it by that type.
Read read_leaf(const json& j, Int3& out) {
    if (!j.is_array() || j.size() != 3) return Read::wrong;
    if (!read_number(j[0], out.x) || !read_number(j[1], out.y) || !read_number(j[2], out.z)) return Read::wrong;
    return Read::ok;
}
// An empty string is valid and gives no bytes. Text that base64_decode refuses leaves `out`
// unchanged.
Read read_leaf(const json& j, Bytes& out) {
    if (!j.is_string()) return Read::wrong;
    auto bytes = base64_decode(j.get_ref<const std::string&>());
    if (!bytes) return Read::wrong;
    out.bytes = std::move(*bytes);
    return Read::ok;
}
// The JSON kind picks the alternative to store. Booleans, objects and arrays of a length other
// than 2 or 3 are wrong.
Read read_leaf(const json& j, HudValue& out) {
    if (j.is_null()) {
        out.value = std::monostate{};
    } else if (j.is_string()) {
        out.value = j.get<std::string>();
    } else if (j.is_number_integer()) {
        // This branch has to come before the is_number one, which is true for integers as well;
        // otherwise 5 would be stored as a double. A whole number that is refused as an int is
        // tried as a double.
        int i;
        double d;
        if (read_number(j, i)) out.value = i;
        else if (read_number(j, d)) out.value = d;
        else return Read::wrong;
    } else if (j.is_number()) {
        double d;
        if (!read_number(j, d)) return Read::wrong;
        out.value = d;
    } else if (j.is_array() && j.size() == 2) {
        Vec2 v;
        if (read_leaf(j, v) != Read::ok) return Read::wrong;
        out.value = v;
    } else if (j.is_array() && j.size() == 3) {
        Vec3 v;
        if (read_leaf(j, v) != Read::ok) return Read::wrong;
        out.value = v;
    } else {
        return Read::wrong;
    }
    return Read::ok;
}

// On false, `reason` has been set, here or by the nested read, and the record may be half filled,
// so the caller must not use it.
template <class S, class T>
bool read_field(const json& object, S& record, const describe::Field<S, T>& f, std::string& reason) {
    auto it = object.find(f.name);
    auto fault = [&] {
        reason = f.fault ? f.fault : describe::kMalformed;
        return false;
    };
    // An absent key is a fault only for a required field. Otherwise the member keeps its default,
    // since records are read into freshly made values.
    if (it == object.end()) {
        if (f.presence == Presence::required) return fault();
        return true;
    }
    // An explicit null empties a nullable optional. Under another presence null is read like any
    // other value, so for a number or a string it is wrong.
    if constexpr (IsOptional<T>::value) {
        if (f.presence == Presence::nullable && it->is_null()) {
            record.*f.member = std::nullopt;
            return true;
        }
    }
    // An optional field present is read as what it holds.
    typename IsOptional<T>::type value{};
    // The value is read into a local first, so the member changes only once the whole of it was
    // good.
    switch (read_value(*it, value, reason, f.element_fault)) {
    case Read::ok:
        record.*f.member = std::move(value);
        return true;
    case Read::wrong:
        // A lenient field of the wrong type counts as absent. That covers only `wrong`: a fault
        // deeper inside the value comes back as `failed` and still refuses the message.
        if (f.presence == Presence::lenient) return true;
        return fault();
    case Read::failed:
        return false;
    }
    return false;
}

// Fields are read in the order of Record<S>::fields and the && stops at the first fault, so
// `reason` belongs to that one. Keys that no field names are ignored, which is also how "t" gets
// past.
template <Described S>
Read read_record(const json& j, S& out, std::string& reason) {
    if (!j.is_object()) return Read::wrong;
    bool ok = std::apply([&](const auto&... f) { return (read_field(j, out, f, reason) && ...); },
                         Record<S>::fields);
    if (!ok) return Read::failed;
    // Runs on the filled record, so it can compare fields with each other. Without an `invalid`
    // text the record counts as wrong, and whoever holds it supplies the reason.
    if constexpr (requires { Record<S>::valid(out); }) {
        if (!Record<S>::valid(out)) {
            if (!Record<S>::invalid) return Read::wrong;
            reason = Record<S>::invalid;
            return Read::failed;
        }
    }
    return Read::ok;
}

// The branch is chosen by type at compile time. In C++ bool is an arithmetic type, so it is kept
// out of the number branch and reaches read_leaf, where only true and false pass.
template <class T>
Read read_value(const json& j, T& out, std::string& reason, const char* element_fault) {
    if constexpr (Described<T>) {
        return read_record(j, out, reason);
    } else if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) {
        return read_number(j, out) ? Read::ok : Read::wrong;
    } else if constexpr (IsVector<T>::value) {
        if (!j.is_array()) return Read::wrong;
        out.clear();
        out.reserve(j.size());
        for (const json& e : j) {
            typename T::value_type v{};
            // One bad element spoils the whole list: [1,"x"] as a list of numbers is wrong, and
            // the field's own fault is reported. `element_fault` is not passed down.
            const Read r = read_value(e, v, reason);
            if (r != Read::ok) return r;
            out.push_back(std::move(v));
        }
        return Read::ok;
    } else if constexpr (IsMap<T>::value) {
        if (!j.is_object()) return Read::wrong;
        out.clear();
        for (const auto& [key, e] : j.items()) {
            typename T::mapped_type v{};
            const Read r = read_value(e, v, reason);
            // Turning wrong into failed makes read_field keep this reason instead of putting the
            // field's own fault in its place. An element that failed inside already has a reason,
            // which goes up unchanged.
            if (r == Read::wrong && element_fault) {
                reason = element_fault;
                return Read::failed;
            }
            if (r != Read::ok) return r;
            out.emplace(key, std::move(v));
        }
        return Read::ok;
    } else {
        return read_leaf(j, out);
    }
}

// ---------------------------------------------------------------------------
// Writing.

template <class T>
json write_value(const T& v);

json write_leaf(const Position& p) { return json::array({p.x, p.y, p.z}); }
json write_leaf(const Vec3& p) { return json::array({p.x, p.y, p.z}); }
json write_leaf(const Vec2& p) { return json::array({p.x, p.y}); }
json write_leaf(const Int3& p) { return json::array({p.x, p.y, p.z}); }
json write_leaf(const Box& b) { return json(b); }
json write_leaf(const Bytes& b) { return base64_encode(b.bytes); }
// The counterpart of read_leaf for this type. The kind of number survives the trip: the int 5 is
// written as 5, the double 5 as 5.0, and each is read back as what it was.
json write_leaf(const HudValue& v) {
    return std::visit(
        [](const auto& x) -> json {
            using X = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<X, std::monostate>) return nullptr;
            else if constexpr (std::is_same_v<X, Vec2> || std::is_same_v<X, Vec3>) return write_leaf(x);
            else return json(x);
        },
        v.value);
}

template <Described S>
json write_record(const S& record) {
    // Starts as an object because a default json is null: a record with nothing to write must give
    // {}.
    json j = json::object();
    std::apply(
        [&](const auto&... f) {
            // For a record without fields the pack is empty and `one` is not called, hence
            // maybe_unused.
            [[maybe_unused]] auto one = [&](const auto& field) {
                const auto& v = record.*field.member;
                using T = std::decay_t<decltype(v)>;
                // An empty optional leaves its key out, except that a nullable one is written as
                // null, which read_field turns back into an empty optional.
                if constexpr (IsOptional<T>::value) {
                    if (v) j[std::string(field.name)] = write_value(*v);
                    else if (field.presence == Presence::nullable) j[std::string(field.name)] = nullptr;
                } else {
                    j[std::string(field.name)] = write_value(v);
                }
            };
            (one(f), ...);
        },
        Record<S>::fields);
    return j;
}

// The branches follow those of read_value, but bool needs no exception here, as json(v) writes it
// as true or false.
template <class T>
json write_value(const T& v) {
    if constexpr (Described<T>) {
        return write_record(v);
    } else if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, std::string>) {
        return json(v);
    } else if constexpr (IsVector<T>::value) {
        // Made an array at once, so that an empty list is written as [] and not as null; the map
        // below does the same with {}.
        json a = json::array();
        for (const auto& e : v) a.push_back(write_value(e));
        return a;
    } else if constexpr (IsMap<T>::value) {
        json o = json::object();
        for (const auto& [k, e] : v) o[k] = write_value(e);
        return o;
    } else {
        return write_leaf(v);
    }
}

template <class Message>
std::string write_message(const Message& m) {
    json j = write_record(m);
    // Added after the fields, so the message's own kind has the last word. Strings must be valid
    // UTF-8, or dump throws.
    j["t"] = Message::t;
    return j.dump();
}

// ---------------------------------------------------------------------------
// Messages by kind.

template <class Variant, std::size_t... I>
constexpr std::array<std::string_view, sizeof...(I)> kinds_of(std::index_sequence<I...>) {
    return {std::variant_alternative_t<I, Variant>::t...};
}
// The kinds stand in the order of the variant's alternatives, so a position in this table is also
// a variant index. read_alternative depends on that.
template <class Variant>
constexpr auto kKinds = kinds_of<Variant>(std::make_index_sequence<std::variant_size_v<Variant>>{});

template <class Variant>
std::optional<std::size_t> kind_index(std::string_view t) {
    for (std::size_t i = 0; i < kKinds<Variant>.size(); ++i)
        if (kKinds<Variant>[i] == t) return i;
    return std::nullopt;
}

template <class Variant, std::size_t I = 0>
bool read_alternative(std::size_t index, const json& j, Variant& out, std::string& reason) {
    if constexpr (I < std::variant_size_v<Variant>) {
        if (index != I) return read_alternative<Variant, I + 1>(index, j, out, reason);
        std::variant_alternative_t<I, Variant> m{};
        const Read r = read_record(j, m, reason);
        // A whole message has no field around it to name the fault, so wrong gets the general
        // reason here.
        if (r == Read::wrong) reason = describe::kMalformed;
        if (r != Read::ok) return false;
        out = std::move(m);
        return true;
    } else {
        return false;
    }
}

template <class Variant>
Decoded<Variant> decode(std::string_view text) {
    Decoded<Variant> d;
    // The last argument turns exceptions off: text that is not JSON gives a discarded value
    // instead.
    const json j = json::parse(text, nullptr, false);
    if (j.is_discarded()) {
        d.fault = Fault::not_json;
        return d;
    }
    auto t = j.is_object() ? j.find("t") : j.end();
    if (!j.is_object() || t == j.end() || !t->is_string()) {
        d.fault = Fault::not_a_message;
        return d;
    }
    // The kind is stored before anything else can fail, so the caller still has its text after
    // unknown_kind, and its index too after bad_field.
    d.kind = t->get<std::string>();
    d.kind_index = kind_index<Variant>(d.kind);
    if (!d.kind_index) {
        d.fault = Fault::unknown_kind;
        return d;
    }
    if (!read_alternative(*d.kind_index, j, d.message, d.reason)) d.fault = Fault::bad_field;
    return d;
}

// Shortest text that reads back as the same number (JSON has no infinities).
void append_number(std::string& out, double v) {
    // The JSON library writes such a value as null, which read_number would refuse at the other
    // end; 0 keeps the text readable.
    if (!std::isfinite(v)) v = 0;
    char buf[32];
    // The longest result, such as -2.2250738585072014e-308, has 24 characters, so the buffer
    // suffices and r.ec needs no test. A whole value has no point: 5.0 gives 5.
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void append_vec(std::string& out, Vec3 p) {
    out += '[';
    append_number(out, p.x);
    out += ',';
    append_number(out, p.y);
    out += ',';
    append_number(out, p.z);
    out += ']';
}

// Follows the top-level object's keys and stops at the value of its "t".
struct KindPeek final : nlohmann::json_sax<json> {
    int depth = 0;       // 1: inside the top-level object
    bool at_t = false;   // the last top-level key was "t"
    std::string kind;

    // A value other than text: parsing stops when it is the value of "t".
    bool other() const { return !(depth == 1 && at_t); }
    // A callback that returns false ends the parsing. In {"t":5} the number arrives at depth 1
    // with at_t set, so it stops there with `kind` still empty.
    bool null() override { return other(); }
    bool boolean(bool) override { return other(); }
    bool number_integer(number_integer_t) override { return other(); }
    bool number_unsigned(number_unsigned_t) override { return other(); }
    bool number_float(number_float_t, const string_t&) override { return other(); }
    bool binary(binary_t&) override { return other(); }
    bool string(string_t& s) override {
        if (other()) return true;
        kind = s;
        return false;
    }
    bool start_object(std::size_t) override {
        // Asked before the depth changes, because the object itself is the value of the key before
        // it: {"t":{}} must stop here.
        const bool go_on = other();
        ++depth;
        return go_on;
    }
    bool start_array(std::size_t) override {
        const bool go_on = depth > 0 && other();   // a top-level array is no message
        ++depth;
        return go_on;
    }
    bool end_object() override {
        --depth;
        return true;
    }
    bool end_array() override {
        --depth;
        return true;
    }
    bool key(string_t& k) override {
        // In {"a":{"t":"x"},"t":"y"} the inner key comes at depth 2 and leaves at_t false, "x" is
        // passed over, and the outer key then leads to "y".
        if (depth == 1) at_t = k == "t";
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

// The client's most frequent message, a move a step, read straight from
// its text without building a JSON document. Only the plain shape is read
// here: the known fields, each once, with values of their kinds, keys and
// "t" without escapes, and a position within the limit. Anything else
// (another field, an escape, a duplicate, a wrong value, an absent "pos")
// returns none and is read by the schema above, which then gives the
// answer, faults and all.
class MoveReader {
public:
    // Keeps only a view, so the text must outlive the reader.
    explicit MoveReader(std::string_view text) : s_(text) {}

    std::optional<to_server::Move> read() {
        to_server::Move m;
        // The flags catch a repeated key, and at the end they tell whether "t" and "pos" came at
        // all.
        bool seen_t = false, seen_pos = false, seen_pitch = false, seen_yaw = false, seen_controls = false;
        if (!take('{')) return std::nullopt;
        if (peek() == '}') return std::nullopt;   // an empty object is no move
        for (;;) {
            std::string_view key;
            if (!name(key) || !take(':')) return std::nullopt;
            if (key == "t") {
                std::string_view kind;
                if (seen_t || !name(kind) || kind != to_server::Move::t) return std::nullopt;
                seen_t = true;
            } else if (key == "pos") {
                if (seen_pos || !position(m.pos)) return std::nullopt;
                seen_pos = true;
            } else if (key == "pitch") {
                if (seen_pitch || !number(m.pitch)) return std::nullopt;
                seen_pitch = true;
            } else if (key == "yaw") {
                if (seen_yaw || !number(m.yaw)) return std::nullopt;
                seen_yaw = true;
            } else if (key == "controls") {
                if (seen_controls || !controls(m.controls)) return std::nullopt;
                seen_controls = true;
            } else {
                return std::nullopt;
            }
            // After a comma the loop wants another name, so an object ending in ",}" fails at
            // name(key).
            if (take(',')) continue;
            if (!take('}')) return std::nullopt;
            break;
        }
        space();
        // Only white space may follow the closing brace. "pitch", "yaw" and "controls" may be
        // absent and then keep their defaults.
        if (i_ != s_.size() || !seen_t || !seen_pos) return std::nullopt;
        return m;
    }

private:
    void space() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
    }
    // '\0' stands for the end of the text. No caller asks for that character, so at the end
    // nothing matches.
    char peek() {
        space();
        return i_ < s_.size() ? s_[i_] : '\0';
    }
    // Consumes `c` only when it comes next, so a caller may try another character after false. The
    // other readers can stop midway through a value, and their false has to end the whole read.
    bool take(char c) {
        if (peek() != c) return false;
        ++i_;
        return true;
    }
    // A string of plain printable ASCII: no escape, no control character,
    // nothing that would need checking as UTF-8.
    bool name(std::string_view& out) {
        if (!take('"')) return false;
        const std::size_t start = i_;
        for (; i_ < s_.size(); ++i_) {
            const auto c = static_cast<unsigned char>(s_[i_]);
            if (c == '"') {
                // A view into the message without its quotes; it needs no unescaping because a
                // backslash is refused below.
                out = s_.substr(start, i_ - start);
                ++i_;
                return true;
            }
            if (c == '\\' || c < 0x20 || c >= 0x80) return false;
        }
        return false;
    }
    // A JSON number, read as the schema reads one into a double: a whole
    // number as a 64-bit integer first (so "-0" is 0), anything else as
    // the nearest double; one that does not fit is left to the schema.
    bool number(double& out) {
        // The scan checks JSON's grammar before from_chars sees the text, since from_chars is more
        // generous: it would take "1." and "inf".
        space();
        const std::size_t start = i_;
        auto digit = [&] { return i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9'; };
        if (i_ < s_.size() && s_[i_] == '-') ++i_;
        if (!digit()) return false;
        // JSON allows no leading zeros. In "012" only the 0 is consumed, and the caller then meets
        // the 1 where it expects a comma or a closing bracket.
        if (s_[i_] == '0') ++i_;
        else while (digit()) ++i_;
        bool whole = true;
        if (i_ < s_.size() && s_[i_] == '.') {
            ++i_;
            if (!digit()) return false;
            while (digit()) ++i_;
            whole = false;
        }
        if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            ++i_;
            if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
            if (!digit()) return false;
            while (digit()) ++i_;
            whole = false;
        }
        const char* first = s_.data() + start;
        const char* last = s_.data() + i_;
        if (whole) {
            std::int64_t v = 0;
            const auto r = std::from_chars(first, last, v);
            // A whole number beyond the signed 64-bit range, such as 9223372036854775808, is out
            // of range here and goes to the schema, which can read it as unsigned.
            if (r.ec != std::errc() || r.ptr != last) return false;
            out = static_cast<double>(v);
            return true;
        }
        double v = 0;
        const auto r = std::from_chars(first, last, v);
        if (r.ec != std::errc() || r.ptr != last || !std::isfinite(v)) return false;
        out = v;
        return true;
    }
    // Must accept just what read_leaf accepts for a Position, the limit included, or the two ways
    // of reading a move would disagree.
    bool position(Position& out) {
        double v[3];
        if (!take('[') || !number(v[0]) || !take(',') || !number(v[1]) || !take(',') || !number(v[2]) ||
            !take(']'))
            return false;
        for (double c : v)
            if (std::fabs(c) > kPositionLimit) return false;
        out = {v[0], v[1], v[2]};
        return true;
    }
    bool boolean(bool& out) {
        space();
        // substr clips at the end of the text, so a cut-off "tru" simply does not match. In
        // "truex" the word matches, and the caller stops at the x.
        if (s_.substr(i_, 4) == "true") {
            i_ += 4;
            out = true;
            return true;
        }
        if (s_.substr(i_, 5) == "false") {
            i_ += 5;
            out = false;
            return true;
        }
        return false;
    }
    bool controls(to_server::Controls& out) {
        if (!take('{')) return false;
        // An empty object is fine here, unlike at the top level: a control that is not named keeps
        // its default.
        if (take('}')) return true;
        // A name missing from this table only sends the message to the schema, but a name paired
        // with the wrong member would set the wrong control.
        static constexpr std::array<std::pair<std::string_view, bool to_server::Controls::*>, 9> kKeys{{
            {"up", &to_server::Controls::up},
            {"down", &to_server::Controls::down},
            {"left", &to_server::Controls::left},
            {"right", &to_server::Controls::right},
            {"jump", &to_server::Controls::jump},
            {"aux1", &to_server::Controls::aux1},
            {"sneak", &to_server::Controls::sneak},
            {"dig", &to_server::Controls::dig},
            {"place", &to_server::Controls::place},
        }};
        // Bit k is set once entry k was read: "dig" is entry 7 and sets 128, so a second "dig"
        // finds its bit and is refused. The test for an unknown name comes first, before any shift
        // by k.
        unsigned seen = 0;
        for (;;) {
            std::string_view key;
            if (!name(key) || !take(':')) return false;
            std::size_t k = 0;
            while (k < kKeys.size() && kKeys[k].first != key) ++k;
            if (k == kKeys.size() || (seen >> k & 1u)) return false;
            seen |= 1u << k;
            if (!boolean(out.*kKeys[k].second)) return false;
            if (take(',')) continue;
            return take('}');
        }
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

}  // namespace

// Empty when the top level has no "t" with a text value. The result of sax_parse is not used,
// because stopping at "t" also makes it false. Text after that value is not looked at, so a kind
// does not mean the message is valid.
std::string peek_kind(std::string_view text) {
    KindPeek peek;
    json::sax_parse(text, &peek);
    return peek.kind;
}

DecodedToServer decode_to_server(std::string_view text) {
    if (auto move = MoveReader(text).read()) {
        // Looked up once, at the first move read this way; the index is fixed by the variant's
        // type.
        static const std::optional<std::size_t> kMoveIndex = kind_index<ToServer>(to_server::Move::t);
        DecodedToServer d;
        d.kind = to_server::Move::t;
        d.kind_index = kMoveIndex;
        d.message = *move;
        return d;
    }
    return decode<ToServer>(text);
}
DecodedToClient decode_to_client(std::string_view text) { return decode<ToClient>(text); }

// The same numbering as `kind_index` in a decoded message; none for an unknown kind.
std::optional<std::size_t> to_server_kind(std::string_view t) { return kind_index<ToServer>(t); }

// The body is visible only here, so a message type that is encoded from another file needs an
// instantiation at the end of this one, or a specialisation.
template <class Message>
std::string encode(const Message& message) {
    return write_message(message);
}

// A specialisation has to be declared before the first use that would instantiate the template,
// such as the visit in encode(const ToClient&).
template <>
std::string encode(const to_client::ObjectAdd& message) {
    return encode_object_add(message, encode_object_properties(message.properties));
}

template <>
std::string encode(const to_client::ObjectMoves& message) {
    std::string out(kObjectMovesHead);
    // Every move is appended with a comma in front, whichever comes first. Two moves give the head
    // and ",{..},{..}", and erasing one character at the head's length leaves a proper list.
    for (const auto& m : message.moves) append_object_move(out, m);
    if (!message.moves.empty()) out.erase(kObjectMovesHead.size(), 1);   // the first move's comma
    out += kObjectMovesTail;
    return out;
}

// Inside the visit `m` has the type of one message and matches the template exactly, so the call
// does not come back here through a conversion to the variant.
std::string encode(const ToServer& message) {
    return std::visit([](const auto& m) { return encode(m); }, message);
}
std::string encode(const ToClient& message) {
    return std::visit([](const auto& m) { return encode(m); }, message);
}

// The text belongs to the message's type and not to `message`, so the view stays good after the
// message is gone.
std::string_view kind_of(const ToServer& message) {
    return std::visit([](const auto& m) { return std::decay_t<decltype(m)>::t; }, message);
}
std::string_view kind_of(const ToClient& message) {
    return std::visit([](const auto& m) { return std::decay_t<decltype(m)>::t; }, message);
}

// Uses write_record and not write_message, so no "t" is added: the result is a part of a message.
std::string encode_hud_def(const to_client::HudDef& def) { return write_record(def).dump(); }

// Gives the text that encode_object_add takes as `encoded_properties`.
std::string encode_object_properties(const to_client::ObjectProperties& properties) {
    return write_record(properties).dump();
}

// The properties come as finished JSON and are inserted unchecked, so one encoding can serve
// several messages. A new field of ObjectAdd has to be added here by hand, at its sorted place.
std::string encode_object_add(const to_client::ObjectAdd& m, std::string_view encoded_properties) {
    // The keys in the order the JSON library writes them (sorted), as every
    // other message has them.
    std::string text = R"({"id":)";
    text += json(m.id).dump();
    text += R"(,"kind":)";
    text += json(m.kind).dump();
    text += R"(,"name":)";
    // Dumped by the library so that quotes and control characters in the name are escaped.
    text += json(m.name).dump();
    text += R"(,"pos":)";
    text += write_leaf(m.pos).dump();
    text += R"(,"properties":)";
    text += encoded_properties;
    text += R"(,"t":"object_add","yaw":)";
    text += json(m.yaw).dump();
    text += '}';
    return text;
}

// Object 7 at rest in the origin gives ,{"id":7,"pos":[0,0,0],"vel":[0,0,0],"yaw":0} with the
// comma in front. Whoever builds the list has to drop the first one.
void append_object_move(std::string& out, const to_client::ObjectMove& m) {
    out += R"(,{"id":)";
    out += std::to_string(m.id);
    out += R"(,"pos":)";
    append_vec(out, m.pos);
    out += R"(,"vel":)";
    append_vec(out, m.vel);
    out += R"(,"yaw":)";
    append_number(out, m.yaw);
    out += '}';
}

// Every other message's encoder is the generic one.
template std::string encode(const to_server::Login&);
template std::string encode(const to_server::Move&);
template std::string encode(const to_server::Wield&);
template std::string encode(const to_server::DigStart&);
template std::string encode(const to_server::Dig&);
template std::string encode(const to_server::Place&);
template std::string encode(const to_server::PunchNode&);
template std::string encode(const to_server::PunchObject&);
template std::string encode(const to_server::Use&);
template std::string encode(const to_server::Drop&);
template std::string encode(const to_server::InvMove&);
template std::string encode(const to_server::Craft&);
template std::string encode(const to_server::Chat&);
template std::string encode(const to_server::Fields&);
template std::string encode(const to_server::Respawn&);
// ObjectAdd and ObjectMoves have no line in this list because their specialisations above are
// already full definitions.
template std::string encode(const to_client::LoginOk&);
template std::string encode(const to_client::LoginFailed&);
template std::string encode(const to_client::Disconnect&);
template std::string encode(const to_client::Error&);
template std::string encode(const to_client::ItemDefs&);
template std::string encode(const to_client::Block&);
template std::string encode(const to_client::Node&);
template std::string encode(const to_client::ObjectRemove&);
template std::string encode(const to_client::Inventory&);
template std::string encode(const to_client::DetachedInventory&);
template std::string encode(const to_client::InventoryForm&);
template std::string encode(const to_client::Hp&);
template std::string encode(const to_client::Breath&);
template std::string encode(const to_client::HudAdd&);
template std::string encode(const to_client::HudChange&);
template std::string encode(const to_client::HudRemove&);
template std::string encode(const to_client::HudFlags&);
template std::string encode(const to_client::HudHotbar&);
template std::string encode(const to_client::Form&);
template std::string encode(const to_client::Chat&);
template std::string encode(const to_client::Sound&);
template std::string encode(const to_client::SoundStop&);
template std::string encode(const to_client::SoundFade&);
template std::string encode(const to_client::SoundMove&);
template std::string encode(const to_client::Time&);
template std::string encode(const to_client::PlayerPosition&);
template std::string encode(const to_client::ObjectProps&);
template std::string encode(const to_client::ObjectAttach&);

}  // namespace protocol

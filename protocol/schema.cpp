#include "protocol/schema.h"

#include <set>
#include <tuple>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "protocol/describe.h"

namespace protocol {

using json = nlohmann::ordered_json;
using describe::Described;
using describe::Presence;
using describe::Record;

namespace {

template <class T>
struct Optional : std::false_type {
    using type = T;
};
template <class T>
struct Optional<std::optional<T>> : std::true_type {
    using type = T;
};

struct Writer {
    json records = json::object();

    template <class T>
    json type_of() {
        if constexpr (Described<T>) {
            const std::string name(Record<T>::name);
            if (!records.contains(name)) {
                records[name] = nullptr;   // taken before its fields, which may name other records
                json fields = fields_of<T>();
                records[name] = json{{"fields", std::move(fields)}};
                if constexpr (requires(const T& r) { Record<T>::valid(r); })
                    records[name]["rule"] = rule_of<T>();
            }
            return name;
        } else if constexpr (std::is_same_v<T, bool>) {
            return "boolean";
        } else if constexpr (std::is_same_v<T, int>) {
            return "int32";
        } else if constexpr (std::is_same_v<T, std::uint32_t>) {
            return "uint32";
        } else if constexpr (std::is_same_v<T, std::uint8_t>) {
            return "uint8";
        } else if constexpr (std::is_same_v<T, double>) {
            return "number";
        } else if constexpr (std::is_same_v<T, std::string>) {
            return "string";
        } else if constexpr (std::is_same_v<T, Position>) {
            return "position";
        } else if constexpr (std::is_same_v<T, Vec3>) {
            return "vec3";
        } else if constexpr (std::is_same_v<T, Vec2>) {
            return "vec2";
        } else if constexpr (std::is_same_v<T, Int3>) {
            return "int3";
        } else if constexpr (std::is_same_v<T, Box>) {
            return "box";
        } else if constexpr (std::is_same_v<T, Bytes>) {
            return "base64";
        } else if constexpr (std::is_same_v<T, HudValue>) {
            return "hud_value";
        } else if constexpr (requires { typename T::mapped_type; }) {
            static_assert(std::is_same_v<typename T::key_type, std::string>);
            return json{{"map", type_of<typename T::mapped_type>()}};
        } else {
            return json{{"list", type_of<typename T::value_type>()}};
        }
    }

    template <class S>
    static json rule_of() {
        // The rules over several fields, in words (describe.h holds them as code).
        if constexpr (std::is_same_v<S, to_server::Pointed>) return "type \"node\" needs under and above";
        else if constexpr (std::is_same_v<S, to_server::InvLocation>) return "loc and list not empty, index >= 0";
        else static_assert(sizeof(S) == 0, "a record with a rule needs its words here");
    }

    template <class S>
    json fields_of() {
        json out = json::array();
        const S defaults{};
        std::apply(
            [&](const auto&... f) {
                [[maybe_unused]] auto one = [&](const auto& field) {
                    using T = std::decay_t<decltype(defaults.*field.member)>;
                    json entry{{"name", field.name}, {"type", type_of<typename Optional<T>::type>()}};
                    const char* presence = field.presence == Presence::required   ? "required"
                                           : field.presence == Presence::optional ? "optional"
                                           : field.presence == Presence::lenient  ? "lenient"
                                                                                   : "nullable";
                    entry["presence"] = presence;
                    if constexpr (!Optional<T>::value &&
                                  (std::is_arithmetic_v<T> || std::is_same_v<T, std::string>)) {
                        if (field.presence != Presence::required) entry["default"] = defaults.*field.member;
                    }
                    if (field.fault) entry["fault"] = field.fault;
                    if (field.element_fault) entry["element_fault"] = field.element_fault;
                    out.push_back(std::move(entry));
                };
                (one(f), ...);
            },
            Record<S>::fields);
        return out;
    }

    template <class Variant, std::size_t... I>
    void messages_of(const char* direction, json& out, std::index_sequence<I...>) {
        (out.push_back(json{{"t", std::variant_alternative_t<I, Variant>::t},
                            {"direction", direction},
                            {"fields", fields_of<std::variant_alternative_t<I, Variant>>()}}),
         ...);
    }
};

}  // namespace

std::string schema_json() {
    Writer w;
    json messages = json::array();
    w.messages_of<ToServer>("to_server", messages, std::make_index_sequence<std::variant_size_v<ToServer>>{});
    w.messages_of<ToClient>("to_client", messages, std::make_index_sequence<std::variant_size_v<ToClient>>{});
    json leaf_types = {
        {"boolean", "true or false"},
        {"int32", "a whole number from -2147483648 to 2147483647 (2.0 is 2; 2.5 is refused)"},
        {"uint32", "a whole number from 0 to 4294967295"},
        {"uint8", "a whole number from 0 to 255"},
        {"number", "a number"},
        {"string", "text"},
        {"position", "[x, y, z]: three numbers, each from -32767 to 32767"},
        {"vec3", "[x, y, z]: three numbers"},
        {"vec2", "[x, y]: two numbers"},
        {"int3", "[x, y, z]: three int32"},
        {"box", "[x1, y1, z1, x2, y2, z2]: six numbers"},
        {"base64", "bytes as base64 text (RFC 4648, padded)"},
        {"hud_value", "null, a number, text, vec2 or vec3: the type of the hud_def field that stat names"},
    };
    json presences = {
        {"required", "absent: the message is malformed"},
        {"optional", "absent: the default (none when no default is given)"},
        {"lenient", "absent, or not even of its JSON kind: the default"},
        {"nullable", "null when there is none"},
    };
    json schema = {
        {"about", "The tolvane protocol's messages (docs/protocol.md), written by tolvane-protocol-schema "
                  "from protocol/describe.h; do not edit by hand. A message is a JSON object whose \"t\" "
                  "names its kind; unknown fields are ignored. \"fault\" is the reason the server gives "
                  "when the field is absent (required) or not of its type; otherwise that is "
                  "\"Malformed message\"."},
        {"version", kVersion},
        {"presences", presences},
        {"leaf_types", leaf_types},
        {"records", w.records},
        {"messages", messages},
    };
    return schema.dump(2) + "\n";
}

}  // namespace protocol

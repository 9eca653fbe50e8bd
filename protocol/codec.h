#pragma once
// Reading and writing the messages of protocol/messages.h as the JSON text
// of docs/protocol.md.
//
//     auto d = protocol::decode_to_server(text);
//     if (d.fault == protocol::Fault::none) ...std::get<protocol::to_server::Move>(d.message)...
//     std::string reply = protocol::encode(protocol::to_client::Hp{20});
//
// Decoding refuses what does not fit the schema: text that is not JSON, JSON
// that is not a message, an unknown "t", a required field that is absent,
// and a field that is not a value of its type (a number is read through
// protocol/number.h). Unknown fields are ignored.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/messages.h"

namespace protocol {

enum class Fault {
    none,
    not_json,        // "Not JSON"
    not_a_message,   // "Not a message": not an object with a text "t"
    unknown_kind,    // "t" names no message of this direction
    bad_field,       // `reason` says which and how
};

template <class Variant>
struct Decoded {
    Fault fault = Fault::none;
    std::string kind;                         // the "t" sent, when there was one
    std::optional<std::size_t> kind_index;    // its alternative in Variant, when known
    Variant message;                          // fault none: the message
    std::string reason;                       // bad_field: the reason the client is given
};
using DecodedToServer = Decoded<ToServer>;
using DecodedToClient = Decoded<ToClient>;

DecodedToServer decode_to_server(std::string_view text);
DecodedToClient decode_to_client(std::string_view text);

// The text of one message; for every alternative of ToServer and ToClient.
template <class Message>
std::string encode(const Message& message);
// Written by hand, in the pieces below.
template <>
std::string encode(const to_client::ObjectAdd& message);
template <>
std::string encode(const to_client::ObjectMoves& message);
std::string encode(const ToServer& message);
std::string encode(const ToClient& message);

// The "t" a text claims to be, read without reading the rest of it; ""
// when it is not a JSON object with a text "t" (before its "t", at least).
std::string peek_kind(std::string_view text);

// The messages of one WebSocket message from the server: the server
// gathers what is due to a client into one text, a message a line
// (separated by '\n', which a message never holds), and a client reads
// them in order. A text of one message is one line.
template <class F>
void for_each_line(std::string_view frame, F&& f) {
    for (;;) {
        const std::size_t end = frame.find('\n');
        f(frame.substr(0, end));
        if (end == std::string_view::npos) return;
        frame.remove_prefix(end + 1);
    }
}

// The alternative of ToServer whose "t" is `t`.
std::optional<std::size_t> to_server_kind(std::string_view t);

// A HUD element's definition alone, as "def" of "hud_add" holds it.
std::string encode_hud_def(const to_client::HudDef& def);

// "object_add" in two parts, so that a sender keeps the properties' text
// while they do not change: `encoded_properties` as written by
// encode_object_properties (message.properties is not read).
std::string encode_object_properties(const to_client::ObjectProperties& properties);
std::string encode_object_add(const to_client::ObjectAdd& message, std::string_view encoded_properties);

// "object_moves" in pieces, so that the moves of one step are written once
// and every client's message is put together from slices of them: the head,
// then the moves, each appended with a comma before it (the first one's
// comma left out), then the tail.
inline constexpr std::string_view kObjectMovesHead = R"({"t":"object_moves","moves":[)";
inline constexpr std::string_view kObjectMovesTail = "]}";
void append_object_move(std::string& out, const to_client::ObjectMove& move);

}  // namespace protocol

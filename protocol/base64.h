#pragma once
// Base64 (RFC 4648, with padding), the form bytes take inside a JSON
// message ("data" of "block").

#include <optional>
#include <string>
#include <string_view>

namespace protocol {

std::string base64_encode(std::string_view bytes);
// The bytes, or none when `text` is not padded base64 of the standard alphabet.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace protocol

#pragma once
// The message schema as data, for clients that are not written in C++ (the
// browser client reads protocol/schema.json, which is this text; a test
// keeps the two the same, and tolvane-protocol-schema prints it).

#include <string>

namespace protocol {

// Pretty-printed JSON: every message kind with its direction and fields,
// every record used inside them, and what each leaf type admits.
std::string schema_json();

}  // namespace protocol

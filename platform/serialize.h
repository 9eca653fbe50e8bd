#pragma once
// The value serializer: a Value as a text literal that begins with "return ",
// and back. Reading only parses; it never runs anything. See docs/formats.md.

#include <string>

#include "platform/value.h"

namespace tolvane {

// Tables nested deeper than this are written as nil and refused when read.
constexpr int serialize_max_depth = 64;

// "return " followed by the literal: nil, true, false, numbers (whole numbers
// without a fraction, others with round-trip precision), quoted strings and
// tables {list..., key = value, ["other key"] = value}.
std::string serialize(const Value& value);

// The value written by serialize (or a literal of the same form, with or
// without the leading "return"). Unreadable text gives nothing (a nil Value).
Value deserialize(const std::string& text);

// Appends a number's literal as serialize writes it (without "return "),
// for callers that write a known record's text themselves.
void append_number_literal(std::string& out, double d);

// A string as a quoted literal: "..." with \\, \", \n, \r, \t and \ddd escapes.
std::string quote_string(const std::string& s);

}  // namespace tolvane

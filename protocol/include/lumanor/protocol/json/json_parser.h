#pragma once
// The strict JSON text parser under every record reader.
//
// Accepts exactly one RFC 8259 value, optionally surrounded by JSON whitespace (space, tab, line
// feed, carriage return); anything after it is "trailing characters". Strings must be valid UTF-8;
// escapes are decoded, \u surrogate pairs joined, lone surrogates refused. Nesting deeper than
// json_depth_limit arrays and objects is "recursion limit exceeded". Integers become Unsigned or
// Signed when they fit 64 bits, otherwise Float; a number beyond the double range is "number out
// of range". A text of more than json_value_limit values (containers, members' values and
// elements included) is "too many values": a value costs about a hundred times its text in
// memory, so the text's length alone does not bound what parsing it costs. Every error carries
// " at line L column C".
//
// One linear pass: plain string bytes are appended in runs, never one allocation per character,
// so a message holding a megabyte of base64 costs one growing buffer. Pure; any thread.

#include <cstddef>
#include <expected>
#include <string_view>

#include "lumanor/protocol/json/json_error.h"
#include "lumanor/protocol/json/json_value.h"

namespace lumanor::protocol {

inline constexpr std::size_t json_depth_limit = 128;
// Twice the values of the largest record the programs read: an address book of 10,000 devices
// and 1,000 folders holds about 105,000.
inline constexpr std::size_t json_value_limit = 250'000;

std::expected<JsonValue, JsonError> parse_json_text(std::string_view text);

}  // namespace lumanor::protocol

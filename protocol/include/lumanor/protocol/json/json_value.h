#pragma once
// The tree every JSON record reader works on, built either from text (parse_json_text, with the
// place of each value and every member in text order, repeated keys included, so that a reader
// can refuse them) or from an already parsed nlohmann::json (from_dom: no places, and repeated keys
// already merged by that DOM, the last one kept). Readers tell the two apart by from_text().
//
// A plain value owned by whoever parsed it. Readers take it by non-const reference and may move
// its strings out, so a tree is read once.

#include <cstdint>
#include <string>
#include <vector>

#include "lumanor/protocol/json/json_error.h"

namespace lumanor::protocol {

enum class JsonKind : std::uint8_t { Null, Boolean, Unsigned, Signed, Float, String, Array, Object };

struct JsonMember;

struct JsonValue {
  JsonKind kind = JsonKind::Null;
  bool boolean = false;               // Boolean
  std::uint64_t unsigned_number = 0;  // Unsigned: every integer from 0 to 2^64-1
  std::int64_t signed_number = 0;     // Signed: negative integers down to -2^63 only
  // Float: numbers with a fraction or exponent, -0, and integers beyond 64 bits.
  double float_number = 0;
  std::string string;               // String: valid UTF-8, escapes decoded
  std::vector<JsonValue> elements;  // Array
  std::vector<JsonMember> members;  // Object: in text order, repeated keys kept
  JsonPosition begin;               // the value's first character
  JsonPosition end;                 // its last character

  bool from_text() const { return end.known(); }
};

struct JsonMember {
  std::string key;
  JsonPosition key_end;  // the key's closing quote
  JsonValue value;
};

}  // namespace lumanor::protocol

#pragma once
// The texts of the record readers' errors, in the usual strict-deserializer wording, each placed
// where a streaming reader of the text would have stood when it noticed the fault. Values not read
// from text give errors without a place. Shared by every reader so the wording stays uniform.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "lumanor/protocol/json/json_error.h"
#include "lumanor/protocol/json/json_value.h"

namespace lumanor::protocol {

// What was found, as the messages name it: null, boolean `true`, integer `5`, floating point `1.5`,
// string "abc", sequence, map.
std::string describe_found(const JsonValue& value);

// "invalid type: <found>, expected <expected>".
JsonError invalid_type(const JsonValue& found, std::string_view expected);
// "invalid value: <found>, expected <expected>", e.g. a negative integer for a u64.
JsonError invalid_value(const JsonValue& found, std::string_view expected);
// "invalid length <length>, expected <expected>", placed at the end of the array.
JsonError invalid_length(std::size_t length, std::string_view expected, const JsonValue& array);
// An array longer than the `wanted` elements its reader takes. From text this is "trailing
// characters" at the first extra element; otherwise "invalid length N, expected fewer elements
// in array".
JsonError too_many_elements(const JsonValue& array, std::size_t wanted);
// "missing field `<name>`", placed at the end of the object.
JsonError missing_field(std::string_view name, const JsonValue& object);
// "duplicate field `<key>`", placed at the repeated key.
JsonError duplicate_field(const JsonMember& repeated);
// "unknown variant `<found>`, expected `a`", "... expected `a` or `b`", "... expected one of `a`,
// `b`, `c`", placed at the end of the found string.
JsonError unknown_variant(const JsonValue& found, const std::vector<std::string>& names);
// Any other message about a value (a converter's refusal), placed at the end of the value.
JsonError value_error(std::string message, const JsonValue& value);

}  // namespace lumanor::protocol

#pragma once
// Bridges between the reader's tree and nlohmann::json, the plain DOM that the rest of the code
// builds and passes around.
//
// A DOM holds each key once (the last one given wins) and no places, so a tree made from it reads
// like "an already parsed value": readers cannot see repeated keys there and add no places to
// their errors. Pure; any thread.

#include <expected>
#include <nlohmann/json.hpp>
#include <string_view>

#include "lumanor/protocol/json/json_error.h"
#include "lumanor/protocol/json/json_value.h"

namespace lumanor::protocol {

// The tree of a DOM value. The rvalue form moves the strings instead of copying them. Non-negative
// integers become Unsigned whatever their DOM type; binary and discarded values become Null.
JsonValue from_dom(const nlohmann::json& value);
JsonValue from_dom(nlohmann::json&& value);

// The DOM of a tree, strings moved; of repeated keys the last one is kept.
nlohmann::json to_dom(JsonValue&& value);

// Text to DOM under the strict grammar of parse_json_text (depth limit, UTF-8, trailing
// characters); repeated keys keep the last value, as any DOM does.
std::expected<nlohmann::json, JsonError> parse_json_dom(std::string_view text);

}  // namespace lumanor::protocol

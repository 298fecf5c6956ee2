#pragma once
// Reading a UUID from JSON: a string in any text form parse_uuid accepts. Record fields of type
// Uuid use it by default.

#include <expected>

#include "lumanor/protocol/json/json_error.h"
#include "lumanor/protocol/json/json_value.h"
#include "lumanor/protocol/json/default_reader.h"
#include "lumanor/protocol/uuid.h"

namespace lumanor::protocol {

// "invalid type: ..., expected a UUID string" or "invalid value: ..., expected a UUID".
std::expected<Uuid, JsonError> read_uuid(JsonValue& value);

template <>
struct DefaultReader<Uuid> {
  auto operator()(JsonValue& value) const { return read_uuid(value); }
};

}  // namespace lumanor::protocol

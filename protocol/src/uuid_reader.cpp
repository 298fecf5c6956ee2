#include "lumanor/protocol/uuid_reader.h"

#include "lumanor/protocol/json/read_errors.h"

namespace lumanor::protocol {

std::expected<Uuid, JsonError> read_uuid(JsonValue& value) {
  if (value.kind != JsonKind::String) return std::unexpected(invalid_type(value, "a UUID string"));
  const auto uuid = parse_uuid(value.string);
  if (!uuid) return std::unexpected(invalid_value(value, "a UUID"));
  return *uuid;
}

}  // namespace lumanor::protocol

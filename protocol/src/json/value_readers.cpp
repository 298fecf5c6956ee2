#include "lumanor/protocol/json/value_readers.h"

namespace lumanor::protocol {

std::expected<std::string, JsonError> read_string(JsonValue& value) {
  if (value.kind != JsonKind::String) return std::unexpected(invalid_type(value, "a string"));
  return std::move(value.string);
}

std::expected<bool, JsonError> read_bool(JsonValue& value) {
  if (value.kind != JsonKind::Boolean) return std::unexpected(invalid_type(value, "a boolean"));
  return value.boolean;
}

std::expected<std::uint64_t, JsonError> read_unsigned(JsonValue& value, std::uint64_t max, std::string_view type_name) {
  switch (value.kind) {
    case JsonKind::Unsigned:
      if (value.unsigned_number <= max) return value.unsigned_number;
      [[fallthrough]];
    case JsonKind::Signed:
      return std::unexpected(invalid_value(value, type_name));
    default:
      return std::unexpected(invalid_type(value, type_name));
  }
}

std::expected<std::int64_t, JsonError> read_signed(JsonValue& value, std::int64_t min, std::int64_t max,
                                                   std::string_view type_name) {
  switch (value.kind) {
    case JsonKind::Unsigned:
      if (value.unsigned_number <= static_cast<std::uint64_t>(max)) {
        return static_cast<std::int64_t>(value.unsigned_number);
      }
      return std::unexpected(invalid_value(value, type_name));
    case JsonKind::Signed:
      if (value.signed_number >= min) return value.signed_number;
      return std::unexpected(invalid_value(value, type_name));
    default:
      return std::unexpected(invalid_type(value, type_name));
  }
}

}  // namespace lumanor::protocol

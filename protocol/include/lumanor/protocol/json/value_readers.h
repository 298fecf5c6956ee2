#pragma once
// Readers of single JSON values: strings, booleans and integers with range checks.
//
// A reader is any callable `std::expected<T, JsonError>(JsonValue&) const`. It consumes the value
// it is given (strings are moved out). Readers keep only their configuration, so one reader may
// serve any number of threads at once. Messages say what each expects: "a string", "a boolean",
// "u16", "i32".

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

#include "lumanor/protocol/json/json_error.h"
#include "lumanor/protocol/json/json_value.h"
#include "lumanor/protocol/json/read_errors.h"

namespace lumanor::protocol {

// The type a reader gives on success.
template <class Reader>
using read_result_t = typename std::invoke_result_t<const Reader&, JsonValue&>::value_type;

std::expected<std::string, JsonError> read_string(JsonValue& value);
std::expected<bool, JsonError> read_bool(JsonValue& value);
// An integer (never a float) within the range; `type_name` ("u16", "i32") is what messages expect.
std::expected<std::uint64_t, JsonError> read_unsigned(JsonValue& value, std::uint64_t max, std::string_view type_name);
std::expected<std::int64_t, JsonError> read_signed(JsonValue& value, std::int64_t min, std::int64_t max,
                                                   std::string_view type_name);

template <std::integral T>
requires(!std::same_as<T, bool>) std::expected<T, JsonError> read_integer(JsonValue& value) {
  constexpr std::string_view names[] = {"u8", "u16", "u32", "u64", "i8", "i16", "i32", "i64"};
  constexpr std::string_view name = names[(std::is_signed_v<T> ? 4 : 0) + std::bit_width(sizeof(T)) - 1];
  if constexpr (std::is_unsigned_v<T>) {
    auto read = read_unsigned(value, std::numeric_limits<T>::max(), name);
    if (!read) return std::unexpected(std::move(read.error()));
    return static_cast<T>(*read);
  } else {
    auto read = read_signed(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), name);
    if (!read) return std::unexpected(std::move(read.error()));
    return static_cast<T>(*read);
  }
}

}  // namespace lumanor::protocol

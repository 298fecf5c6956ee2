#pragma once
// Readers of single JSON values, and combinators that build readers of optional values, lists,
// fixed-size arrays, named constants and converted values.
//
// A reader is any callable `std::expected<T, JsonError>(JsonValue&) const`. It consumes the value
// it is given (strings are moved out). Readers keep only their configuration, so one reader may
// serve any number of threads at once. Messages say what each expects: "a string", "a boolean",
// "u16", "i32", "a sequence", "an array of length 32".

#include <array>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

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
std::expected<std::uint64_t, JsonError> read_unsigned(JsonValue& value, std::uint64_t max,
                                                      std::string_view type_name);
std::expected<std::int64_t, JsonError> read_signed(JsonValue& value, std::int64_t min,
                                                   std::int64_t max, std::string_view type_name);

template <std::integral T>
  requires(!std::same_as<T, bool>)
std::expected<T, JsonError> read_integer(JsonValue& value) {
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

// JSON null gives std::nullopt; any other value is read by `element`.
template <class Reader>
auto optional_of(Reader element) {
  return [element](JsonValue& value)
             -> std::expected<std::optional<read_result_t<Reader>>, JsonError> {
    if (value.kind == JsonKind::Null) return std::nullopt;
    auto read = element(value);
    if (!read) return std::unexpected(std::move(read.error()));
    return std::optional(std::move(*read));
  };
}

// A JSON array of any length, each element read by `element`; the first failure ends the reading.
template <class Reader>
auto list_of(Reader element) {
  return [element](JsonValue& value)
             -> std::expected<std::vector<read_result_t<Reader>>, JsonError> {
    if (value.kind != JsonKind::Array) return std::unexpected(invalid_type(value, "a sequence"));
    std::vector<read_result_t<Reader>> list;
    list.reserve(value.elements.size());
    for (JsonValue& item : value.elements) {
      auto read = element(item);
      if (!read) return std::unexpected(std::move(read.error()));
      list.push_back(std::move(*read));
    }
    return list;
  };
}

// A JSON array of exactly N elements, each read by `element`.
template <std::size_t N, class Reader>
auto array_of(Reader element) {
  return [element](JsonValue& value)
             -> std::expected<std::array<read_result_t<Reader>, N>, JsonError> {
    const auto expected = [] { return "an array of length " + std::to_string(N); };
    if (value.kind != JsonKind::Array) return std::unexpected(invalid_type(value, expected()));
    std::array<read_result_t<Reader>, N> array{};
    for (std::size_t i = 0; i < N && i < value.elements.size(); ++i) {
      auto read = element(value.elements[i]);
      if (!read) return std::unexpected(std::move(read.error()));
      array[i] = std::move(*read);
    }
    if (value.elements.size() < N) {
      return std::unexpected(invalid_length(value.elements.size(), expected(), value));
    }
    if (value.elements.size() > N) return std::unexpected(too_many_elements(value, N));
    return array;
  };
}

// A JSON string naming one of the choices gives that choice's value: e.g. "left" -> Button::Left.
// Another string is "unknown variant"; another kind "invalid type: ..., expected enum <name>".
template <class T>
auto one_of(std::string enum_name, std::vector<std::pair<std::string, T>> choices) {
  std::vector<std::string> names;
  for (const auto& choice : choices) names.push_back(choice.first);
  return [expected = "enum " + std::move(enum_name), names = std::move(names),
          choices = std::move(choices)](JsonValue& value) -> std::expected<T, JsonError> {
    if (value.kind != JsonKind::String) return std::unexpected(invalid_type(value, expected));
    for (const auto& [name, choice] : choices) {
      if (name == value.string) return choice;
    }
    return std::unexpected(unknown_variant(value, names));
  };
}

// Reads with `reader`, then hands the result to `convert`, which gives std::expected<U,
// std::string>; its refusal becomes the error, placed at the value. For texts with a format of
// their own, such as a UUID.
template <class Reader, class Convert>
auto converted(Reader reader, Convert convert) {
  using Converted =
      typename std::invoke_result_t<const Convert&, read_result_t<Reader>&&>::value_type;
  return [reader, convert](JsonValue& value) -> std::expected<Converted, JsonError> {
    auto read = reader(value);
    if (!read) return std::unexpected(std::move(read.error()));
    auto result = convert(std::move(*read));
    if (!result) return std::unexpected(value_error(std::move(result.error()), value));
    return std::move(*result);
  };
}

// The reader a record field of type T uses when none is given: strings, booleans, integers, and
// std::optional, std::vector and std::array of those. Other types need an explicit reader.
template <class T>
struct DefaultReader;

template <>
struct DefaultReader<std::string> {
  auto operator()(JsonValue& value) const { return read_string(value); }
};

template <>
struct DefaultReader<bool> {
  auto operator()(JsonValue& value) const { return read_bool(value); }
};

template <std::integral T>
  requires(!std::same_as<T, bool>)
struct DefaultReader<T> {
  auto operator()(JsonValue& value) const { return read_integer<T>(value); }
};

template <class T>
struct DefaultReader<std::optional<T>> {
  auto operator()(JsonValue& value) const { return optional_of(DefaultReader<T>{})(value); }
};

template <class T>
struct DefaultReader<std::vector<T>> {
  auto operator()(JsonValue& value) const { return list_of(DefaultReader<T>{})(value); }
};

template <class T, std::size_t N>
struct DefaultReader<std::array<T, N>> {
  auto operator()(JsonValue& value) const { return array_of<N>(DefaultReader<T>{})(value); }
};

}  // namespace lumanor::protocol

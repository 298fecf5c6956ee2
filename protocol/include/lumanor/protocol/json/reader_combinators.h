#pragma once
// Combinators that build readers from readers: optional values, lists, fixed-size arrays, named
// constants and converted values. Each gives a reader (see value_readers.h) that holds only copies
// of what it was built from, so it may be shared among threads.

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "lumanor/protocol/json/json_error.h"
#include "lumanor/protocol/json/json_value.h"
#include "lumanor/protocol/json/read_errors.h"
#include "lumanor/protocol/json/value_readers.h"

namespace lumanor::protocol {

// JSON null gives std::nullopt; any other value is read by `element`.
template <class Reader>
auto optional_of(Reader element) {
  return [element](JsonValue& value) -> std::expected<std::optional<read_result_t<Reader>>, JsonError> {
    if (value.kind == JsonKind::Null) return std::nullopt;
    auto read = element(value);
    if (!read) return std::unexpected(std::move(read.error()));
    return std::optional(std::move(*read));
  };
}

// A JSON array of any length, each element read by `element`; the first failure ends the reading.
template <class Reader>
auto list_of(Reader element) {
  return [element](JsonValue& value) -> std::expected<std::vector<read_result_t<Reader>>, JsonError> {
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
  return [element](JsonValue& value) -> std::expected<std::array<read_result_t<Reader>, N>, JsonError> {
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
  using Converted = typename std::invoke_result_t<const Convert&, read_result_t<Reader>&&>::value_type;
  return [reader, convert](JsonValue& value) -> std::expected<Converted, JsonError> {
    auto read = reader(value);
    if (!read) return std::unexpected(std::move(read.error()));
    auto result = convert(std::move(*read));
    if (!result) return std::unexpected(value_error(std::move(result.error()), value));
    return std::move(*result);
  };
}

}  // namespace lumanor::protocol

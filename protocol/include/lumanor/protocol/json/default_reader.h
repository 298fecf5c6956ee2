#pragma once
// DefaultReader<T>: the reader a record field of type T uses when none is given.

#include <array>
#include <concepts>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "lumanor/protocol/json/json_value.h"
#include "lumanor/protocol/json/reader_combinators.h"
#include "lumanor/protocol/json/value_readers.h"

namespace lumanor::protocol {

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
requires(!std::same_as<T, bool>) struct DefaultReader<T> {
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

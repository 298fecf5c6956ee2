#pragma once
// Base64url without padding: the one text form of every byte string on the wire.
// Decoding is strict, so every byte string has exactly one accepted text.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumanor::protocol {

struct Base64DecodeError {
  enum class Kind { InvalidSymbol, InvalidLength, InvalidLastSymbol, InvalidPadding };
  Kind kind;
  std::uint8_t byte = 0;   // the offending character (symbol kinds)
  std::size_t offset = 0;  // its offset, or the text length for InvalidLength

  // The decoder's text, e.g. "Invalid symbol 43, offset 2."
  std::string text() const;
  friend bool operator==(const Base64DecodeError&, const Base64DecodeError&) = default;
};

std::string base64url_encode(std::span<const std::uint8_t> bytes);
std::expected<std::vector<std::uint8_t>, Base64DecodeError> base64url_decode(std::string_view text);

}  // namespace lumanor::protocol

#pragma once
// A session or device UUID as its 16 bytes, in the order of its hexadecimal text.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumanor::protocol {

struct Uuid {
  std::array<std::uint8_t, 16> bytes{};
  friend bool operator==(const Uuid&, const Uuid&) = default;
};

// Reads the hyphenated form (36 characters), the plain form (32 digits), the hyphenated form in
// braces and the "urn:uuid:" form; hexadecimal digits in either case. Empty for anything else.
std::optional<Uuid> parse_uuid(std::string_view text);

// The hyphenated lower-case form: 8-4-4-4-12 digits, 36 characters.
std::string uuid_to_string(const Uuid& uuid);

}  // namespace lumanor::protocol

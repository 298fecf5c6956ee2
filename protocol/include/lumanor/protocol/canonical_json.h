#pragma once
// Canonical JSON (sorted keys, no whitespace) and the two texts a device signs: the text of an
// authenticated request ("LUMANOR/1") and of a registration ("LUMANOR-REG/1").

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lumanor/protocol/protocol_error.h"

namespace lumanor::protocol {

// An equal value whose objects hold their keys in ascending byte order at every depth.
nlohmann::json canonicalize_value(const nlohmann::ordered_json& value);

// The canonical text; InvalidJson when a string is not valid UTF-8.
std::expected<std::string, ProtocolError> canonical_json(const nlohmann::json& value);

// SHA-256 as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::span<const std::uint8_t> bytes);
std::string sha256_hex(std::string_view text);

std::expected<std::string, ProtocolError> request_signing_payload(std::string_view method, std::string_view path,
                                                                  std::int64_t timestamp, std::string_view nonce,
                                                                  const nlohmann::json& body);

std::expected<std::string, ProtocolError> registration_signing_payload(std::int64_t timestamp, std::string_view nonce,
                                                                       const nlohmann::json& body);

}  // namespace lumanor::protocol

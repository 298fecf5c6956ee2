#include "lumanor/protocol/canonical_json.h"

#include <openssl/sha.h>

#include <array>

namespace lumanor::protocol {

nlohmann::json canonicalize_value(const nlohmann::ordered_json& value) {
  // nlohmann::json keeps object members in a std::map, whose std::string keys compare as
  // unsigned bytes: inserting the members there is the canonical ordering.
  if (value.is_object()) {
    auto object = nlohmann::json::object();
    for (const auto& [key, member] : value.items()) object[key] = canonicalize_value(member);
    return object;
  }
  if (value.is_array()) {
    auto array = nlohmann::json::array();
    for (const auto& element : value) array.push_back(canonicalize_value(element));
    return array;
  }
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) return value.get<double>();
  return nullptr;
}

std::expected<std::string, ProtocolError> canonical_json(const nlohmann::json& value) {
  try {
    // Strict UTF-8: a string that is not valid UTF-8 has no canonical text.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::exception&) {
    return std::unexpected(ProtocolError(ProtocolErrorKind::InvalidJson));
  }
}

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
  std::array<std::uint8_t, SHA256_DIGEST_LENGTH> digest{};
  SHA256(bytes.data(), bytes.size(), digest.data());
  std::string hex;
  hex.reserve(digest.size() * 2);
  constexpr std::string_view kDigits = "0123456789abcdef";
  for (const auto byte : digest) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

std::string sha256_hex(std::string_view text) {
  return sha256_hex(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::expected<std::string, ProtocolError> request_signing_payload(std::string_view method, std::string_view path,
                                                                  std::int64_t timestamp, std::string_view nonce,
                                                                  const nlohmann::json& body) {
  const auto canonical = canonical_json(body);
  if (!canonical) return std::unexpected(canonical.error());
  std::string upper(method);
  for (auto& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return "LUMANOR/1\n" + upper + "\n" + std::string(path) + "\n" + std::to_string(timestamp) + "\n" +
         std::string(nonce) + "\n" + sha256_hex(*canonical);
}

std::expected<std::string, ProtocolError> registration_signing_payload(std::int64_t timestamp, std::string_view nonce,
                                                                       const nlohmann::json& body) {
  const auto canonical = canonical_json(body);
  if (!canonical) return std::unexpected(canonical.error());
  return "LUMANOR-REG/1\n" + std::to_string(timestamp) + "\n" + std::string(nonce) + "\n" + sha256_hex(*canonical);
}

}  // namespace lumanor::protocol

#pragma once
// Byte helpers shared by the protocol tests.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lumanor/protocol/secret.h"

namespace lumanor::protocol::testing {

inline std::vector<std::uint8_t> from_hex(std::string_view hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

template <std::size_t N>
SecretArray<N> secret_from_hex(std::string_view hex) {
  SecretArray<N> secret;
  const auto bytes = from_hex(hex);
  std::copy_n(bytes.begin(), std::min(bytes.size(), N), secret.data());
  return secret;
}

template <std::size_t N>
std::array<std::uint8_t, N> array_from_hex(std::string_view hex) {
  std::array<std::uint8_t, N> out{};
  const auto bytes = from_hex(hex);
  std::copy_n(bytes.begin(), std::min(bytes.size(), N), out.begin());
  return out;
}

inline std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

template <std::size_t N>
std::vector<std::uint8_t> bytes_of(const SecretArray<N>& secret) {
  return {secret.data(), secret.data() + N};
}

}  // namespace lumanor::protocol::testing

#include "lumanor/protocol/request_values.h"

#include <array>
#include <chrono>

#include "lumanor/protocol/base64url.h"
#include "lumanor/protocol/random.h"

namespace lumanor::protocol {

std::uint64_t unix_timestamp() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch).count();
  if (since_epoch.count() < 0) fatal("system clock must be after Unix epoch");
  return static_cast<std::uint64_t>(seconds);
}

std::string new_request_nonce() {
  std::array<std::uint8_t, 16> bytes;
  fill_random(bytes.data(), bytes.size());
  return base64url_encode(bytes);
}

}  // namespace lumanor::protocol

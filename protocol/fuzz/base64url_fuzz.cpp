// Any text: decoding never misbehaves, and an accepted text is the one the encoder writes for
// its bytes (each byte string has exactly one accepted text). Any bytes: they come back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "lumanor/protocol/base64url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumanor::protocol;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto decoded = base64url_decode(text)) {
    if (base64url_encode(*decoded) != text) std::abort();
  }
  const auto bytes = std::span(data, size);
  const auto again = base64url_decode(base64url_encode(bytes));
  if (!again || !std::equal(again->begin(), again->end(), bytes.begin(), bytes.end())) std::abort();
  return 0;
}

#pragma once
// The UTF-8 bytes of a text, as the byte span the primitives take.

#include <cstdint>
#include <span>
#include <string_view>

namespace lumanor::protocol {

inline std::span<const std::uint8_t> text_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace lumanor::protocol

#pragma once
// A picture as 8-bit R, G, B, A bytes, rows from top to bottom with no padding: exactly
// width × height × 4 bytes when it comes from a capture. A plain value, moved between stages.

#include <cstdint>
#include <vector>

namespace lumanor::platform {

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

}  // namespace lumanor::platform

#include "frames/synthetic_pattern.h"

namespace lumanor::agent {

platform::RgbaImage synthetic_pattern() {
  platform::RgbaImage image{SYNTHETIC_WIDTH, SYNTHETIC_HEIGHT, {}};
  image.pixels.reserve(std::size_t{SYNTHETIC_WIDTH} * SYNTHETIC_HEIGHT * 4);
  for (std::uint32_t y = 0; y < SYNTHETIC_HEIGHT; ++y)
    for (std::uint32_t x = 0; x < SYNTHETIC_WIDTH; ++x)
      image.pixels.insert(image.pixels.end(),
                          {static_cast<std::uint8_t>(x % 256), static_cast<std::uint8_t>(y), 128, 255});
  return image;
}

}  // namespace lumanor::agent

#pragma once
// Pictures of the kinds a screen shows, for the frame tests and the frame benchmark: one flat
// colour, a desktop (a gradient wallpaper, a light window with rows of words and a dark one:
// zstd's kind),
// a photo (smooth shapes under fine grain: JPEG's kind) and noise. Each is the same for the
// same arguments.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

#include "lumanor/platform/rgba_image.h"

namespace lumanor::agent::testing {

using platform::RgbaImage;

inline RgbaImage flat_picture(std::uint32_t width, std::uint32_t height) {
  RgbaImage image{width, height, {}};
  for (std::size_t i = 0; i < std::size_t{width} * height; ++i)
    image.pixels.insert(image.pixels.end(), {70, 90, 160, 255});
  return image;
}

// Draws the words of one line of the desktop's window, their lengths shifted by `variant`.
inline void desktop_line(RgbaImage& image, std::uint32_t line, std::uint32_t variant) {
  const std::uint32_t top = image.height / 10 + line * 22;
  for (std::uint32_t y = top; y < std::min(top + 12, image.height); ++y)
    for (std::uint32_t x = image.width / 16; x < image.width / 2; ++x) {
      const std::uint32_t word = (x - image.width / 16) / 70, in_word = (x - image.width / 16) % 70;
      const bool ink = in_word < 20 + (line * 7 + word * 13 + variant * 5) % 45;
      const std::uint8_t shade = ink ? 30 : 240;
      std::uint8_t* p = &image.pixels[(std::size_t{y} * image.width + x) * 4];
      p[0] = p[1] = p[2] = shade;
    }
}

inline RgbaImage desktop_picture(std::uint32_t width, std::uint32_t height) {
  RgbaImage image{width, height, {}};
  image.pixels.reserve(std::size_t{width} * height * 4);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      const bool light = x >= width / 20 && x < width / 2 + width / 20 && y >= height / 14 && y < height * 3 / 4;
      const bool dark = x >= width * 4 / 7 && x < width * 15 / 16 && y >= height / 5 && y < height * 3 / 4;
      if (light)
        image.pixels.insert(image.pixels.end(), {240, 240, 240, 255});
      else if (dark)
        image.pixels.insert(image.pixels.end(), {40, 44, 52, 255});
      else
        image.pixels.insert(image.pixels.end(),
                            {static_cast<std::uint8_t>(x / 8), static_cast<std::uint8_t>(y / 5), 150, 255});
    }
  for (std::uint32_t line = 0; image.height / 10 + line * 22 < height * 3 / 4; ++line) desktop_line(image, line, 0);
  return image;
}

inline RgbaImage photo_picture(std::uint32_t width, std::uint32_t height, std::uint32_t seed = 0) {
  RgbaImage image{width, height, {}};
  image.pixels.reserve(std::size_t{width} * height * 4);
  std::minstd_rand grain(seed + 1);
  const auto channel = [](double value) { return static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0)); };
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      const double noise = double(grain() % 32) - 16.0;
      const double fx = x + seed * 37.0, fy = y + seed * 11.0;
      image.pixels.insert(image.pixels.end(),
                          {channel(128 + 60 * std::sin(fx / 97) + 40 * std::cos(fy / 61 + fx / 300) + noise),
                           channel(110 + 50 * std::sin((fx + fy) / 143) + noise),
                           channel(90 + 70 * std::cos(fy / 83) + noise * 0.8), 255});
    }
  return image;
}

inline RgbaImage noise_picture(std::uint32_t width, std::uint32_t height, std::uint32_t seed = 0) {
  RgbaImage image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  std::mt19937 random(seed);
  for (auto& byte : image.pixels) byte = static_cast<std::uint8_t>(random());
  return image;
}

}  // namespace lumanor::agent::testing

#pragma once
// How the pixels of a server image are laid out, and their conversion to RGBA. Free of X types
// so that every layout can be checked without a server.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "lumanor/platform/pixel_grid.h"

namespace lumanor::platform {

struct PixelLayout {
  int bits_per_pixel = 32;  // 8, 16, 24 or 32
  bool msb_first = false;   // byte order of a pixel's bytes
  // Colour-mapped and grey visuals: the colour of every pixel value (values beyond the table
  // wrap). Empty for true and direct colour.
  std::vector<std::array<std::uint8_t, 3>> palette;
  // True and direct colour: each channel's mask and the 8-bit value of every field value.
  std::array<std::uint32_t, 3> masks{};
  std::array<std::vector<std::uint8_t>, 3> channel_values;
};

// The 8-bit values of a true-colour channel of `mask`: the field scaled to 0..255, rounded.
std::vector<std::uint8_t> scaled_channel(std::uint32_t mask);

// Converts `height` rows of `width` pixels, `bytes_per_line` apart, to RGBA with alpha 255.
// Throws Error "unsupported X pixel layout" for a pixel size other than 8, 16, 24 or 32 bits.
std::vector<std::uint8_t> to_rgba(std::span<const std::uint8_t> data, std::size_t bytes_per_line, std::uint32_t width,
                                  std::uint32_t height, const PixelLayout& layout);

// The same conversion of only the grid's pixels: columns.size() × rows.size() RGBA pixels,
// each read and converted once. Also throws Error "pixel grid lies outside the picture".
std::vector<std::uint8_t> to_rgba(std::span<const std::uint8_t> data, std::size_t bytes_per_line, std::uint32_t width,
                                  std::uint32_t height, const PixelLayout& layout, const PixelGrid& grid);

}  // namespace lumanor::platform

#include "frames/scale_to_fit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "lumanor/protocol/error.h"

namespace lumanor::agent {
namespace {

std::uint32_t scaled_side(double side) {
  side = std::max(std::floor(side), 1.0);
  return static_cast<std::uint32_t>(std::min(side, double{std::numeric_limits<std::uint32_t>::max()}));
}

}  // namespace

RgbaImage scale_to_fit(RgbaImage image, std::uint32_t max_width, std::uint32_t max_height) {
  const std::uint32_t width = image.width;
  const std::uint32_t height = image.height;
  if (width <= max_width && height <= max_height) return image;
  // Sampling walks the source by its stated size, so a short buffer would be read past its end.
  if (image.pixels.size() != std::uint64_t{width} * height * 4)
    throw Error("screen capture returned an invalid RGBA frame");

  const double scale = std::min(double(max_width) / double(width), double(max_height) / double(height));
  const std::uint32_t new_width = scaled_side(double(width) * scale);
  const std::uint32_t new_height = scaled_side(scale * double(height));

  std::vector<std::uint8_t> pixels(std::uint64_t{new_width} * new_height * 4);
  const std::uint8_t* source = image.pixels.data();
  std::uint8_t* out = pixels.data();
  // Source columns are the same for every row; 64-bit products keep huge pictures in bounds.
  std::vector<std::uint32_t> columns(new_width);
  for (std::uint32_t c = 0; c < new_width; ++c) columns[c] = static_cast<std::uint32_t>(std::uint64_t{c} * width / new_width);
  for (std::uint32_t r = 0; r < new_height; ++r) {
    const std::uint64_t src_y = std::uint64_t{r} * height / new_height;
    const std::uint8_t* row = source + src_y * width * 4;
    for (std::uint32_t c = 0; c < new_width; ++c, out += 4) std::memcpy(out, row + std::size_t{columns[c]} * 4, 4);
  }
  return {new_width, new_height, std::move(pixels)};
}

}  // namespace lumanor::agent

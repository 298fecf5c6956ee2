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

platform::PixelGrid fitting_grid(std::uint32_t width, std::uint32_t height, std::uint32_t max_width,
                                 std::uint32_t max_height) {
  if (width <= max_width && height <= max_height) return platform::PixelGrid::whole(width, height);
  const double scale = std::min(double(max_width) / double(width), double(max_height) / double(height));
  const std::uint32_t new_width = scaled_side(double(width) * scale);
  const std::uint32_t new_height = scaled_side(scale * double(height));
  // 64-bit products keep huge pictures in bounds.
  platform::PixelGrid grid{std::vector<std::uint32_t>(new_width), std::vector<std::uint32_t>(new_height)};
  for (std::uint32_t c = 0; c < new_width; ++c)
    grid.columns[c] = static_cast<std::uint32_t>(std::uint64_t{c} * width / new_width);
  for (std::uint32_t r = 0; r < new_height; ++r)
    grid.rows[r] = static_cast<std::uint32_t>(std::uint64_t{r} * height / new_height);
  return grid;
}

RgbaImage scale_to_fit(RgbaImage image, std::uint32_t max_width, std::uint32_t max_height) {
  const std::uint32_t width = image.width;
  if (width <= max_width && image.height <= max_height) return image;
  // Sampling walks the source by its stated size, so a short buffer would be read past its end.
  if (image.pixels.size() != std::uint64_t{width} * image.height * 4)
    throw Error("screen capture returned an invalid RGBA frame");

  const platform::PixelGrid grid = fitting_grid(width, image.height, max_width, max_height);
  const auto new_width = static_cast<std::uint32_t>(grid.columns.size());
  const auto new_height = static_cast<std::uint32_t>(grid.rows.size());
  std::vector<std::uint8_t> pixels(std::uint64_t{new_width} * new_height * 4);
  std::uint8_t* out = pixels.data();
  for (const std::uint32_t src_y : grid.rows) {
    const std::uint8_t* row = image.pixels.data() + std::uint64_t{src_y} * width * 4;
    for (const std::uint32_t src_x : grid.columns) {
      std::memcpy(out, row + std::size_t{src_x} * 4, 4);
      out += 4;
    }
  }
  return {new_width, new_height, std::move(pixels)};
}

}  // namespace lumanor::agent

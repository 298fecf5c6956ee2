#pragma once
// Which pixels of a rectangle make up a picture: pixel (c, r) of the picture is pixel
// (columns[c], rows[r]) of the rectangle. Lets a capture convert only the pixels a downscale
// keeps instead of the whole rectangle. A plain value.

#include <cstdint>
#include <functional>
#include <vector>

namespace lumanor::platform {

struct PixelGrid {
  std::vector<std::uint32_t> columns;
  std::vector<std::uint32_t> rows;

  // Every pixel of a width × height rectangle, in order.
  static PixelGrid whole(std::uint32_t width, std::uint32_t height);
};

// Chooses the grid from the size of the rectangle about to be read.
using GridChoice = std::function<PixelGrid(std::uint32_t width, std::uint32_t height)>;

}  // namespace lumanor::platform

#include "pixel_layout.h"

#include <bit>

#include "lumanor/protocol/error.h"

namespace lumanor::platform {
namespace {

std::uint32_t read_pixel(const std::uint8_t* at, int bytes, bool msb_first) {
  std::uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) {
    const int shift = msb_first ? 8 * (bytes - 1 - i) : 8 * i;
    value |= std::uint32_t{at[i]} << shift;
  }
  return value;
}

// The common case of every modern server, kept to one tight loop: 32-bit little-endian
// pixels with blue in the low byte.
bool is_bgrx(const PixelLayout& layout) {
  return layout.palette.empty() && layout.bits_per_pixel == 32 && !layout.msb_first &&
         layout.masks == std::array<std::uint32_t, 3>{0xff0000, 0xff00, 0xff};
}

void convert_bgrx(const std::uint8_t* row, std::uint32_t width, std::uint8_t* out) {
  for (std::uint32_t x = 0; x < width; ++x, row += 4, out += 4) {
    out[0] = row[2];
    out[1] = row[1];
    out[2] = row[0];
    out[3] = 255;
  }
}

}  // namespace

std::vector<std::uint8_t> scaled_channel(std::uint32_t mask) {
  if (mask == 0) return {0};
  const std::uint32_t field = mask >> std::countr_zero(mask);
  const std::uint64_t max = (std::uint64_t{1} << std::bit_width(field)) - 1;
  std::vector<std::uint8_t> values(max + 1);
  for (std::uint64_t v = 0; v <= max; ++v) values[v] = static_cast<std::uint8_t>((v * 255 + max / 2) / max);
  return values;
}

std::vector<std::uint8_t> to_rgba(std::span<const std::uint8_t> data, std::size_t bytes_per_line,
                                  std::uint32_t width, std::uint32_t height, const PixelLayout& layout) {
  const int bpp = layout.bits_per_pixel;
  if (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) throw Error("unsupported X pixel layout");
  const int bytes = bpp / 8;
  if (bytes_per_line < std::size_t{width} * bytes || data.size() < bytes_per_line * height)
    throw Error("unsupported X pixel layout");

  std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4);
  std::array<int, 3> shifts{};
  for (int c = 0; c < 3; ++c) shifts[c] = layout.masks[c] ? std::countr_zero(layout.masks[c]) : 0;
  const bool bgrx = is_bgrx(layout);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = data.data() + y * bytes_per_line;
    std::uint8_t* out = rgba.data() + std::size_t{y} * width * 4;
    if (bgrx) {
      convert_bgrx(row, width, out);
      continue;
    }
    for (std::uint32_t x = 0; x < width; ++x, row += bytes, out += 4) {
      const std::uint32_t pixel = read_pixel(row, bytes, layout.msb_first);
      if (!layout.palette.empty()) {
        const auto& colour = layout.palette[pixel % layout.palette.size()];
        out[0] = colour[0], out[1] = colour[1], out[2] = colour[2];
      } else {
        for (int c = 0; c < 3; ++c) {
          const auto& values = layout.channel_values[c];
          out[c] = values[((pixel & layout.masks[c]) >> shifts[c]) % values.size()];
        }
      }
      out[3] = 255;
    }
  }
  return rgba;
}

}  // namespace lumanor::platform

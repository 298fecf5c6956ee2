/*
 * Converts the bytes of a server image into tightly packed RGBA, either every pixel or only the
 * columns and rows a PixelGrid picks. to_rgba first checks the pixel size, that the buffer covers
 * every row and that the grid stays inside the picture. It then works out each picked column's
 * byte offset once and converts row by row. A single-load path handles 32-bit BGRX on a
 * little-endian host, and every other layout builds each pixel from its bytes and maps it through
 * the palette or the per-channel tables that scaled_channel makes for true colour.
 */
#include "pixel_layout.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <numeric>

#include "lumanor/protocol/error.h"

namespace lumanor::platform {
namespace {

// With msb_first the first byte is the highest: bytes 0x12 0x34 at 16 bits give 0x1234, otherwise
// 0x3412.
std::uint32_t read_pixel(const std::uint8_t* at, int bytes, bool msb_first) {
  std::uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) {
    const int shift = msb_first ? 8 * (bytes - 1 - i) : 8 * i;
    value |= std::uint32_t{at[i]} << shift;
  }
  return value;
}

// The common case of every modern server, kept to one tight loop: 32-bit little-endian
// pixels with blue in the low byte, on a little-endian host.
bool is_bgrx(const PixelLayout& layout) {
  return std::endian::native == std::endian::little && layout.palette.empty() && layout.bits_per_pixel == 32 &&
         !layout.msb_first && layout.masks == std::array<std::uint32_t, 3>{0xff0000, 0xff00, 0xff};
}

// `offsets` holds the byte offset of every picked pixel within its row.
void convert_bgrx(const std::uint8_t* row, std::span<const std::size_t> offsets, std::uint8_t* out) {
  // One load and one store a pixel: B G R X read as a little-endian word is X R G B.
  for (const std::size_t offset : offsets) {
    std::uint32_t pixel = 0;
    std::memcpy(&pixel, row + offset, 4);
    const std::uint32_t rgba = 0xff000000u | ((pixel & 0xff) << 16) | (pixel & 0xff00) | ((pixel >> 16) & 0xff);
    std::memcpy(out, &rgba, 4);
    out += 4;
  }
}

}  // namespace

std::vector<std::uint8_t> scaled_channel(std::uint32_t mask) {
  // A zero mask yields one zero entry, so the channel reads 0 and the modulo lookup in to_rgba
  // never divides by zero.
  if (mask == 0) return {0};
  const std::uint32_t field = mask >> std::countr_zero(mask);
  const std::uint64_t max = (std::uint64_t{1} << std::bit_width(field)) - 1;
  std::vector<std::uint8_t> values(max + 1);
  // For the 16-bit red mask 0xf800: the shift is 11, the field is 0x1f and max is 31, so 32
  // entries; v=31 gives (7905+15)/31 = 255 and v=1 gives 270/31 = 8.
  for (std::uint64_t v = 0; v <= max; ++v) values[v] = static_cast<std::uint8_t>((v * 255 + max / 2) / max);
  return values;
}

PixelGrid PixelGrid::whole(std::uint32_t width, std::uint32_t height) {
  // Columns 0..width-1 and rows 0..height-1, so the grid version converts the whole rectangle.
  PixelGrid grid{std::vector<std::uint32_t>(width), std::vector<std::uint32_t>(height)};
  std::iota(grid.columns.begin(), grid.columns.end(), 0u);
  std::iota(grid.rows.begin(), grid.rows.end(), 0u);
  return grid;
}

std::vector<std::uint8_t> to_rgba(std::span<const std::uint8_t> data, std::size_t bytes_per_line, std::uint32_t width,
                                  std::uint32_t height, const PixelLayout& layout) {
  return to_rgba(data, bytes_per_line, width, height, layout, PixelGrid::whole(width, height));
}

std::vector<std::uint8_t> to_rgba(std::span<const std::uint8_t> data, std::size_t bytes_per_line, std::uint32_t width,
                                  std::uint32_t height, const PixelLayout& layout, const PixelGrid& grid) {
  const int bpp = layout.bits_per_pixel;
  if (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) throw Error("unsupported X pixel layout");
  const int bytes = bpp / 8;
  // The line must hold width pixels and the data height lines, or the reads below would run past
  // the buffer.
  if (bytes_per_line < std::size_t{width} * bytes || data.size() < bytes_per_line * height)
    throw Error("unsupported X pixel layout");
  const auto outside = [](const std::vector<std::uint32_t>& indices, std::uint32_t size) {
    return std::ranges::any_of(indices, [size](std::uint32_t index) { return index >= size; });
  };
  // Checked before any byte is read, so a bad grid throws without partial output.
  if (outside(grid.columns, width) || outside(grid.rows, height)) throw Error("pixel grid lies outside the picture");

  std::vector<std::size_t> offsets(grid.columns.size());
  // The offsets depend only on the column, so every row reuses them.
  for (std::size_t c = 0; c < offsets.size(); ++c) offsets[c] = std::size_t{grid.columns[c]} * bytes;
  const std::size_t out_line = offsets.size() * 4;
  std::vector<std::uint8_t> rgba(out_line * grid.rows.size());
  std::array<int, 3> shifts{};
  // A zero mask gets shift 0; its field is then always 0.
  for (int c = 0; c < 3; ++c) shifts[c] = layout.masks[c] ? std::countr_zero(layout.masks[c]) : 0;
  const bool bgrx = is_bgrx(layout);
  for (std::size_t r = 0; r < grid.rows.size(); ++r) {
    // The row index is widened by the multiplication with the size_t stride, so large pictures do
    // not overflow 32 bits.
    const std::uint8_t* row = data.data() + grid.rows[r] * bytes_per_line;
    std::uint8_t* out = rgba.data() + r * out_line;
    if (bgrx) {
      convert_bgrx(row, offsets, out);
      continue;
    }
    for (const std::size_t offset : offsets) {
      const std::uint32_t pixel = read_pixel(row + offset, bytes, layout.msb_first);
      if (!layout.palette.empty()) {
        // Pixel values beyond the table wrap, so a palette shorter than the pixel range never
        // indexes out of bounds.
        const auto& colour = layout.palette[pixel % layout.palette.size()];
        out[0] = colour[0], out[1] = colour[1], out[2] = colour[2];
      } else {
        for (int c = 0; c < 3; ++c) {
          const auto& values = layout.channel_values[c];
          // For 565 pixel 0xf800, red is (0xf800 & 0xf800) >> 11 = 31, which maps to 255; the
          // modulo keeps odd masks inside the table.
          out[c] = values[((pixel & layout.masks[c]) >> shifts[c]) % values.size()];
        }
      }
      out[3] = 255;
      out += 4;
    }
  }
  return rgba;
}

}  // namespace lumanor::platform

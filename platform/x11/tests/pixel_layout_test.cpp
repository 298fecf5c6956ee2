#include "pixel_layout.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumanor/protocol/error.h"

namespace lumanor::platform {
namespace {

using ::testing::ElementsAreArray;

PixelLayout true_colour(int bits_per_pixel, bool msb_first, std::array<std::uint32_t, 3> masks) {
  PixelLayout layout{.bits_per_pixel = bits_per_pixel, .msb_first = msb_first, .masks = masks};
  for (int c = 0; c < 3; ++c) layout.channel_values[c] = scaled_channel(masks[c]);
  return layout;
}

struct LayoutCase {
  std::string name;
  PixelLayout layout;
  std::size_t bytes_per_line;
  std::uint32_t width;
  std::vector<std::uint8_t> data;  // one row
  std::vector<std::uint8_t> rgba;
};

TEST(PixelLayout, EveryLayoutConvertsToRgbaInOrder) {
  const PixelLayout bgrx = true_colour(32, false, {0xff0000, 0xff00, 0xff});
  const PixelLayout rgb565 = true_colour(16, false, {0xf800, 0x07e0, 0x001f});
  PixelLayout indexed{.bits_per_pixel = 8, .palette = {{1, 2, 3}, {200, 100, 50}}};
  const std::vector<LayoutCase> cases{
      {"32-bit, blue in the low byte",
       bgrx,
       8,
       2,
       {0x56, 0x34, 0x12, 0x99, 1, 2, 3, 0},
       {0x12, 0x34, 0x56, 255, 3, 2, 1, 255}},
      {"32-bit, most significant byte first",
       true_colour(32, true, {0xff0000, 0xff00, 0xff}),
       4,
       1,
       {0, 0x12, 0x34, 0x56},
       {0x12, 0x34, 0x56, 255}},
      {"16-bit 5-6-5", rgb565, 4, 2, {0x00, 0xf8, 0x10, 0x84}, {255, 0, 0, 255, 132, 130, 132, 255}},
      {"24-bit packed with row padding",
       true_colour(24, false, {0xff0000, 0xff00, 0xff}),
       8,
       2,
       {0x56, 0x34, 0x12, 0xff, 0, 0, 0xee, 0xee},
       {0x12, 0x34, 0x56, 255, 0, 0, 255, 255}},
      {"30-bit colour",
       true_colour(32, false, {0x3ff00000, 0xffc00, 0x3ff}),
       4,
       1,
       {0x00, 0x00, 0xf0, 0x3f},
       {255, 0, 0, 255}},
      {"red and blue swapped",
       true_colour(32, false, {0xff, 0xff00, 0xff0000}),
       4,
       1,
       {0x56, 0x34, 0x12, 0},
       {0x56, 0x34, 0x12, 255}},
      {"colour-mapped", indexed, 2, 2, {1, 0}, {200, 100, 50, 255, 1, 2, 3, 255}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(to_rgba(c.data, c.bytes_per_line, c.width, 1, c.layout), ElementsAreArray(c.rgba));
  }
}

// The pixels `grid` picks out of a whole RGBA picture `width` pixels wide.
std::vector<std::uint8_t> sampled(const std::vector<std::uint8_t>& rgba, std::uint32_t width, const PixelGrid& grid) {
  std::vector<std::uint8_t> out;
  for (const std::uint32_t row : grid.rows)
    for (const std::uint32_t column : grid.columns) {
      const auto at = rgba.begin() + (std::size_t{row} * width + column) * 4;
      out.insert(out.end(), at, at + 4);
    }
  return out;
}

// Converting only a grid's pixels must give what converting everything and then picking them
// gives, for every layout: a wrong pixel size, row stride or offset shows up as shifted bytes.
TEST(PixelLayout, GridConversionPicksTheSamePixelsAsWholeConversion) {
  const struct {
    std::string name;
    PixelLayout layout;
  } layouts[] = {
      {"32-bit, blue in the low byte", true_colour(32, false, {0xff0000, 0xff00, 0xff})},
      {"32-bit, most significant byte first", true_colour(32, true, {0xff0000, 0xff00, 0xff})},
      {"30-bit colour", true_colour(32, false, {0x3ff00000, 0xffc00, 0x3ff})},
      {"24-bit packed", true_colour(24, false, {0xff0000, 0xff00, 0xff})},
      {"16-bit 5-6-5", true_colour(16, false, {0xf800, 0x07e0, 0x001f})},
      {"16-bit, most significant byte first", true_colour(16, true, {0xf800, 0x07e0, 0x001f})},
      {"colour-mapped", PixelLayout{.bits_per_pixel = 8, .palette = {{1, 2, 3}, {200, 100, 50}, {9, 8, 7}}}},
  };
  constexpr std::uint32_t width = 9, height = 7;
  // Downscaling grids skip and repeat pixels; the whole grid is the identity.
  const PixelGrid grids[] = {
      {{0, 2, 4, 6, 8}, {0, 3, 6}}, {{0, 0, 1, 7, 8, 8}, {6, 6, 0}}, PixelGrid::whole(width, height)};
  for (const auto& [name, layout] : layouts) {
    SCOPED_TRACE(name);
    const std::size_t bytes_per_line = width * layout.bits_per_pixel / 8 + 5;  // padded rows
    std::vector<std::uint8_t> data(bytes_per_line * height);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 37 + 11);
    const std::vector<std::uint8_t> whole = to_rgba(data, bytes_per_line, width, height, layout);
    for (const PixelGrid& grid : grids)
      EXPECT_EQ(to_rgba(data, bytes_per_line, width, height, layout, grid), sampled(whole, width, grid));
  }
}

TEST(PixelLayout, ChannelsScaleToTheFullByteRange) {
  EXPECT_THAT(scaled_channel(0x3), ElementsAreArray<std::uint8_t>({0, 85, 170, 255}));
  const auto ten_bits = scaled_channel(0x3ff << 20);
  ASSERT_EQ(ten_bits.size(), 1024u);
  EXPECT_EQ(ten_bits[512], 128);
  EXPECT_EQ(ten_bits[1023], 255);
}

TEST(PixelLayout, RefusesLayoutsItCannotRead) {
  const PixelLayout four_bits{.bits_per_pixel = 4, .palette = {{0, 0, 0}}};
  EXPECT_THROW(to_rgba(std::vector<std::uint8_t>(4), 4, 2, 1, four_bits), Error);
  const PixelLayout bgrx = true_colour(32, false, {0xff0000, 0xff00, 0xff});
  EXPECT_THROW(to_rgba(std::vector<std::uint8_t>(7), 8, 2, 1, bgrx), Error) << "data shorter than its rows";
  EXPECT_THROW(to_rgba(std::vector<std::uint8_t>(8), 8, 2, 1, bgrx, {{0, 2}, {0}}), Error) << "column beyond the row";
  EXPECT_THROW(to_rgba(std::vector<std::uint8_t>(8), 8, 2, 1, bgrx, {{0}, {1}}), Error) << "row beyond the picture";
}

}  // namespace
}  // namespace lumanor::platform

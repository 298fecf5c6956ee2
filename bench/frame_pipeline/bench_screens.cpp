#include "bench_screens.h"

#include <algorithm>
#include <cmath>

#include "lumanor/platform/rgba_image.h"
#include "screen_painter.h"

namespace lumanor::bench {
namespace {

using platform::RgbaImage;

constexpr std::uint32_t PATCH_WIDTH = 320;
constexpr std::uint32_t PATCH_HEIGHT = 240;

std::uint8_t channel(double value) { return static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0)); }

// Smooth colour fields under grain; `seed` shifts both, so every patch differs.
RgbaImage photo(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
  RgbaImage image{width, height, {}};
  image.pixels.reserve(std::size_t{width} * height * 4);
  std::uint32_t grain = seed * 2654435761u + 1;
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      grain = grain * 1664525u + 1013904223u;
      const double noise = double(grain >> 27) - 16.0;
      const double fx = x + seed * 37.0, fy = y + seed * 11.0;
      image.pixels.insert(image.pixels.end(),
                          {channel(128 + 60 * std::sin(fx / 97) + 40 * std::cos(fy / 61 + fx / 300) + noise),
                           channel(110 + 50 * std::sin((fx + fy) / 143) + noise),
                           channel(90 + 70 * std::cos(fy / 83) + noise * 0.8), 255});
    }
  return image;
}

void paint_desktop(platform::testing::ScreenPainter& painter) {
  RgbaImage wallpaper{SCREEN_WIDTH, SCREEN_HEIGHT, {}};
  for (std::uint32_t y = 0; y < SCREEN_HEIGHT; ++y)
    for (std::uint32_t x = 0; x < SCREEN_WIDTH; ++x)
      wallpaper.pixels.insert(wallpaper.pixels.end(),
                              {static_cast<std::uint8_t>(x / 8), static_cast<std::uint8_t>(y / 5), 150, 255});
  painter.put(0, 0, wallpaper);
  painter.fill(100, 80, 900, 700, {240, 240, 240});
  painter.fill(1100, 200, 700, 600, {40, 44, 52});
  for (int row = 0; row < 30; ++row)
    for (int word = 0; word < 12; ++word)
      painter.fill(120 + word * 70, 100 + row * 22, 20 + (row * 7 + word * 13) % 45, 12, {30, 30, 30});
}

}  // namespace

std::string name_of(ScreenKind kind) { return kind == ScreenKind::desktop ? "desktop" : "photo"; }

void paint_screen(ScreenKind kind) {
  platform::testing::ScreenPainter painter;
  if (kind == ScreenKind::desktop) {
    paint_desktop(painter);
  } else {
    painter.put(0, 0, photo(SCREEN_WIDTH, SCREEN_HEIGHT, 0));
  }
}

void change_screen(ScreenKind kind, int round) {
  platform::testing::ScreenPainter painter;
  if (kind == ScreenKind::photo) {
    const int x = (round * 397) % int(SCREEN_WIDTH - PATCH_WIDTH);
    const int y = (round * 211) % int(SCREEN_HEIGHT - PATCH_HEIGHT);
    painter.put(x, y, photo(PATCH_WIDTH, PATCH_HEIGHT, static_cast<std::uint32_t>(round + 1)));
    return;
  }
  // A line of the light window retyped: blank it, then words of other lengths.
  const int row = round % 30;
  painter.fill(120, 100 + row * 22, 860, 12, {240, 240, 240});
  for (int word = 0; word < 12; ++word)
    painter.fill(120 + word * 70, 100 + row * 22, 20 + (row * 7 + word * 13 + round * 5) % 45, 12, {30, 30, 30});
}

}  // namespace lumanor::bench

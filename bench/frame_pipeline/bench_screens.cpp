/*
 * Puts the benchmark's pictures on the screen through ScreenPainter and makes one small change per
 * round. The desktop picture is built once and kept, so a retyped line is written into the kept
 * picture and only those rows are painted again. Photo rounds paint a fresh patch at a position
 * that moves with the round.
 */
#include "bench_screens.h"

#include "sample_pictures.h"
#include "screen_painter.h"

namespace lumanor::bench {
namespace {

using platform::RgbaImage;

constexpr std::uint32_t PATCH_WIDTH = 320;
constexpr std::uint32_t PATCH_HEIGHT = 240;
constexpr std::uint32_t LINE_HEIGHT = 22;

// The rows [top, top + rows) of the picture.
RgbaImage rows_of(const RgbaImage& image, std::uint32_t top, std::uint32_t rows) {
  // RGBA takes 4 bytes per pixel, so a row of 1920 pixels is 7680 bytes.
  const std::size_t row_bytes = std::size_t{image.width} * 4;
  const auto begin = image.pixels.begin() + static_cast<std::ptrdiff_t>(top * row_bytes);
  return {image.width, rows, {begin, begin + static_cast<std::ptrdiff_t>(rows * row_bytes)}};
}

RgbaImage& desktop() {
  static RgbaImage picture = agent::testing::desktop_picture(SCREEN_WIDTH, SCREEN_HEIGHT);
  return picture;
}

}  // namespace

std::string name_of(ScreenKind kind) { return kind == ScreenKind::desktop ? "desktop" : "photo"; }

void paint_screen(ScreenKind kind) {
  platform::testing::ScreenPainter painter;
  const bool photo = kind == ScreenKind::photo;
  painter.put(0, 0, photo ? agent::testing::photo_picture(SCREEN_WIDTH, SCREEN_HEIGHT) : desktop());
}

void change_screen(ScreenKind kind, int round) {
  platform::testing::ScreenPainter painter;
  const auto variant = static_cast<std::uint32_t>(round + 1);
  if (kind == ScreenKind::photo) {
    // For round 3, x = 1191 % 1600 = 1191 and y = 633 % 840 = 633. The moduli keep the 320 × 240
    // patch inside the screen.
    const int x = (round * 397) % int(SCREEN_WIDTH - PATCH_WIDTH);
    const int y = (round * 211) % int(SCREEN_HEIGHT - PATCH_HEIGHT);
    painter.put(x, y, agent::testing::photo_picture(PATCH_WIDTH, PATCH_HEIGHT, variant));
    return;
  }
  // A line of the window retyped.
  const std::uint32_t line = variant % 30;
  agent::testing::desktop_line(desktop(), line, variant);
  const std::uint32_t top = SCREEN_HEIGHT / 10 + line * LINE_HEIGHT;
  painter.put(0, int(top), rows_of(desktop(), top, LINE_HEIGHT));
}

}  // namespace lumanor::bench

#pragma once
// Test helper: draws known pixels straight onto the root window of the display named by
// DISPLAY, and arranges its monitors with xrandr, so that captures can be checked pixel by
// pixel. No X types leak out; one painter per test thread.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lumanor/platform/rgba_image.h"

namespace lumanor::platform::testing {

using Rgb = std::array<std::uint8_t, 3>;

class ScreenPainter {
 public:
  ScreenPainter();  // throws when the display cannot be opened
  ~ScreenPainter();

  // Fills the rectangle with the colour nearest to `colour` that the screen can show and
  // returns that colour (8 bits per channel) as the server reports it.
  Rgb fill(int x, int y, unsigned width, unsigned height, Rgb colour);

  // Writes an RGBA picture (alpha ignored) at (x, y); needs a 24-bit true-colour screen.
  void put(int x, int y, const RgbaImage& image);

  // Maps a window of the colour at (x, y): drawing that happens in a window of its own, not on
  // the root window. It stays until the painter is dropped.
  void show_window(int x, int y, unsigned width, unsigned height, Rgb colour);

  // Makes the picture the root window's background, from the top-left corner: the server
  // draws it at once and again wherever a window that covered it goes away, also after the
  // painter is dropped. Needs a 24-bit true-colour screen.
  void put_background(const RgbaImage& image);

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

// Runs xrandr with `arguments` against DISPLAY and throws when it fails.
void xrandr(const std::vector<std::string>& arguments);

}  // namespace lumanor::platform::testing

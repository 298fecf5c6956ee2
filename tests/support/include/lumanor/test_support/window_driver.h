#pragma once
// Drives one window of a program under test as an operator would, through an X11Probe: pointer
// clicks and typed keys go through the X test extension; what the window shows is read from its
// pixels at given places. Waits poll at a tenth of a second up to generous limits.
//
// Borrows the probe, which must outlive it; one test thread uses both.

#include <chrono>
#include <cstdint>
#include <string>

#include "lumanor/test_support/wait_until.h"
#include "lumanor/test_support/x11_probe.h"

namespace lumanor::test_support {

// A place in a window, in pixels from its top-left corner.
struct Point {
  int x = 0;
  int y = 0;
};

class WindowDriver {
 public:
  WindowDriver(X11Probe& probe, X11Window window) : probe_(probe), window_(window) {}

  X11Window window() const { return window_; }

  // 0x00RRGGBB.
  std::uint32_t colour_at(Point at);
  // Whether the pixel at `at` becomes `rgb` within the limit.
  bool shows(Point at, std::uint32_t rgb, std::chrono::milliseconds limit = std::chrono::seconds(15));
  // Whether the rectangle holds a pixel of `rgb` (text of that colour, for instance).
  bool holds_colour(Point at, int width, int height, std::uint32_t rgb);

  // Moves there, presses and releases `button`, and leaves the window a few frames to react.
  void click(Point at, int button = 1);
  // Held for a while: an immediate-mode toolkit sees a key only when it is still down at a
  // frame's start.
  void press(const std::string& keysym);
  // Replaces the text of the field at `at` with `text` (lower-case letters, digits, spaces).
  void type_into(Point at, const std::string& text);

 private:
  X11Probe& probe_;
  X11Window window_;
};

}  // namespace lumanor::test_support

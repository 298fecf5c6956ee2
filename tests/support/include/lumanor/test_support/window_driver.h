#pragma once
// Drives one window of a program under test as an operator would, through an X11Probe: pointer
// clicks and typed keys go through the X test extension; what the window shows is read from its
// pixels at given places. Each input is paced by the window's own frames: the next goes only
// once the window has drawn the frames that took the last. Waits end at HANG_LIMIT.
//
// Borrows the probe, which must outlive it; one test thread uses both.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "lumanor/test_support/wait_until.h"
#include "lumanor/test_support/x11_probe.h"

namespace lumanor::test_support {

// A place in a window, in pixels from its top-left corner.
struct Point {
  int x = 0;
  int y = 0;
};

// How many frames the window has drawn so far, as the program reports it; a count that only
// grows.
using FrameCount = std::function<std::uint64_t()>;

class WindowDriver {
 public:
  WindowDriver(X11Probe& probe, X11Window window, FrameCount frames)
      : probe_(probe), window_(window), frames_(std::move(frames)) {}

  X11Window window() const { return window_; }

  // 0x00RRGGBB.
  std::uint32_t colour_at(Point at);
  // Whether the pixel at `at` becomes `rgb` within the limit.
  bool shows(Point at, std::uint32_t rgb, std::chrono::milliseconds limit = HANG_LIMIT);
  // Whether the rectangle holds a pixel of `rgb` (text of that colour, for instance).
  bool holds_colour(Point at, int width, int height, std::uint32_t rgb);

  // Moves there, presses and releases `button`, each step taken by the window before the next.
  void click(Point at, int button = 1);
  // Held down until the window has drawn a frame that began with it down: an immediate-mode
  // toolkit sees a key only when it is still down at a frame's start.
  void press(const std::string& keysym);
  // Replaces the text of the field at `at` with `text` (lower-case letters, digits, spaces).
  void type_into(Point at, const std::string& text);

 private:
  // Returns once the window has acted on the input given so far; throws std::runtime_error
  // when it draws no frames within HANG_LIMIT.
  void taken();

  X11Probe& probe_;
  X11Window window_;
  FrameCount frames_;
};

}  // namespace lumanor::test_support

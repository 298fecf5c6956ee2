#include "lumanor/test_support/window_driver.h"

#include <algorithm>
#include <stdexcept>

namespace lumanor::test_support {
namespace {

using namespace std::chrono_literals;

// The input reached the window before the newest reported frame was read (every probe's input
// ends with a round trip to the server): that frame is done, the next may have begun before the
// input arrived, the one after began later and took it. A third is waited for as a margin.
constexpr std::uint64_t FRAMES_TO_TAKE_INPUT = 3;
constexpr auto LOOK_EVERY = 10ms;

}  // namespace

std::uint32_t WindowDriver::colour_at(Point at) { return probe_.pixels(window_, at.x, at.y, 1, 1)[0]; }

bool WindowDriver::shows(Point at, std::uint32_t rgb, std::chrono::milliseconds limit) {
  return wait_until([&] { return colour_at(at) == rgb; }, limit);
}

bool WindowDriver::holds_colour(Point at, int width, int height, std::uint32_t rgb) {
  const auto seen = probe_.pixels(window_, at.x, at.y, width, height);
  return std::ranges::find(seen, rgb) != seen.end();
}

void WindowDriver::taken() {
  const auto from = frames_();
  const bool drawn = wait_until(
      [&] {
        if (frames_() >= from + FRAMES_TO_TAKE_INPUT) return true;
        // A window that waits for input between frames draws the next at once when asked to.
        probe_.expose(window_);
        return false;
      },
      HANG_LIMIT, LOOK_EVERY);
  if (!drawn) throw std::runtime_error("the window drew no frames after the input it was given");
}

void WindowDriver::click(Point at, int button) {
  probe_.move_pointer(window_, at.x, at.y);
  taken();
  probe_.button(button, true);
  taken();
  probe_.button(button, false);
  taken();
}

void WindowDriver::press(const std::string& keysym) {
  probe_.key(window_, keysym, true);
  taken();
  probe_.key(window_, keysym, false);
  taken();
}

void WindowDriver::type_into(Point at, const std::string& text) {
  click(at);
  probe_.key(window_, "Control_L", true);
  taken();
  press("a");
  probe_.key(window_, "Control_L", false);
  taken();
  press("BackSpace");
  for (const char c : text) press(c == ' ' ? "space" : std::string(1, c));
}

}  // namespace lumanor::test_support

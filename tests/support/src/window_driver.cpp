#include "lumanor/test_support/window_driver.h"

#include <algorithm>
#include <thread>

namespace lumanor::test_support {

using namespace std::chrono_literals;

std::uint32_t WindowDriver::colour_at(Point at) { return probe_.pixels(window_, at.x, at.y, 1, 1)[0]; }

bool WindowDriver::shows(Point at, std::uint32_t rgb, std::chrono::milliseconds limit) {
  return wait_until([&] { return colour_at(at) == rgb; }, limit);
}

bool WindowDriver::holds_colour(Point at, int width, int height, std::uint32_t rgb) {
  const auto seen = probe_.pixels(window_, at.x, at.y, width, height);
  return std::ranges::find(seen, rgb) != seen.end();
}

void WindowDriver::click(Point at, int button) {
  probe_.move_pointer(window_, at.x, at.y);
  std::this_thread::sleep_for(100ms);
  probe_.button(button, true);
  std::this_thread::sleep_for(100ms);
  probe_.button(button, false);
  std::this_thread::sleep_for(300ms);
}

void WindowDriver::press(const std::string& keysym) {
  probe_.key(window_, keysym, true);
  std::this_thread::sleep_for(60ms);
  probe_.key(window_, keysym, false);
  std::this_thread::sleep_for(60ms);
}

void WindowDriver::type_into(Point at, const std::string& text) {
  click(at);
  probe_.key(window_, "Control_L", true);
  std::this_thread::sleep_for(60ms);
  press("a");
  probe_.key(window_, "Control_L", false);
  press("BackSpace");
  for (const char c : text) press(c == ' ' ? "space" : std::string(1, c));
  std::this_thread::sleep_for(300ms);
}

}  // namespace lumanor::test_support

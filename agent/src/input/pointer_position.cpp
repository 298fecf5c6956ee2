#include "input/pointer_position.h"

#include <algorithm>

#include "lumanor/protocol/error.h"

namespace lumanor::agent {
namespace {

constexpr std::int64_t FULL_SCALE = 65535;

// The pixel along one axis, counted from the desktop's edge. The product is taken unsigned
// and 64-bit: 65535 times a 32-bit extent overflows 32 bits.
std::int64_t pixel_on_desktop(std::uint16_t position, std::uint32_t extent, std::int32_t monitor_start,
                              std::int32_t desktop_start) {
  const auto across = static_cast<std::uint64_t>(position) * (static_cast<std::uint64_t>(extent) - 1) /
                      static_cast<std::uint64_t>(FULL_SCALE);
  return static_cast<std::int64_t>(across) + monitor_start - desktop_start;
}

std::uint16_t normalised(std::int64_t pixel, std::int32_t desktop_extent) {
  // Division truncates toward zero; a pixel left of or above the desktop clamps to 0.
  return static_cast<std::uint16_t>(std::clamp<std::int64_t>(pixel * FULL_SCALE / (desktop_extent - 1), 0, FULL_SCALE));
}

}  // namespace

PointerTarget pointer_target(std::uint16_t x, std::uint16_t y, const MonitorRect& monitor,
                             const VirtualDesktop& desktop) {
  if (desktop.width < 2 || desktop.height < 2 || monitor.width == 0 || monitor.height == 0) {
    throw Error("X server returned invalid monitor geometry");
  }
  PointerTarget target;
  target.pixel_x = pixel_on_desktop(x, monitor.width, monitor.x, desktop.x);
  target.pixel_y = pixel_on_desktop(y, monitor.height, monitor.y, desktop.y);
  target.normalised_x = normalised(target.pixel_x, desktop.width);
  target.normalised_y = normalised(target.pixel_y, desktop.height);
  return target;
}

}  // namespace lumanor::agent

#pragma once
// Where an absolute pointer position (0 to 65535 across the shown monitor) lands: the pixel on
// the virtual desktop, and that pixel again normalised to 0 to 65535 across the whole desktop.
// Pure; any thread.

#include <cstdint>

#include "input/monitor_rect.h"

namespace lumanor::agent {

// The virtual desktop spanning every monitor. On X it is the root window: (0, 0) and its size.
struct VirtualDesktop {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

struct PointerTarget {
  std::int64_t pixel_x = 0;  // counted from the desktop's left edge; may lie off the desktop
  std::int64_t pixel_y = 0;
  std::uint16_t normalised_x = 0;  // the pixel across the desktop, clamped to 0 to 65535
  std::uint16_t normalised_y = 0;
  friend bool operator==(const PointerTarget&, const PointerTarget&) = default;
};

// Throws Error "X server returned invalid monitor geometry" for a desktop narrower or lower
// than 2 pixels and for a monitor of width or height 0.
PointerTarget pointer_target(std::uint16_t x, std::uint16_t y, const MonitorRect& monitor,
                             const VirtualDesktop& desktop);

}  // namespace lumanor::agent

#pragma once
// What was drawn on the X screen between two looks, as the capture reports it from the DAMAGE
// extension. A plain value.

#include <cstdint>
#include <vector>

namespace lumanor::platform {

// A rectangle of the screen, in screen pixels from its top-left corner.
struct ScreenRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

struct ScreenChanges {
  // False when nothing can be said: anything may have changed.
  bool known = false;
  // When known: every part drawn, possibly overlapping; empty when nothing was drawn.
  std::vector<ScreenRect> drawn;
};

}  // namespace lumanor::platform

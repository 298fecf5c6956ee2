#include "frames/picture_origin.h"

#include <algorithm>

namespace lumanor::agent {
namespace {

// Whether the spans [a, a + a_length) and [b, b + b_length) share a pixel.
bool overlap(std::int64_t a, std::uint32_t a_length, std::int64_t b, std::uint32_t b_length) {
  return a_length > 0 && b_length > 0 && a < b + b_length && b < a + a_length;
}

bool touches(const platform::ScreenRect& drawn, const platform::ScreenRect& area) {
  return overlap(drawn.x, drawn.width, area.x, area.width) && overlap(drawn.y, drawn.height, area.y, area.height);
}

}  // namespace

PictureOrigin origin_of(const platform::Monitor& monitor, std::uint16_t index, std::uint16_t count,
                        const FrameProfile& profile) {
  const std::int32_t x = monitor.x.get();
  const std::int32_t y = monitor.y.get();
  const std::uint32_t width = monitor.width.get();
  const std::uint32_t height = monitor.height.get();
  return {index, count, monitor.id, {x, y, width, height}, profile};
}

bool still_shows(const PictureOrigin& last, const PictureOrigin& now, const platform::ScreenChanges& changes) {
  const auto on_monitor = [&](const platform::ScreenRect& drawn) { return touches(drawn, now.area); };
  return last == now && changes.known && std::ranges::none_of(changes.drawn, on_monitor);
}

}  // namespace lumanor::agent

#pragma once
// When the picture last sent may be sent again instead of a new capture: the decision, apart
// from the screen it is about. Pure; any thread.

#include <cstdint>

#include "frames/frame_profile.h"
#include "lumanor/platform/monitor.h"
#include "lumanor/platform/screen_changes.h"

namespace lumanor::agent {

// What a picture was made from: the monitor (its place in the order, the number of monitors,
// its id and its area of the screen) and the profile it was fitted to.
struct PictureOrigin {
  std::uint16_t monitor_index = 0;
  std::uint16_t monitor_count = 0;
  std::uint32_t monitor_id = 0;
  platform::ScreenRect area;
  FrameProfile profile;
  friend bool operator==(const PictureOrigin&, const PictureOrigin&) = default;
};

// The origin of a picture of `monitor`, at `index` of `count`, under `profile`. Throws the
// Error of an unreadable attribute, reading x, y, width and height in that order, as a capture
// of the monitor does.
PictureOrigin origin_of(const platform::Monitor& monitor, std::uint16_t index, std::uint16_t count,
                        const FrameProfile& profile);

// Whether the picture made from `last` still shows what a new one from `now` would: the same
// origin (no monitor switch, no monitor moved, resized, added or removed, no profile switch),
// and the screen's changes are known and none of them touches the monitor's area.
bool still_shows(const PictureOrigin& last, const PictureOrigin& now, const platform::ScreenChanges& changes);

}  // namespace lumanor::agent

// When the last picture may be sent again: only while its monitor and profile stay as they were
// and the screen's changes are known to leave the monitor alone.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "frames/picture_origin.h"

namespace lumanor::agent {
namespace {

using platform::ScreenChanges;
using platform::ScreenRect;

// The second of two monitors side by side: 1920 × 1080 at (1920, 0).
const PictureOrigin SHOWN{1, 2, 77, {1920, 0, 1920, 1080}, WEBRTC_FRAME_PROFILE};

// Changes that are known, made of the given rectangles; a default ScreenChanges means nothing is
// known.
ScreenChanges drawn(std::vector<ScreenRect> rects) { return {true, std::move(rects)}; }

// The shown monitor covers x 1920 to 3839 and y 0 to 1079: a rectangle touching any of those
// pixels forces a fresh capture, one starting at x 3840 or y 1080 does not, a zero-width one
// covers nothing, and unknown changes never allow a resend.
TEST(PictureOrigin, TheLastPictureIsSentAgainOnlyWhileNothingTouchedItsMonitor) {
  const struct {
    const char* name;
    ScreenChanges changes;
    bool sent_again;
  } cases[] = {
      {"nothing drawn", drawn({}), true},
      {"nothing known", {}, false},
      {"drawn on the other monitor", drawn({{0, 0, 1920, 1080}}), true},
      {"drawn inside", drawn({{2000, 500, 10, 10}}), false},
      {"its first column", drawn({{1919, 0, 2, 1}}), false},
      {"its last row", drawn({{3000, 1079, 1, 1}}), false},
      {"its bottom-right pixel", drawn({{3839, 1079, 1, 1}}), false},
      {"right beside it", drawn({{3840, 0, 100, 1080}}), true},
      {"right below it", drawn({{1920, 1080, 1920, 10}}), true},
      {"above it, off the screen", drawn({{1920, -10, 1920, 10}}), true},
      {"an empty rectangle inside", drawn({{2000, 500, 0, 10}}), true},
      {"one of several inside", drawn({{0, 0, 5, 5}, {2500, 100, 1, 1}}), false},
  };
  // The same origin is passed as before and now, so only the drawn rectangles decide.
  for (const auto& c : cases) EXPECT_EQ(still_shows(SHOWN, SHOWN, c.changes), c.sent_again) << c.name;
}

// Each case changes one field; with nothing drawn, any difference alone rules out a resend.
TEST(PictureOrigin, AnyOtherMonitorOrProfileMeansAFreshCapture) {
  using Change = std::function<void(PictureOrigin&)>;
  const std::pair<const char*, Change> cases[] = {
      {"another monitor selected", [](auto& o) { o.monitor_index = 0; }},
      {"a monitor added", [](auto& o) { o.monitor_count = 3; }},
      {"another monitor in its place", [](auto& o) { o.monitor_id = 78; }},
      {"the monitor moved", [](auto& o) { o.area.x = 1900; }},
      {"the monitor resized", [](auto& o) { o.area.height = 1200; }},
      {"the relay's profile", [](auto& o) { o.profile = RELAY_FRAME_PROFILE; }},
  };
  for (const auto& [name, change] : cases) {
    PictureOrigin now = SHOWN;
    change(now);
    EXPECT_FALSE(still_shows(SHOWN, now, drawn({}))) << name;
  }
}

TEST(PictureOrigin, ReadsTheMonitorsAreaAsACaptureDoes) {
  const platform::Monitor monitor{.id = 5, .primary = true, .x = -1280, .y = 200, .width = 1280u, .height = 1024u};
  // The fields come out as selected index, monitor count, monitor id, area from x, y, width and
  // height, then the profile.
  EXPECT_EQ(origin_of(monitor, 2, 3, RELAY_FRAME_PROFILE),
            (PictureOrigin{2, 3, 5, {-1280, 200, 1280, 1024}, RELAY_FRAME_PROFILE}));
  // Both x and width are unreadable, and the Error thrown is the one from x.
  const platform::Monitor unreadable{.id = 5, .x = Error("no x"), .width = Error("no width")};
  try {
    origin_of(unreadable, 0, 1, RELAY_FRAME_PROFILE);
    ADD_FAILURE() << "an origin without a place";
  } catch (const Error& error) {
    EXPECT_EQ(error.message(), "no x");
  }
}

}  // namespace
}  // namespace lumanor::agent

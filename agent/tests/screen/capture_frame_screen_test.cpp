// Whole frames from a real screen: a private Xvfb display split into two monitors, each drawn
// by the test, captured, sealed, and opened and decoded as the controller does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "frame_peer.h"
#include "frames/frame_source.h"
#include "frames/monitor_list.h"
#include "lumanor/test_support/suite_shared.h"
#include "screen_painter.h"
#include "lumanor/test_support/xvfb_display.h"

namespace lumanor::agent {
namespace {

using platform::testing::Rgb;

// Left monitor: four flat stripes (zstd wins, so the picture comes back exactly). Right
// monitor, the primary one: a smooth gradient (JPEG wins, so it comes back within JPEG error).
constexpr std::uint32_t MONITOR_WIDTH = 640;
constexpr std::uint32_t MONITOR_HEIGHT = 800;
const Rgb STRIPES[] = {{200, 30, 40}, {20, 180, 60}, {10, 40, 220}, {250, 250, 250}};

Rgb gradient(std::uint32_t x, std::uint32_t y) {
  return {static_cast<std::uint8_t>(x * 255 / (MONITOR_WIDTH - 1)),
          static_cast<std::uint8_t>(y * 255 / (MONITOR_HEIGHT - 1)), 128};
}

struct SplitScreen {
  test_support::XvfbDisplay display{"1280x800x24"};
  SplitScreen() {
    ::setenv("DISPLAY", display.name().c_str(), 1);
    platform::testing::xrandr({"--setmonitor", "left", "640/170x800/210+0+0", "none"});
    platform::testing::xrandr({"--setmonitor", "*right", "640/170x800/210+640+0", "screen"});
    platform::testing::ScreenPainter painter;
    for (int stripe = 0; stripe < 4; ++stripe) painter.fill(stripe * 160, 0, 160, MONITOR_HEIGHT, STRIPES[stripe]);
    platform::RgbaImage right{MONITOR_WIDTH, MONITOR_HEIGHT, {}};
    for (std::uint32_t y = 0; y < MONITOR_HEIGHT; ++y)
      for (std::uint32_t x = 0; x < MONITOR_WIDTH; ++x) {
        const Rgb colour = gradient(x, y);
        right.pixels.insert(right.pixels.end(), {colour[0], colour[1], colour[2], 255});
      }
    painter.put(MONITOR_WIDTH, 0, right);
  }
};

class CaptureFrameScreenTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { screen_.make(); }
  static void TearDownTestSuite() { screen_.reset(); }
  void SetUp() override { ::setenv("DISPLAY", screen_->display.name().c_str(), 1); }

  static inline test_support::SuiteShared<SplitScreen> screen_;
};

Rgb pixel_at(const testing::ReceivedFrame& frame, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (std::size_t{y} * frame.header.width + x) * 4;
  return {frame.rgba[at], frame.rgba[at + 1], frame.rgba[at + 2]};
}

// The scaled picture of the left monitor, pixel by pixel: the stripe of each sampled column.
void expect_stripes(const testing::ReceivedFrame& frame) {
  ASSERT_EQ(frame.header.pixel_format, "rgba8");
  for (std::uint32_t y = 0; y < frame.header.height; y += 7)
    for (std::uint32_t x = 0; x < frame.header.width; ++x) {
      const std::uint32_t source_x = x * MONITOR_WIDTH / frame.header.width;
      ASSERT_EQ(pixel_at(frame, x, y), STRIPES[source_x / 160]) << "at " << x << "," << y;
    }
}

// The right monitor's gradient, sampled as the scaling samples it, within JPEG error.
void expect_gradient(const testing::ReceivedFrame& frame) {
  ASSERT_EQ(frame.header.pixel_format, "jpeg");
  double total_error = 0;
  for (std::uint32_t y = 0; y < frame.header.height; ++y)
    for (std::uint32_t x = 0; x < frame.header.width; ++x) {
      const Rgb want = gradient(x * MONITOR_WIDTH / frame.header.width, y * MONITOR_HEIGHT / frame.header.height);
      const Rgb got = pixel_at(frame, x, y);
      for (int c = 0; c < 3; ++c) {
        const int error = std::abs(int{got[c]} - int{want[c]});
        ASSERT_LE(error, 12) << "channel " << c << " at " << x << "," << y;
        total_error += error;
      }
    }
  EXPECT_LT(total_error / (3.0 * frame.header.width * frame.header.height), 2.0);
}

TEST_F(CaptureFrameScreenTest, ListsThePrimaryMonitorFirst) {
  const std::vector<Monitor> monitors = list_monitors();
  ASSERT_EQ(monitors.size(), 2u);
  EXPECT_TRUE(monitors[0].primary.get());
  EXPECT_EQ(monitors[0].x.get(), 640);
  EXPECT_EQ(monitors[1].x.get(), 0);
  EXPECT_EQ(monitors[1].width.get(), MONITOR_WIDTH);
  EXPECT_EQ(monitors[1].height.get(), MONITOR_HEIGHT);
}

TEST_F(CaptureFrameScreenTest, EachMonitorComesBackAsDrawn) {
  testing::FrameKeys keys = testing::frame_keys();
  for (const std::uint16_t wanted : {0, 1}) {
    SCOPED_TRACE("monitor " + std::to_string(wanted));
    std::uint16_t selected = wanted;
    const auto message = FrameSource().capture_frame_message(keys.agent, wanted, false, selected, WEBRTC_FRAME_PROFILE);
    EXPECT_EQ(selected, wanted);
    const testing::ReceivedFrame frame = testing::receive_frame(message, keys.controller);
    EXPECT_EQ(frame.header.monitor_index, wanted);
    EXPECT_EQ(frame.header.monitor_count, 2);
    EXPECT_EQ(std::tie(frame.header.width, frame.header.height), std::tuple(432u, 540u));
    if (wanted == 0) {
      expect_gradient(frame);
    } else {
      expect_stripes(frame);
    }
  }
}

TEST_F(CaptureFrameScreenTest, ASelectionOutOfRangeFallsBackToThePrimary) {
  testing::FrameKeys keys = testing::frame_keys();
  std::uint16_t selected = 5;
  const auto message = FrameSource().capture_frame_message(keys.agent, 9, false, selected, RELAY_FRAME_PROFILE);
  EXPECT_EQ(selected, 0) << "kept for later frames";
  const testing::ReceivedFrame frame = testing::receive_frame(message, keys.controller);
  EXPECT_EQ(frame.header.monitor_index, 0);
  EXPECT_EQ(std::tie(frame.header.width, frame.header.height), std::tuple(216u, 270u));
  expect_gradient(frame);
}

}  // namespace
}  // namespace lumanor::agent

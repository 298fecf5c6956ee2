// A session's frames from a real screen while it changes, with and without the server's record
// of what was drawn: a frame never shows a monitor as it was before a change, and an unchanged
// monitor comes again as the same picture under the next sequence. Each case has a private
// Xvfb display split into two monitors of flat colours (zstd, so pixels come back exactly),
// whose pixels are kept in a file: a pixel changed there is not drawn, so only a capture sees it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <tuple>

#include "frame_peer.h"
#include "frames/frame_source.h"
#include "screen_painter.h"
#include "lumanor/test_support/xvfb_display.h"

namespace lumanor::agent {
namespace {

using platform::testing::Rgb;

Rgb pixel_at(const testing::ReceivedFrame& frame, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (std::size_t{y} * frame.header.width + x) * 4;
  return {frame.rgba[at], frame.rgba[at + 1], frame.rgba[at + 2]};
}

// The frame with its sequence set aside, for comparing pictures.
auto picture_of(const testing::ReceivedFrame& frame) {
  protocol::FrameHeader header = frame.header;
  header.sequence = 0;
  return std::tuple(header, frame.rgba);
}

class FrameSourceScreen : public ::testing::TestWithParam<bool> {
 protected:
  // The left monitor 320 × 400 at (0, 0), the right one, primary, 320 × 400 at (320, 0).
  FrameSourceScreen()
      : display_("640x400x24", GetParam() ? std::vector<std::string>{} : std::vector<std::string>{"DAMAGE"},
                 framebuffer_dir_.path) {
    ::setenv("DISPLAY", display_.name().c_str(), 1);
    platform::testing::xrandr({"--setmonitor", "left", "320/85x400/105+0+0", "none"});
    platform::testing::xrandr({"--setmonitor", "*right", "320/85x400/105+320+0", "screen"});
    painter_.emplace();
    left_ = painter_->fill(0, 0, 320, 400, {200, 30, 40});
    right_ = painter_->fill(320, 0, 320, 400, {20, 180, 60});
  }

  // Changes the pixel at (x, y) of the screen without drawing it: no record of it, no event.
  void change_unseen(std::uint32_t x, std::uint32_t y, Rgb colour) {
    const std::filesystem::path file = framebuffer_dir_.path / "Xvfb_screen0";
    // 32 bits a pixel, B G R and a spare byte, the rows one after another at the file's end.
    const auto at =
        std::filesystem::file_size(file) - std::uintmax_t{640} * 400 * 4 + (std::uintmax_t{y} * 640 + x) * 4;
    std::fstream pixels(file, std::ios::in | std::ios::out | std::ios::binary);
    pixels.seekp(static_cast<std::streamoff>(at));
    const char bgrx[] = {char(colour[2]), char(colour[1]), char(colour[0]), 0};
    pixels.write(bgrx, sizeof bgrx);
    ASSERT_TRUE(pixels.flush());
  }

  testing::ReceivedFrame next(const FrameProfile& profile = WEBRTC_FRAME_PROFILE) {
    const auto message = source_.capture_frame_message(keys_.agent, ++seq_, false, selected_, profile);
    return testing::receive_frame(message, keys_.controller);
  }

  struct TemporaryDir {
    TemporaryDir() {
      char pattern[] = "/tmp/lumanor-screen-XXXXXX";
      path = ::mkdtemp(pattern);
    }
    ~TemporaryDir() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
  } framebuffer_dir_;  // outlives the display
  test_support::XvfbDisplay display_;
  std::optional<platform::testing::ScreenPainter> painter_;  // once DISPLAY names the display
  Rgb left_{}, right_{};
  testing::FrameKeys keys_ = testing::frame_keys();
  FrameSource source_;
  std::uint16_t selected_ = 0;
  std::uint64_t seq_ = 0;
};

TEST_P(FrameSourceScreen, FramesFollowEveryChangeAndRepeatAnUnchangedMonitor) {
  const auto first = next();
  ASSERT_EQ(std::tie(first.header.width, first.header.height), std::tuple(320u, 400u));
  EXPECT_EQ(first.header.monitor_index, 0);
  EXPECT_EQ(pixel_at(first, 10, 10), right_);

  const Rgb unseen{1, 2, 3};
  change_unseen(330, 5, unseen);
  const auto unchanged = next();
  EXPECT_EQ(unchanged.header.sequence, first.header.sequence + 1);
  if (GetParam())
    EXPECT_EQ(picture_of(unchanged), picture_of(first)) << "sent again, not captured";
  else
    EXPECT_EQ(pixel_at(unchanged, 10, 5), unseen) << "captured every time";
  painter_->fill(0, 0, 50, 50, {255, 255, 255});
  EXPECT_EQ(picture_of(next()), picture_of(unchanged)) << "a change on the other monitor";

  // On the monitor, also along its very edges.
  const struct {
    const char* name;
    int x, y;
    Rgb colour;
  } changes[] = {{"inside", 400, 200, {0, 0, 255}},
                 {"its first column", 320, 0, {255, 255, 0}},
                 {"its bottom-right pixel", 639, 399, {0, 255, 255}}};
  for (const auto& c : changes) {
    const Rgb shown = painter_->fill(c.x, c.y, 1, 1, c.colour);
    const auto changed = next();
    EXPECT_EQ(pixel_at(changed, c.x - 320, c.y), shown) << c.name;
    EXPECT_EQ(pixel_at(changed, 10, 5), unseen) << c.name << ": the whole monitor captured anew";
  }

  selected_ = 1;
  const auto left = next();
  EXPECT_EQ(left.header.monitor_index, 1);
  EXPECT_EQ(pixel_at(left, 0, 0), (Rgb{255, 255, 255}));
  EXPECT_EQ(pixel_at(left, 100, 100), left_);
  const auto relay = next(RELAY_FRAME_PROFILE);
  EXPECT_EQ(std::tie(relay.header.width, relay.header.height), std::tuple(216u, 270u))
      << "the relay's profile fits the monitor anew";
  EXPECT_EQ(next().header.height, 400u) << "and WebRTC's again";

  // The monitors redrawn without a pixel drawn: the left one is narrower now.
  platform::testing::xrandr({"--delmonitor", "left"});
  platform::testing::xrandr({"--setmonitor", "left", "200/53x400/105+0+0", "none"});
  EXPECT_EQ(next().header.width, 200u);
}

INSTANTIATE_TEST_SUITE_P(Servers, FrameSourceScreen, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WithDamage" : "WithoutDamage"; });

}  // namespace
}  // namespace lumanor::agent

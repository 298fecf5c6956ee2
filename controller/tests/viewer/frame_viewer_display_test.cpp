// The viewer as the operator meets it on a private X display: the window that the first frame
// makes, the pixels it shows, and what closing it or holding Escape gives back to the session.

#include <gtest/gtest.h>

#include "lumanor/protocol/error.h"
#include "lumanor/test_support/display_test.h"
#include "viewer/frame_viewer.h"

namespace lumanor::controller {
namespace {

using test_support::WindowSize;

// Kept as a std::string because the probe looks windows up by title string.
const std::string TITLE(VIEWER_TITLE);

// Only size, one monitor and the rgba8 format are set; every other header field keeps its default.
protocol::FrameHeader header(std::uint32_t width, std::uint32_t height) {
  protocol::FrameHeader h;
  h.width = width;
  h.height = height;
  h.monitor_count = 1;
  h.pixel_format = "rgba8";
  return h;
}

// Every pixel gets alpha 0x40. The window is expected to show the colour alone, so a leaking alpha
// would change the probed value.
std::vector<std::uint8_t> solid(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g,
                                std::uint8_t b) {
  std::vector<std::uint8_t> rgba;
  for (std::uint32_t i = 0; i < width * height; ++i) rgba.insert(rgba.end(), {r, g, b, 0x40});
  return rgba;
}

// DisplayTest supplies probe_ on a private display. slot_ carries the viewer's window between
// calls, so the first frame shown into it creates the window and later frames reuse it.
class FrameViewer : public test_support::DisplayTest {
 protected:
  ViewerSlot slot_;
};

TEST_F(FrameViewer, FirstFrameMakesTheWindowLaterFramesReuseIt) {
  // Left half one colour, right half another; alpha varies and must not show.
  constexpr std::uint32_t W = 48, H = 20;
  std::vector<std::uint8_t> rgba;
  for (std::uint32_t y = 0; y < H; ++y) {
    for (std::uint32_t x = 0; x < W; ++x) {
      if (x < W / 2)
        rgba.insert(rgba.end(), {0x12, 0x34, 0x56, static_cast<std::uint8_t>(x)});
      else
        rgba.insert(rgba.end(), {0xC8, 0x64, 0x0A, 0xFF});
    }
  }
  // show_decoded_frame returns true while the operator still watches. After the first frame, the
  // slot holds a window.
  EXPECT_TRUE(show_decoded_frame(header(W, H), rgba, slot_));
  ASSERT_TRUE(slot_.window.has_value());
  const auto window = probe_.wait_for_window(TITLE);
  EXPECT_EQ(probe_.title(window), "lumanor - remote screen (Esc to stop)");
  EXPECT_EQ(probe_.size(window), (WindowSize{W, H}));
  // The two strips are columns 0..23 and 24..47, each checked over the full 20 rows.
  EXPECT_TRUE(probe_.wait_for_colour(window, 0, 0, W / 2, H, 0x123456));
  EXPECT_TRUE(probe_.wait_for_colour(window, W / 2, 0, W / 2, H, 0xC8640A));

  // A frame of another size goes to the same window, which keeps its first size.
  EXPECT_TRUE(show_decoded_frame(header(8, 8), solid(8, 8, 0x00, 0xFF, 0x00), slot_));
  // The 8x8 green picture is expected across the whole 48x20 area, not only its top-left corner.
  EXPECT_TRUE(probe_.wait_for_colour(window, 0, 0, W, H, 0x00FF00));
  EXPECT_EQ(probe_.size(window), (WindowSize{W, H}));
  EXPECT_EQ(probe_.wait_for_window(TITLE), window);
}

// Sizes: 16x8 needs 512 bytes and gets 511; 8x17 needs 544 and gets 512; width 0 needs 0 and gets
// 512; 0xFFFFFFFF squared times 4 exceeds 64 bits and is given no bytes. Each must throw and draw
// nothing.
TEST_F(FrameViewer, AFrameOfTheWrongLengthFailsAndLeavesTheWindowAlone) {
  ASSERT_TRUE(show_decoded_frame(header(16, 8), solid(16, 8, 0x00, 0x00, 0xFF), slot_));
  const auto window = probe_.wait_for_window(TITLE);
  ASSERT_TRUE(probe_.wait_for_colour(window, 0, 0, 16, 8, 0x0000FF));

  auto short_by_one = solid(16, 8, 0xFF, 0, 0);
  short_by_one.pop_back();
  const std::vector<std::uint8_t> nothing;
  const struct {
    const char* name;
    protocol::FrameHeader header;
    const std::vector<std::uint8_t>& rgba;
  } cases[] = {
      {"one byte short", header(16, 8), short_by_one},
      {"another frame's size", header(8, 16 + 1), solid(16, 8, 0xFF, 0, 0)},
      {"pixels of a frame with no width", header(0, 8), solid(16, 8, 0xFF, 0, 0)},
      {"a header whose size would overflow", header(0xFFFFFFFF, 0xFFFFFFFF), nothing},
  };
  for (const auto& c : cases) {
    // Any return, true or false, counts as a failure here; only an Error with the exact message
    // passes.
    try {
      show_decoded_frame(c.header, c.rgba, slot_);
      ADD_FAILURE() << c.name << ": shown";
    } catch (const Error& error) {
      EXPECT_EQ(error.message(), "invalid RGBA frame length") << c.name;
    }
  }
  // After all four rejections the window still holds the blue 16x8 picture at its first size.
  EXPECT_EQ(probe_.pixels(window, 0, 0, 16, 8), std::vector<std::uint32_t>(16 * 8, 0x0000FF));
  EXPECT_EQ(probe_.size(window), (WindowSize{16, 8}));
}

// Each round uses a fresh slot and so a window of its own. The close request or the held key must
// make a later show_decoded_frame return false.
TEST_F(FrameViewer, ClosingTheWindowOrHoldingEscapeAsksToStop) {
  const auto frame = solid(16, 16, 0x80, 0x80, 0x80);
  for (const bool by_escape : {false, true}) {
    ViewerSlot slot;
    ASSERT_TRUE(show_decoded_frame(header(16, 16), frame, slot));
    const auto window = probe_.wait_for_window(TITLE);
    if (by_escape)
      probe_.key(window, "Escape", true);
    else
      probe_.request_close(window);
    bool watching = true;
    // The viewer may notice the close or key only while handling a frame, so up to 200 frames are
    // shown, stopping at the first false.
    for (int frames = 0; frames < 200 && watching; ++frames) watching = show_decoded_frame(header(16, 16), frame, slot);
    EXPECT_FALSE(watching) << (by_escape ? "Escape" : "close");
    // Escape is released so the next round does not start with the key still held.
    if (by_escape) probe_.key(window, "Escape", false);
  }
}

}  // namespace
}  // namespace lumanor::controller

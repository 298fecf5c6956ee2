// Captures under private X displays of several depths, with and without shared memory: the
// monitors that xrandr defines, and their pixels exactly as they were drawn.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "lumanor/platform/screen_capture.h"
#include "screen_painter.h"
#include "lumanor/test_support/xvfb_display.h"

namespace lumanor::platform {
namespace {

using testing::Rgb;

struct ScreenCase {
  std::string name;
  std::string screen;
  std::vector<std::string> disabled;
  bool shared_memory;
};

class ScreenCaptureTest : public ::testing::TestWithParam<ScreenCase> {};

Rgb pixel_at(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (std::size_t{y} * image.width + x) * 4;
  EXPECT_EQ(image.pixels[at + 3], 255) << "at " << x << "," << y;
  return {image.pixels[at], image.pixels[at + 1], image.pixels[at + 2]};
}

// Two monitors side by side on a 320 × 200 screen, the right one primary; each gets four
// coloured quarters, so a swapped channel, a shifted row or the wrong monitor all show.
TEST_P(ScreenCaptureTest, CapturesEachMonitorAsDrawn) {
  const ScreenCase& c = GetParam();
  test_support::XvfbDisplay display(c.screen, c.disabled);
  ::setenv("DISPLAY", display.name().c_str(), 1);
  testing::xrandr({"--setmonitor", "left", "120/30x200/50+0+0", "none"});
  testing::xrandr({"--setmonitor", "*right", "200/50x200/50+120+0", "screen"});  // "*": primary

  testing::ScreenPainter painter;
  const std::vector<Rgb> wanted{{255, 0, 0},   {0, 255, 0},   {0, 0, 255},     {255, 255, 0},
                                {0, 255, 255}, {255, 0, 255}, {255, 255, 255}, {0, 0, 0}};
  std::vector<Rgb> shown;
  // Quarters of the left monitor (120 × 200), then of the right one (200 × 200).
  const struct {
    int x, y;
    unsigned w, h;
  } quarters[] = {{0, 0, 60, 100},    {60, 0, 60, 100},   {0, 100, 60, 100},    {60, 100, 60, 100},
                  {120, 0, 100, 100}, {220, 0, 100, 100}, {120, 100, 100, 100}, {220, 100, 100, 100}};
  for (std::size_t i = 0; i < wanted.size(); ++i)
    shown.push_back(painter.fill(quarters[i].x, quarters[i].y, quarters[i].w, quarters[i].h, wanted[i]));

  ScreenCapture screen;
  EXPECT_EQ(screen.uses_shared_memory(), c.shared_memory);
  const std::vector<Monitor> monitors = screen.monitors();
  ASSERT_EQ(monitors.size(), 2u);
  for (const Monitor& monitor : monitors) {
    const bool left = monitor.x.get() == 0;
    EXPECT_EQ(monitor.primary.get(), !left);
    EXPECT_EQ(monitor.y.get(), 0);
    EXPECT_EQ(monitor.width.get(), left ? 120u : 200u);
    EXPECT_EQ(monitor.height.get(), 200u);

    const RgbaImage image = screen.capture(monitor);
    ASSERT_EQ(image.width, monitor.width.get());
    ASSERT_EQ(image.height, 200u);
    ASSERT_EQ(image.pixels.size(), std::size_t{image.width} * image.height * 4);
    const std::size_t first = left ? 0 : 4;
    const std::uint32_t half = image.width / 2;
    EXPECT_EQ(pixel_at(image, 0, 0), shown[first]);
    EXPECT_EQ(pixel_at(image, half - 1, 99), shown[first]);
    EXPECT_EQ(pixel_at(image, half, 0), shown[first + 1]);
    EXPECT_EQ(pixel_at(image, image.width - 1, 99), shown[first + 1]);
    EXPECT_EQ(pixel_at(image, 0, 100), shown[first + 2]);
    EXPECT_EQ(pixel_at(image, image.width - 1, 199), shown[first + 3]);

    // Reading only some pixels gives exactly those pixels of the whole capture, across the
    // quarters' edges.
    const PixelGrid grid{{0, half - 1, half, half, image.width - 1}, {199, 0, 99, 100}};
    const RgbaImage picked = screen.capture(monitor, [&](std::uint32_t width, std::uint32_t height) {
      EXPECT_EQ(width, image.width);
      EXPECT_EQ(height, image.height);
      return grid;
    });
    ASSERT_EQ(picked.width, grid.columns.size());
    ASSERT_EQ(picked.height, grid.rows.size());
    for (std::uint32_t r = 0; r < picked.height; ++r)
      for (std::uint32_t c = 0; c < picked.width; ++c)
        EXPECT_EQ(pixel_at(picked, c, r), pixel_at(image, grid.columns[c], grid.rows[r])) << "at " << c << "," << r;
  }
  EXPECT_EQ(shown[0], (Rgb{255, 0, 0})) << "pure colours survive every depth tested";
}

// Readied before anything is drawn, the capture still shows the screen as it is when captured,
// not as it was when readied.
TEST_P(ScreenCaptureTest, ACaptureReadiedAheadShowsTheScreenAsItIsThen) {
  const ScreenCase& c = GetParam();
  test_support::XvfbDisplay display(c.screen, c.disabled);
  ::setenv("DISPLAY", display.name().c_str(), 1);
  testing::ScreenPainter painter;
  ScreenCapture screen;
  const Monitor monitor = screen.monitors().front();
  screen.prepare(monitor);
  const Rgb shown = painter.fill(0, 0, 320, 200, {255, 0, 0});
  const RgbaImage image = screen.capture(monitor);
  ASSERT_EQ(image.width, 320u);
  EXPECT_EQ(pixel_at(image, 0, 0), shown);
  EXPECT_EQ(pixel_at(image, 319, 199), shown);
}

INSTANTIATE_TEST_SUITE_P(Depths, ScreenCaptureTest,
                         ::testing::Values(ScreenCase{"TrueColour24", "320x200x24", {}, true},
                                           ScreenCase{"WithoutSharedMemory", "320x200x24", {"MIT-SHM"}, false},
                                           ScreenCase{"TrueColour16", "320x200x16", {}, true},
                                           ScreenCase{"ColourMapped8", "320x200x8", {}, true}),
                         [](const auto& info) { return info.param.name; });

TEST(ScreenCapture, RefusesAMonitorOutsideTheScreen) {
  test_support::XvfbDisplay display("320x200x24");
  ::setenv("DISPLAY", display.name().c_str(), 1);
  ScreenCapture screen;
  const Monitor beyond{.id = 1, .primary = true, .x = 300, .y = 0, .width = 100u, .height = 100u};
  EXPECT_THROW(screen.capture(beyond), Error);
  const Monitor unreadable{.id = 2, .primary = true, .x = 0, .y = 0, .width = Error("no width"), .height = 100u};
  try {
    screen.capture(unreadable);
    ADD_FAILURE() << "captured a monitor without a width";
  } catch (const Error& error) {
    EXPECT_EQ(error.message(), "no width");
  }
}

TEST(ScreenChanges, AreWhatWasDrawnSinceTheLookBefore) {
  test_support::XvfbDisplay display("320x200x24");
  ::setenv("DISPLAY", display.name().c_str(), 1);
  ScreenCapture screen;
  testing::ScreenPainter painter;
  EXPECT_FALSE(screen.take_changes().known) << "nothing is known of the time before the first look";
  const ScreenChanges quiet = screen.take_changes();
  EXPECT_TRUE(quiet.known);
  EXPECT_EQ(quiet.drawn, std::vector<ScreenRect>{});

  painter.fill(10, 20, 30, 40, {255, 0, 0});
  painter.fill(200, 150, 5, 5, {0, 255, 0});
  EXPECT_EQ(screen.take_changes().drawn, (std::vector<ScreenRect>{{10, 20, 30, 40}, {200, 150, 5, 5}}));
  EXPECT_EQ(screen.take_changes().drawn, std::vector<ScreenRect>{}) << "each change is told once";

  painter.show_window(100, 50, 60, 30, {0, 0, 255});
  EXPECT_EQ(screen.take_changes().drawn, (std::vector<ScreenRect>{{100, 50, 60, 30}})) << "a window's own drawing";

  // What is drawn between a look and the capture after it is in the next look.
  screen.take_changes();
  painter.fill(0, 0, 8, 8, {255, 255, 255});
  const RgbaImage captured = screen.capture(screen.monitors().front());
  EXPECT_EQ(captured.pixels[0], 255);
  EXPECT_EQ(screen.take_changes().drawn, (std::vector<ScreenRect>{{0, 0, 8, 8}}));
}

// Drawing that goes on while the changes are taken, as it does on a busy desktop, is each told
// by a look that follows it: one drawn while the record is being emptied and read is not lost
// with the notices that came before.
TEST(ScreenChanges, DrawingDuringTheLooksIsEachToldByALookAfterIt) {
  test_support::XvfbDisplay display("320x200x24");
  ::setenv("DISPLAY", display.name().c_str(), 1);
  ScreenCapture screen;
  (void)screen.take_changes();
  constexpr int SQUARES = 300;  // one pixel each, on the first row and a half
  std::atomic<bool> painted = false;
  std::thread painting([&] {
    testing::ScreenPainter painter;
    for (int i = 0; i < SQUARES; ++i) painter.fill(i % 200, i / 200, 1, 1, {255, 0, 0});
    painted = true;
  });
  std::set<std::pair<int, int>> told;
  const auto look = [&] {
    for (const ScreenRect& rect : screen.take_changes().drawn) {
      for (int y = rect.y; y < rect.y + static_cast<int>(rect.height); ++y) {
        for (int x = rect.x; x < rect.x + static_cast<int>(rect.width); ++x) told.emplace(x, y);
      }
    }
  };
  while (!painted) look();
  painting.join();
  look();
  for (int i = 0; i < SQUARES; ++i) EXPECT_TRUE(told.contains({i % 200, i / 200})) << i;
}

TEST(ScreenChanges, AreNeverKnownWithoutDamage) {
  test_support::XvfbDisplay display("320x200x24", {"DAMAGE"});
  ::setenv("DISPLAY", display.name().c_str(), 1);
  ScreenCapture screen;
  testing::ScreenPainter painter;
  for (int look = 0; look < 3; ++look) {
    EXPECT_FALSE(screen.take_changes().known) << look;
    painter.fill(10, 20, 30, 40, {255, 0, 0});
  }
  EXPECT_EQ(screen.capture(screen.monitors().front()).pixels[(20 * 320 + 10) * 4], 255) << "capture still works";
}

TEST(ScreenCapture, WithoutADisplayFailsToOpen) {
  ::setenv("DISPLAY", ":none", 1);
  try {
    ScreenCapture screen;
    ADD_FAILURE() << "opened a display that does not exist";
  } catch (const Error& error) {
    EXPECT_EQ(error.message(), "cannot open the X display");
  }
}

}  // namespace
}  // namespace lumanor::platform

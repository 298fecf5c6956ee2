// The framebuffer window on a private X display, looked at from outside through the X server:
// its title, size and pixels as the server has them, and closing and Escape as an operator
// would do them.

#include "lumanor/platform/framebuffer_window.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "lumanor/protocol/error.h"
#include "lumanor/test_support/display_test.h"
#include "lumanor/test_support/mapped_windows.h"
#include "lumanor/test_support/window_driver.h"

namespace lumanor::platform {
namespace {

using test_support::WindowSize;

const std::string TITLE = "viewer under test";

std::vector<std::uint32_t> filled(std::size_t count, std::uint32_t rgb) {
  return std::vector<std::uint32_t>(count, rgb);
}

using FramebufferWindowTest = test_support::DisplayTest;

TEST_F(FramebufferWindowTest, ShowsTheBufferAtTheSizeOfItsFirstFrame) {
  constexpr int W = 40, H = 30;
  FramebufferWindow window(TITLE, W, H);
  // Every pixel its own colour, in a buffer whose rows are longer than the window.
  constexpr int STRIDE = W + 3;
  std::vector<std::uint32_t> pixels(STRIDE * H, 0xFFFFFFFF);
  std::vector<std::uint32_t> shown;
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      pixels[y * STRIDE + x] = static_cast<std::uint32_t>(x * 6) << 16 | static_cast<std::uint32_t>(y * 8) << 8 | 0x5A;
      shown.push_back(pixels[y * STRIDE + x]);
    }
  }
  window.update(pixels, W, H, STRIDE);

  const auto x_window = probe_.wait_for_window(TITLE);
  EXPECT_EQ(probe_.size(x_window), (WindowSize{W, H}));
  const auto hints = probe_.size_hints(x_window);
  EXPECT_EQ(hints.minimum, (WindowSize{W, H})) << "not resizable";
  EXPECT_EQ(hints.maximum, (WindowSize{W, H})) << "not resizable";
  for (int attempt = 0; attempt < 100 && probe_.pixels(x_window, 0, 0, W, H) != shown; ++attempt) {
    window.update(pixels, W, H, STRIDE);
  }
  EXPECT_EQ(probe_.pixels(x_window, 0, 0, W, H), shown);

  // A frame of another size fills the same window, which keeps its first size.
  window.update(filled(10 * 5, 0x123456), 10, 5, 10);
  EXPECT_TRUE(probe_.wait_for_colour(x_window, 0, 0, W, H, 0x123456));
  EXPECT_EQ(probe_.size(x_window), (WindowSize{W, H}));
  EXPECT_TRUE(window.is_open());
  EXPECT_FALSE(window.escape_down());
}

TEST_F(FramebufferWindowTest, RefusesABufferSmallerThanItsSizeSays) {
  FramebufferWindow window(TITLE, 8, 4);
  window.update(filled(8 * 4, 0x00FF00), 8, 4, 8);
  const auto x_window = probe_.wait_for_window(TITLE);
  ASSERT_TRUE(probe_.wait_for_colour(x_window, 0, 0, 8, 4, 0x00FF00));

  struct Case {
    const char* name;
    std::size_t pixels, width, height, stride;
  };
  const Case cases[] = {
      {"one pixel short", 31, 8, 4, 8},
      {"last row needs only its width, not its stride", 3 * 10 + 7, 8, 4, 10},
      {"stride below the width", 32, 8, 4, 7},
      {"no width", 32, 0, 4, 8},
      {"no height", 32, 8, 0, 8},
      {"stride beyond the buffer", 32, 1, 1, 33},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(window.update(filled(c.pixels, 0xFF0000), c.width, c.height, c.stride), Error) << c.name;
  }
  // The smallest buffer that holds the frame is enough.
  window.update(filled(3 * 10 + 8, 0x0000FF), 8, 4, 10);
  EXPECT_TRUE(probe_.wait_for_colour(x_window, 0, 0, 8, 4, 0x0000FF));
}

TEST_F(FramebufferWindowTest, ReportsEscapeWhileHeldOrTappedBetweenUpdates) {
  FramebufferWindow window(TITLE, 16, 16);
  const auto frame = filled(16 * 16, 0);
  window.update(frame, 16, 16, 16);
  const auto x_window = probe_.wait_for_window(TITLE);

  probe_.key(x_window, "Escape", true);
  for (int attempt = 0; attempt < 200 && !window.escape_down(); ++attempt) window.update(frame, 16, 16, 16);
  EXPECT_TRUE(window.escape_down());
  probe_.key(x_window, "Escape", false);
  for (int attempt = 0; attempt < 200 && window.escape_down(); ++attempt) window.update(frame, 16, 16, 16);
  EXPECT_FALSE(window.escape_down());

  // Pressed and released before the next update: still seen.
  probe_.key(x_window, "Escape", true);
  probe_.key(x_window, "Escape", false);
  for (int attempt = 0; attempt < 200 && !window.escape_down(); ++attempt) window.update(frame, 16, 16, 16);
  EXPECT_TRUE(window.escape_down());
  EXPECT_TRUE(window.is_open());
}

// Seen at the next updates, and between frames when only the events are taken.
TEST_F(FramebufferWindowTest, ClosingTheWindowIsReportedAtTheNextLookAtItsEvents) {
  const auto frame = filled(16 * 16, 0);
  const struct {
    const char* name;
    void (*look)(FramebufferWindow&, const std::vector<std::uint32_t>&);
  } cases[] = {
      {"updates", [](FramebufferWindow& window, const auto& frame) { window.update(frame, 16, 16, 16); }},
      {"events taken without a frame", [](FramebufferWindow& window, const auto&) { window.take_events(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string title = TITLE + ", " + c.name;  // never the window of the case before
    FramebufferWindow window(title, 16, 16);
    window.update(frame, 16, 16, 16);
    probe_.request_close(probe_.wait_for_window(title));
    // Until a time limit, not a count of looks: taking the events alone is over long before the
    // server has passed the close on.
    EXPECT_TRUE(test_support::wait_until([&] {
      c.look(window, frame);
      return !window.is_open();
    }));
    c.look(window, frame);
    EXPECT_FALSE(window.is_open()) << "stays closed";
    EXPECT_FALSE(window.escape_down());
  }
}

// The operator, or a window manager, acts on the window that appeared: a window shown while the
// viewer still sets up its drawing, then replaced by another, would take a close sent to it
// away with it. Many windows in a row, each closed through the first window it showed.
TEST_F(FramebufferWindowTest, ACloseSentToTheFirstWindowShownIsSeenEveryTime) {
  const auto frame = filled(16 * 16, 0);
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    test_support::MappedWindows mapped(std::getenv("DISPLAY"));
    FramebufferWindow window(TITLE, 16, 16);
    window.update(frame, 16, 16, 16);
    const auto shown = mapped.so_far();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.size(), 1u) << "one window shown, never one that is replaced";

    probe_.request_close(shown.front());
    // The limit only ends a hang: a lost close is never seen at all.
    ASSERT_TRUE(test_support::wait_until(
        [&] {
          window.take_events();
          return !window.is_open();
        },
        std::chrono::seconds(10), std::chrono::milliseconds(5)));
  }
}

// Readied ahead of the first frame, the window is the operator's only once that frame comes: it
// is not seen before, and then it is the one window shown, with the frame's title, size and
// pixels, wholly on the screen, and a close sent to it is seen. The frame is most of the
// screen's size (1280 x 800), so that a window left where the small readied one sat would reach
// past the screen's edge.
TEST_F(FramebufferWindowTest, AWindowReadiedAheadShowsNothingUntilTheFirstFrameAndIsThenTheWindowShown) {
  constexpr int W = 1000, H = 700;
  test_support::MappedWindows mapped(std::getenv("DISPLAY"));
  FramebufferWindowWarmup warmup;
  EXPECT_TRUE(mapped.so_far().empty()) << "nothing shown while readied";

  FramebufferWindow window(warmup, TITLE, W, H);
  window.update(filled(W * H, 0x2050A0), W, H, W);
  const auto shown = mapped.so_far();
  ASSERT_EQ(shown.size(), 1u) << "one window shown, never one that is replaced";
  EXPECT_EQ(probe_.title(shown.front()), TITLE);
  EXPECT_EQ(probe_.size(shown.front()), (WindowSize{W, H}));
  EXPECT_TRUE(probe_.wholly_on_screen(shown.front()));
  const auto hints = probe_.size_hints(shown.front());
  EXPECT_EQ(hints.minimum, (WindowSize{W, H})) << "not resizable";
  EXPECT_EQ(hints.maximum, (WindowSize{W, H})) << "not resizable";
  EXPECT_TRUE(probe_.wait_for_colour(shown.front(), 0, 0, W, H, 0x2050A0));

  probe_.request_close(shown.front());
  EXPECT_TRUE(test_support::wait_until([&] {
    window.take_events();
    return !window.is_open();
  }));
}

// Made at once or from a warm-up that found no display, the window fails with the reason.
TEST(FramebufferWindowWithoutDisplay, FailsWithTheReason) {
  ::setenv("DISPLAY", ":4095", 1);
  const struct {
    const char* name;
    void (*make)();
  } cases[] = {
      {"made at once", [] { FramebufferWindow window(TITLE, 16, 16); }},
      {"made from a warm-up",
       [] {
         FramebufferWindowWarmup warmup;
         FramebufferWindow window(warmup, TITLE, 16, 16);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.make();
      ADD_FAILURE() << "a window without a display";
    } catch (const Error& error) {
      EXPECT_EQ(error.message(), "cannot start the display for the viewer window");
      ASSERT_EQ(error.causes().size(), 1u);
      EXPECT_FALSE(error.causes()[0].empty());
    }
  }
}

}  // namespace
}  // namespace lumanor::platform

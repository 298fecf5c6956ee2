// The desktop window on a private X display with software OpenGL, checked through the X
// server: its title and sizes, and screenshots of an image drawn from a texture as the
// texture is overwritten while nobody touches the window.

#include "lumanor/platform/gui_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <cstdlib>
#include <thread>

#include "lumanor/platform/gui_texture.h"
#include "lumanor/protocol/error.h"
#include "lumanor/test_support/display_test.h"
#include "lumanor/test_support/wait_until.h"

namespace lumanor::platform {
namespace {

using test_support::WindowSize;

const GuiWindowSettings SETTINGS{.title = "lumanor - Remote support",
                                 .application_id = "lumanor",
                                 .width = 1120,
                                 .height = 740,
                                 .minimum_width = 900,
                                 .minimum_height = 600};

// Where the image is drawn, and at twice its size, so sampling between pixels is exercised.
constexpr int IMAGE_X = 100, IMAGE_Y = 50, SCALE = 2;

std::vector<std::uint8_t> halves(std::uint32_t width, std::uint32_t height, std::uint32_t left, std::uint32_t right) {
  std::vector<std::uint8_t> rgba;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint32_t rgb = x < width / 2 ? left : right;
      rgba.insert(rgba.end(), {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                               static_cast<std::uint8_t>(rgb), 0xFF});
    }
  }
  return rgba;
}

std::vector<std::uint8_t> top_and_bottom(std::uint32_t width, std::uint32_t height, std::uint32_t top,
                                         std::uint32_t bottom) {
  std::vector<std::uint8_t> rgba;
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint32_t rgb = y < height / 2 ? top : bottom;
    for (std::uint32_t x = 0; x < width; ++x) {
      rgba.insert(rgba.end(), {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                               static_cast<std::uint8_t>(rgb), 0xFF});
    }
  }
  return rgba;
}

using GuiWindowTest = test_support::DisplayTest;

// The whole window one plain view with the texture at (IMAGE_X, IMAGE_Y), `size` points large.
void draw_image(const GuiTexture& texture, ImVec2 size) {
  ImGui::SetNextWindowPos({0, 0});
  ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
  ImGui::Begin("view", nullptr, ImGuiWindowFlags_NoDecoration);
  ImGui::SetCursorPos({IMAGE_X, IMAGE_Y});
  ImGui::Image(texture.id(), size);
  ImGui::End();
}

TEST_F(GuiWindowTest, ShowsTexturesAndRepaintsWithoutInput) {
  // What the test asks the window's thread to show next: 0 red | blue, 1 all green (same
  // size), 2 all yellow at another size.
  std::atomic<int> step = 0;
  std::atomic<bool> pixels_refused = false;
  std::string failure;
  std::thread host([&] {
    try {
      GuiWindow window(SETTINGS);
      GuiTexture texture(64, 32, halves(64, 32, 0xFF0000, 0x0000FF));
      int shown = 0;
      window.run([&] {
        if (shown == 0) {
          try {
            texture.update(2, 2, std::vector<std::uint8_t>(15));
          } catch (const Error&) {
            pixels_refused = true;
          }
        }
        if (shown < 1 && step == 1) texture.update(64, 32, halves(64, 32, 0x00FF00, 0x00FF00));
        if (shown < 2 && step == 2) texture.update(16, 8, halves(16, 8, 0xFFFF00, 0xFFFF00));
        shown = step;
        draw_image(texture, {64 * SCALE, 32 * SCALE});
      });
    } catch (const std::exception& error) {
      failure = error.what();
    }
  });

  const auto window = probe_.wait_for_window(SETTINGS.title);
  EXPECT_EQ(probe_.size(window), (WindowSize{1120, 740}));
  EXPECT_EQ(probe_.window_class(window), "lumanor");
  EXPECT_EQ(probe_.size_hints(window).minimum, (WindowSize{900, 600}));
  // Inside each half, away from where sampling blends the two.
  constexpr int HALF = 32 * SCALE, HEIGHT = 32 * SCALE, MARGIN = 4;
  EXPECT_TRUE(probe_.wait_for_colour(window, IMAGE_X + MARGIN, IMAGE_Y + MARGIN, HALF - 2 * MARGIN, HEIGHT - 2 * MARGIN,
                                     0xFF0000));
  EXPECT_TRUE(probe_.wait_for_colour(window, IMAGE_X + HALF + MARGIN, IMAGE_Y + MARGIN, HALF - 2 * MARGIN,
                                     HEIGHT - 2 * MARGIN, 0x0000FF));
  // Nothing outside the image.
  EXPECT_NE(probe_.pixels(window, IMAGE_X - 2, IMAGE_Y + MARGIN, 1, 1)[0], 0xFF0000u);

  // The window takes news with nobody touching it.
  step = 1;
  EXPECT_TRUE(probe_.wait_for_colour(window, IMAGE_X, IMAGE_Y, 2 * HALF, HEIGHT, 0x00FF00));
  step = 2;
  EXPECT_TRUE(probe_.wait_for_colour(window, IMAGE_X, IMAGE_Y, 2 * HALF, HEIGHT, 0xFFFF00));

  probe_.request_close(window);
  host.join();
  EXPECT_EQ(failure, "");
  EXPECT_TRUE(pixels_refused) << "pixels that do not match the size";
  EXPECT_FALSE(probe_.has_window(SETTINGS.title));
}

TEST_F(GuiWindowTest, ImagesLongerThanAnyTextureAreShownShrunk) {
  // 2^23 pixels a side, 32 MiB of pixels: far beyond the largest texture of any surface. First
  // wide (left red, right blue), then tall (top green, bottom yellow), in one texture.
  constexpr std::uint32_t LONG_SIDE = 8'388'608;
  constexpr int SHOWN_WIDTH = 128, SHOWN_HEIGHT = 64, MARGIN = 4;
  std::atomic<int> step = 0;
  std::string failure;
  // Joined however the test leaves: the window may be gone before it is found.
  std::jthread host([&] {
    try {
      GuiWindow window(SETTINGS);
      GuiTexture texture(LONG_SIDE, 1, halves(LONG_SIDE, 1, 0xFF0000, 0x0000FF));
      bool tall = false;
      window.run([&] {
        if (!tall && step == 1) {
          texture.update(1, LONG_SIDE, top_and_bottom(1, LONG_SIDE, 0x00FF00, 0xFFFF00));
          tall = true;
        }
        draw_image(texture, {SHOWN_WIDTH, SHOWN_HEIGHT});
      });
    } catch (const std::exception& error) {
      failure = error.what();
    }
  });

  const auto window = probe_.wait_for_window(SETTINGS.title);
  const auto shows = [&](int x, int y, std::uint32_t rgb) {
    return probe_.wait_for_colour(window, IMAGE_X + x + MARGIN, IMAGE_Y + y + MARGIN, SHOWN_WIDTH / 2 - 2 * MARGIN,
                                  SHOWN_HEIGHT / 2 - 2 * MARGIN, rgb);
  };
  EXPECT_TRUE(shows(0, 0, 0xFF0000));
  EXPECT_TRUE(shows(SHOWN_WIDTH / 2, SHOWN_HEIGHT / 2, 0x0000FF));
  step = 1;
  EXPECT_TRUE(shows(SHOWN_WIDTH / 2, 0, 0x00FF00));
  EXPECT_TRUE(shows(0, SHOWN_HEIGHT / 2, 0xFFFF00));

  if (probe_.has_window(SETTINGS.title)) probe_.request_close(window);
  host.join();
  EXPECT_EQ(failure, "");
}

// News for the window comes from another thread while it waits for input: with a repaint wait
// far longer than the test, only the wake draws the frames after the window has settled.
TEST_F(GuiWindowTest, AWakeFromAnotherThreadDrawsTheNextFrame) {
  GuiWindowSettings settings = SETTINGS;
  settings.repaint_wait = std::chrono::hours(1);
  std::atomic<int> frames = 0;
  std::mutex lock;
  std::function<void()> wake;
  std::string failure;
  std::thread host([&] {
    try {
      GuiWindow window(settings);
      {
        const std::lock_guard held(lock);
        wake = window.waker();
      }
      window.run([&] { ++frames; });
    } catch (const std::exception& error) {
      failure = error.what();
    }
  });

  const auto window = probe_.wait_for_window(settings.title);
  ASSERT_TRUE(test_support::wait_until([&] {
    const std::lock_guard held(lock);
    return wake != nullptr && frames > 0;
  }));
  for (int round = 0; round < 3; ++round) {
    const int before = frames;
    {
      const std::lock_guard held(lock);
      wake();
    }
    EXPECT_TRUE(test_support::wait_until([&] { return frames > before; })) << "round " << round;
  }

  probe_.request_close(window);
  host.join();
  EXPECT_EQ(failure, "");
}

// Drawing the whole window in software is what an idle window would spend its time on: a frame
// that shows what is there already is not drawn, one with new pixels or an uncovered window is.
TEST_F(GuiWindowTest, AFrameThatWouldShowTheSameIsNotDrawnAgain) {
  GuiWindowSettings settings = SETTINGS;
  settings.repaint_wait = std::chrono::milliseconds(20);
  std::atomic<int> frames = 0;
  std::atomic<bool> turn_green = false;
  std::string failure;
  std::thread host([&] {
    try {
      GuiWindow window(settings);
      GuiTexture texture(8, 8, halves(8, 8, 0xFF0000, 0xFF0000));
      bool green = false;
      window.run([&] {
        if (turn_green && !green) texture.update(8, 8, halves(8, 8, 0x00FF00, 0x00FF00));
        green = turn_green;
        draw_image(texture, {64, 64});
        ++frames;
      });
    } catch (const std::exception& error) {
      failure = error.what();
    }
  });

  const auto window = probe_.wait_for_window(settings.title);
  constexpr int INSIDE = 8, SIDE = 48;  // away from the image's blended edges
  const auto paint_over = [&] { probe_.paint(window, IMAGE_X + INSIDE, IMAGE_Y + INSIDE, SIDE, SIDE, 0xFF00FF); };
  const auto shows = [&](std::uint32_t rgb, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return probe_.wait_for_colour(window, IMAGE_X + INSIDE, IMAGE_Y + INSIDE, SIDE, SIDE, rgb, limit);
  };
  const auto frames_go_by = [&] {
    const int until = frames + 10;
    return test_support::wait_until([&] { return frames >= until; });
  };
  ASSERT_TRUE(shows(0xFF0000));
  ASSERT_TRUE(frames_go_by());  // past the window's first showing

  paint_over();
  ASSERT_TRUE(frames_go_by());
  const auto seen = probe_.pixels(window, IMAGE_X + INSIDE, IMAGE_Y + INSIDE, SIDE, SIDE);
  EXPECT_EQ(seen, std::vector<std::uint32_t>(SIDE * SIDE, 0xFF00FF)) << "a frame that showed the same was drawn";

  turn_green = true;
  EXPECT_TRUE(shows(0x00FF00)) << "new pixels in the texture";

  paint_over();
  ASSERT_TRUE(frames_go_by());
  probe_.cover_and_uncover(window);
  EXPECT_TRUE(shows(0x00FF00)) << "the window uncovered";

  probe_.request_close(window);
  host.join();
  EXPECT_EQ(failure, "");
}

TEST(GuiWindowWithoutDisplay, FailsWithTheReason) {
  ::setenv("DISPLAY", ":4095", 1);
  try {
    GuiWindow window(SETTINGS);
    FAIL() << "a window without a display";
  } catch (const Error& error) {
    EXPECT_FALSE(error.message().empty());
  }
}

}  // namespace
}  // namespace lumanor::platform

namespace lumanor::platform {
namespace {

// One line per event, so that a run of them reads as the operator's actions.
std::string describe(const GuiInputEvent& input) {
  const auto mods = [](const GuiModifiers& m) {
    return std::string(m.ctrl ? " ctrl" : "") + (m.command ? " command" : "") + (m.shift ? " shift" : "") +
           (m.alt ? " alt" : "");
  };
  struct Describe {
    decltype(mods)& m;
    std::string operator()(const GuiInputEvent::Text& e) { return "text " + e.utf8; }
    std::string operator()(const GuiInputEvent::Key& e) {
      return std::string(e.key == GuiKey::escape  ? "escape"
                         : e.key == GuiKey::other ? "other"
                                                  : "named") +
             (e.pressed ? " down" : " up") + m(e.modifiers);
    }
    std::string operator()(const GuiInputEvent::PointerMoved& e) {
      return "move " + std::to_string(static_cast<int>(e.x)) + "," + std::to_string(static_cast<int>(e.y));
    }
    std::string operator()(const GuiInputEvent::Button& e) {
      return "button " + std::to_string(static_cast<int>(e.button)) + (e.pressed ? " down " : " up ") +
             std::to_string(static_cast<int>(e.x)) + "," + std::to_string(static_cast<int>(e.y)) + m(e.modifiers);
    }
    std::string operator()(const GuiInputEvent::Wheel& e) {
      return "wheel " + std::to_string(static_cast<int>(e.dx)) + "," + std::to_string(static_cast<int>(e.dy)) +
             m(e.modifiers);
    }
  };
  return std::visit(Describe{mods}, input.event);
}

TEST_F(GuiWindowTest, RecordsEachFramesInputInOrderWithItsOwnModifiers) {
  std::mutex lock;
  std::vector<std::string> seen;
  std::string failure;
  std::thread host([&] {
    try {
      GuiWindow window(SETTINGS);
      window.run([&] {
        const std::lock_guard guard(lock);
        for (const auto& input : window.frame_input()) seen.push_back(describe(input));
      });
    } catch (const std::exception& error) {
      failure = error.what();
    }
  });
  const auto window = probe_.wait_for_window(SETTINGS.title);
  probe_.move_pointer(window, 10, 20);
  probe_.key(window, "Control_L", true);
  probe_.button(1, true);
  probe_.button(1, false);
  probe_.key(window, "Control_L", false);
  probe_.button(4, true);
  probe_.button(4, false);
  probe_.key(window, "a", true);
  probe_.key(window, "a", false);
  probe_.key(window, "Escape", true);
  probe_.key(window, "Escape", false);

  // The window may see more (a focus change's own moves, the Control key itself); these come
  // in this order, each with the modifiers held at its moment.
  const std::vector<std::string> expected = {"move 10,20",
                                             "button 0 down 10,20 ctrl command",
                                             "button 0 up 10,20 ctrl command",
                                             "wheel 0,1",
                                             "other down",
                                             "text a",
                                             "other up",
                                             "escape down",
                                             "escape up"};
  const auto contains_in_order = [&] {
    const std::lock_guard guard(lock);
    auto next = seen.begin();
    for (const auto& wanted : expected) {
      next = std::find(next, seen.end(), wanted);
      if (next == seen.end()) return false;
      ++next;
    }
    return true;
  };
  const bool all_seen =
      test_support::wait_until(contains_in_order, test_support::HANG_LIMIT, std::chrono::milliseconds(20));
  probe_.request_close(window);
  host.join();
  EXPECT_EQ(failure, "");
  EXPECT_TRUE(all_seen) << ::testing::PrintToString(seen);
}

}  // namespace
}  // namespace lumanor::platform

// The native Yes/No box on a private X server, looked at and answered as a person would.
#include "lumanor/platform/yes_no_box.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <future>

#include "lumanor/test_support/display_test.h"
#include "lumanor/test_support/wait_until.h"

namespace lumanor::platform {
namespace {

// The warning icon's orange, which nothing else in the box has.
bool orange(std::uint32_t pixel) {  // 0x00RRGGBB
  const auto r = pixel >> 16 & 0xFF, g = pixel >> 8 & 0xFF, b = pixel & 0xFF;
  return r > 0xD0 && g > 0x60 && g < 0xC0 && b < 0x50;
}

// Far fewer than a 48-pixel warning icon has.
constexpr std::ptrdiff_t ICON_PIXELS = 100;

class YesNoBoxOnX : public test_support::DisplayTest {};

// The consent questions' box shows its warning icon, and GTK has nothing to complain about
// while it is up.
TEST_F(YesNoBoxOnX, AWarningShowsItsIcon) {
  // The box runs here, on the toolkit's thread; the person looks at it and answers from another.
  auto person = std::async(std::launch::async, [] {
    test_support::X11Probe eyes(std::getenv("DISPLAY"));
    const auto window = eyes.wait_for_window("A question");
    // Drawn a moment after it is mapped: looked at until the icon shows, or a hang's limit.
    std::ptrdiff_t coloured = 0;
    test_support::wait_until(
        [&] {
          const auto size = eyes.size(window);
          const auto pixels = eyes.pixels(window, 0, 0, size.width, size.height);
          coloured = std::count_if(pixels.begin(), pixels.end(), orange);
          return coloured > ICON_PIXELS;
        },
        test_support::HANG_LIMIT, std::chrono::milliseconds(50));
    eyes.key(window, "Escape", true);
    eyes.key(window, "Escape", false);
    return coloured;
  });
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(ask_yes_no({"A question", "Is this shown with its icon?", YesNoIcon::warning}));
  const std::string standard_error = ::testing::internal::GetCapturedStderr();
  EXPECT_GT(person.get(), ICON_PIXELS) << "no warning icon";
  EXPECT_EQ(standard_error.find("CRITICAL"), std::string::npos) << standard_error;
}

}  // namespace
}  // namespace lumanor::platform

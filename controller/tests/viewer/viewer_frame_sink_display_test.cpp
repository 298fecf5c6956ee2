// The command line's viewer as the session hands it frames, on a private X display: a frame
// that carries again the picture on show draws nothing, a changed picture is drawn, and a window
// uncovered between frames shows its picture again.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "../sealed_pictures.h"
#include "lumanor/test_support/display_test.h"
#include "session/viewer_frame_sink.h"

namespace lumanor::controller {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t W = 32, H = 16;
constexpr std::uint32_t BLUE = 0x2050A0, GREEN = 0x30A040, PAINTED = 0xFF00FF;

class ViewerFrameSinkTest : public test_support::DisplayTest {
 protected:
  bool present(const testing::Picture& picture) { return sink_.present(sealer_.opening_key(), sealer_.seal(picture)); }
  bool shows(test_support::X11Window window, std::uint32_t rgb) {
    return probe_.pixels(window, 0, 0, W, H) == std::vector<std::uint32_t>(W * H, rgb);
  }

  testing::PictureSealer sealer_;
  ViewerFrameSink sink_;
};

TEST_F(ViewerFrameSinkTest, ARepeatedPictureIsNotDrawnAgainAndAChangedOneIs) {
  ASSERT_TRUE(present(testing::solid_picture(W, H, BLUE)));
  const auto window = probe_.wait_for_window(std::string(VIEWER_TITLE));
  ASSERT_TRUE(probe_.wait_for_colour(window, 0, 0, W, H, BLUE));

  // Drawn over from outside: a viewer that draws the repeated picture puts the blue back.
  probe_.paint(window, 0, 0, W, H, PAINTED);
  for (int repeat = 0; repeat < 3; ++repeat) EXPECT_TRUE(present(testing::solid_picture(W, H, BLUE)));
  EXPECT_FALSE(probe_.wait_for_colour(window, 0, 0, W, H, BLUE, 1s)) << "the repeated picture was drawn again";
  EXPECT_TRUE(shows(window, PAINTED));

  EXPECT_TRUE(present(testing::solid_picture(W, H, GREEN)));
  EXPECT_TRUE(probe_.wait_for_colour(window, 0, 0, W, H, GREEN));
}

TEST_F(ViewerFrameSinkTest, AWindowUncoveredWhileThePictureStandsStillShowsItAgain) {
  ASSERT_TRUE(present(testing::solid_picture(W, H, GREEN)));
  const auto window = probe_.wait_for_window(std::string(VIEWER_TITLE));
  ASSERT_TRUE(probe_.wait_for_colour(window, 0, 0, W, H, GREEN));

  probe_.paint(window, 0, 0, W, H, PAINTED);
  probe_.cover_and_uncover(window);
  // The session looks at the window on every pass, frame or not.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!shows(window, GREEN) && std::chrono::steady_clock::now() < deadline) {
    EXPECT_TRUE(sink_.watching());
    EXPECT_TRUE(present(testing::solid_picture(W, H, GREEN)));
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(shows(window, GREEN));
}

}  // namespace
}  // namespace lumanor::controller

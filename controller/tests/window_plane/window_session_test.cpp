// Whole sessions from the operator's window against the real agent. The agent listens on a
// display split into two monitors, each showing a picture of its own; the operator's window
// runs on a display of its own and is driven with the pointer and the keyboard; the agent's user
// answers its dialogs from the keyboard. Both programs run inside one network namespace (their
// ICE candidates are every interface they see), with the plane bridged in and coturn beside
// them. What the window shows is read from its pixels where it reports its widgets; what
// reached the agent, from its output,
// its display's pointer and clients there that take the typed text or every pointer event.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "agent_screen.h"
#include "input_recorder.h"
#include "child_process.h"
#include "lumanor/test_support/local_plane.h"
#include "lumanor/test_support/suite_shared.h"
#include "lumanor/test_support/text_receiver.h"
#include "lumanor/test_support/window_driver.h"
#include "lumanor/test_support/x11_probe.h"
#include "lumanor/test_support/xvfb_display.h"
#include "paired_programs.h"
#include "plane_log.h"
#include "relay_only_network.h"
#include "screen_painter.h"
#include "window_layout.h"
#include "window_look.h"

namespace lumanor::controller {
namespace {

using namespace std::chrono_literals;
using namespace window_look;
using e2e::ChildProcess;
using test_support::Point;
using test_support::wait_until;

// The agent's screen: two monitors side by side, the right one primary (so monitor 0, as the
// agent orders them). Each shows a top and a bottom band of colours of its own.
constexpr int MONITOR_WIDTH = 640;
constexpr int MONITOR_HEIGHT = 800;
struct MonitorPicture {
  std::uint32_t top = 0;
  std::uint32_t bottom = 0;
};
constexpr MonitorPicture PRIMARY{0x2050a0, 0xe0c040};  // monitor 0, the right half
constexpr MonitorPicture SECOND{0xc03030, 0x30a050};   // monitor 1, the left half

// A monitor's frame, fitted within the WebRTC profile's 960 x 540, is 432 x 540 and is shown at
// one point per pixel.
constexpr int IMAGE_WIDTH = 432;
constexpr int IMAGE_HEIGHT = 540;

constexpr std::uint32_t SCREEN_ONLY_BADGE = 0x169b62;
constexpr std::uint32_t INPUT_BADGE = 0xbe7814;

// Longer than one text event of the wire (64 characters), and of no more distinct characters
// than the agent's display has spare keycodes to type them with.
const std::string LONG_TEXT = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef012345";

// Whether each channel is within a few steps (the frames may be JPEG, and are scaled).
bool close_to(std::uint32_t pixel, std::uint32_t rgb) {
  for (const int shift : {0, 8, 16}) {
    if (std::abs(int((pixel >> shift) & 0xff) - int((rgb >> shift) & 0xff)) > 8) return false;
  }
  return true;
}

platform::RgbaImage two_monitor_picture() {
  platform::RgbaImage image{2 * MONITOR_WIDTH, MONITOR_HEIGHT, {}};
  for (int y = 0; y < MONITOR_HEIGHT; ++y) {
    for (int x = 0; x < 2 * MONITOR_WIDTH; ++x) {
      const MonitorPicture& monitor = x < MONITOR_WIDTH ? SECOND : PRIMARY;
      const std::uint32_t rgb = y < MONITOR_HEIGHT / 2 ? monitor.top : monitor.bottom;
      image.pixels.insert(image.pixels.end(),
                          {std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb), 255});
    }
  }
  return image;
}

// The id in the agent's "ACTIVE SESSION <id>. ..." line, or an empty text.
std::string active_session(const std::string& agent_output) {
  constexpr std::string_view MARK = "ACTIVE SESSION ";
  const auto at = agent_output.find(MARK);
  if (at == std::string::npos) return {};
  const auto from = at + MARK.size();
  return agent_output.substr(from, agent_output.find(". ", from) - from);
}

class WindowSession : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    plane_.make();
    // Named in this process's DISPLAY, where xrandr and the painter look.
    agent_screen_.make();
    platform::testing::xrandr({"--setmonitor", "left", "640/170x800/210+0+0", "none"});
    platform::testing::xrandr({"--setmonitor", "*right", "640/170x800/210+640+0", "screen"});
    platform::testing::ScreenPainter().put_background(two_monitor_picture());
  }
  static void TearDownTestSuite() {
    agent_screen_.reset();
    plane_.reset();
  }

  void SetUp() override {
    if (const auto reason = e2e::namespaces_unavailable()) GTEST_SKIP() << "no network namespaces here: " << *reason;
    network_.emplace();
    network_->serve_plane(*plane_);
    programs_.emplace(plane_->base_url());
    const auto inside = [this](const auto& argv) { return network_->peer(0).exec(argv); };
    agent_ = &programs_->listen(agent_screen_->display(), inside);
    // The window reports its layout.
    programs_->open_window(operator_display_.name(), [&](const std::vector<std::string>& argv) {
      std::vector<std::string> with_report{"/usr/bin/env", layout_.variable()};
      with_report.insert(with_report.end(), argv.begin(), argv.end());
      return inside(with_report);
    });
    window_.emplace(probe_, probe_.wait_for_window("lumanor - Remote support"), layout_.frame_count());
  }

  // Chooses the target in the tree, requests a session (with input when asked), and lets the
  // agent's user answer Yes to each question. Returns the session's id once the agent runs it.
  std::string request_session(bool with_input) {
    window_->click(layout_.centre("tree row 1"));
    EXPECT_TRUE(layout_.face_shows(*window_, "request", BUTTON)) << "the target is not offered for a session";
    if (with_input) window_->click(layout_.centre("input"));
    window_->click(layout_.centre("request"));
    answer_yes("lumanor screen sharing request");
    if (with_input) answer_yes("lumanor mouse and keyboard request");
    EXPECT_TRUE(agent_->wait_for_output("ACTIVE SESSION ", test_support::HANG_LIMIT)) << agent_->out() << agent_->err();
    return active_session(agent_->out());
  }

  void answer_yes(const std::string& title) {
    const auto answered = e2e::run_process({LUMANOR_ANSWER_DIALOG_PATH, title, "yes", "30"},
                                           programs_->agent_home().environment(agent_screen_->display()));
    EXPECT_EQ(answered.status, 0) << answered.err;
  }

  // Whether the image shows that monitor's picture: both bands, and its edges where they
  // belong (seen at the top-right and bottom-left corners: the tray sits at the top-left of
  // the agent's screen).
  bool picture_now(const MonitorPicture& picture) {
    const auto shown = layout_.find("remote_image");
    if (!shown) return false;
    const auto& image = *shown;
    const auto band = [&](int top, std::uint32_t rgb) {
      const auto seen = probe_.pixels(window_->window(), image.x + 40, top, IMAGE_WIDTH - 80, 160);
      return std::ranges::all_of(seen, [&](std::uint32_t pixel) { return close_to(pixel, rgb); });
    };
    const auto edge = [&](Point inside, Point outside, std::uint32_t rgb) {
      return close_to(window_->colour_at(inside), rgb) && !close_to(window_->colour_at(outside), rgb);
    };
    const int right = image.x + IMAGE_WIDTH - 1;
    const int bottom = image.y + IMAGE_HEIGHT - 1;
    return band(image.y + 40, picture.top) && band(bottom - 200, picture.bottom) &&
           edge({right, image.y}, {right + 1, image.y}, picture.top) &&
           edge({right, image.y}, {right, image.y - 1}, picture.top) &&
           edge({image.x, bottom}, {image.x - 1, bottom}, picture.bottom) &&
           edge({image.x, bottom}, {image.x, bottom + 1}, picture.bottom);
  }
  bool shows_picture(const MonitorPicture& picture) {
    return wait_until([&] { return picture_now(picture); });
  }

  bool badge_shows(std::uint32_t rgb) { return layout_.holds_colour(*window_, "session_badge", rgb); }

  static inline test_support::SuiteShared<test_support::LocalPlane> plane_;
  static inline test_support::SuiteShared<e2e::AgentScreen> agent_screen_;
  test_support::XvfbDisplay operator_display_;
  test_support::X11Probe probe_{operator_display_.name()};
  std::optional<e2e::RelayOnlyNetwork> network_;
  std::optional<e2e::PairedPrograms> programs_;
  ChildProcess* agent_ = nullptr;
  testing::WindowLayout layout_;
  std::optional<test_support::WindowDriver> window_;
};

TEST_F(WindowSession, ScreenOnlyShowsEachMonitorAndStopSessionEndsBothEndsAndReleasesTheView) {
  const auto session_id = request_session(false);
  ASSERT_FALSE(session_id.empty()) << agent_->out();
  EXPECT_TRUE(shows_picture(PRIMARY));
  EXPECT_TRUE(badge_shows(SCREEN_ONLY_BADGE));
  EXPECT_FALSE(badge_shows(INPUT_BADGE));

  // The monitor buttons act without input; the picture follows the agent's choice.
  window_->click(layout_.centre("Next"));
  EXPECT_TRUE(agent_->wait_for_output("selected_monitor=1\n", test_support::HANG_LIMIT)) << agent_->out();
  EXPECT_TRUE(shows_picture(SECOND));
  window_->click(layout_.centre("Previous"));
  EXPECT_TRUE(agent_->wait_for_output("selected_monitor=0\n", test_support::HANG_LIMIT)) << agent_->out();
  EXPECT_TRUE(shows_picture(PRIMARY));
  // Without input the pointer over the image sends nothing (a click would have been discarded
  // with a line on the agent's standard error).
  window_->click(layout_.centre("remote_image"));

  window_->click(layout_.centre("Stop session"));
  EXPECT_TRUE(agent_->wait_for_output("session_stopped=" + session_id + "\n", test_support::HANG_LIMIT))
      << agent_->out() << agent_->err();
  EXPECT_EQ(agent_->err().find("remote_input_discarded"), std::string::npos) << agent_->err();
  // Each end ended it at the plane, as a session stopped without error.
  EXPECT_TRUE(wait_until([&] { return e2e::session_end_roles(*plane_, session_id).size() == 2; }));
  EXPECT_EQ(e2e::session_end_roles(*plane_, session_id), (std::vector<std::string>{"agent", "controller"}));
  // The view is released: the device panel is back, offering the next session.
  EXPECT_TRUE(layout_.face_shows(*window_, "request", BUTTON));
  EXPECT_FALSE(picture_now(PRIMARY));
}

TEST_F(WindowSession, InputReachesTheCornersOfTheAgentsMonitorAndLongTextArrivesWhole) {
  const auto session_id = request_session(true);
  ASSERT_FALSE(session_id.empty()) << agent_->out();
  ASSERT_TRUE(shows_picture(PRIMARY));
  EXPECT_TRUE(wait_until([&] { return badge_shows(INPUT_BADGE); }));
  EXPECT_FALSE(badge_shows(SCREEN_ONLY_BADGE));

  // The image's edges are the edges of the agent's monitor 0, the right half of its screen.
  test_support::X11Probe agent_screen(agent_screen_->display());
  const auto pointer_reaches = [&](Point in_window, test_support::ScreenPoint on_agent) {
    probe_.move_pointer(window_->window(), in_window.x, in_window.y);
    return wait_until([&] { return agent_screen.pointer() == on_agent; });
  };
  const auto image = layout_.where("remote_image");
  EXPECT_TRUE(pointer_reaches({image.x, image.y}, {MONITOR_WIDTH, 0})) << agent_screen.pointer().x;
  EXPECT_TRUE(
      pointer_reaches({image.x + IMAGE_WIDTH, image.y + IMAGE_HEIGHT}, {2 * MONITOR_WIDTH - 1, MONITOR_HEIGHT - 1}))
      << agent_screen.pointer().x << "," << agent_screen.pointer().y;

  // Typed on the image once it has the focus; one text event per key, all arriving in order.
  // The window takes the display's focus first, as a window manager gives it.
  const test_support::TextReceiver typed(agent_screen_->display());
  probe_.focus(window_->window());
  window_->click(layout_.centre("remote_image"));
  for (const char c : LONG_TEXT) {
    probe_.key(window_->window(), std::string(1, c), true);
    std::this_thread::sleep_for(10ms);
    probe_.key(window_->window(), std::string(1, c), false);
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(wait_until([&] { return typed.text() == LONG_TEXT; })) << typed.text();
  EXPECT_EQ(agent_->err().find("session_error"), std::string::npos) << agent_->err();
}

TEST_F(WindowSession, OneNotchUpOnTheWindowsWheelScrollsTheAgentsDisplayOneNotchUp) {
  const auto session_id = request_session(true);
  ASSERT_FALSE(session_id.empty()) << agent_->out();
  ASSERT_TRUE(shows_picture(PRIMARY));
  ASSERT_TRUE(wait_until([&] { return badge_shows(INPUT_BADGE); }));

  // A client over the whole of the agent's screen writes down what reaches it. The pointer over
  // the image brings the agent's pointer onto its monitor 0, the right half of its screen.
  agent::testing::InputRecorder recorder(agent_screen_->display());
  test_support::X11Probe agent_screen(agent_screen_->display());
  const auto middle = layout_.centre("remote_image");
  probe_.move_pointer(window_->window(), middle.x, middle.y);
  ASSERT_TRUE(wait_until([&] { return agent_screen.pointer().x >= MONITOR_WIDTH; })) << agent_screen.pointer().x;

  // One notch up on the operator's wheel: X's button 4, pressed and let go.
  probe_.button(4, true);
  probe_.button(4, false);
  std::vector<std::string> buttons;
  for (const auto& event : recorder.next(1000, 5s)) {
    if (event.starts_with("button")) buttons.push_back(event);
  }
  EXPECT_EQ(buttons, (std::vector<std::string>{"button 4 down", "button 4 up"}));
}

}  // namespace
}  // namespace lumanor::controller

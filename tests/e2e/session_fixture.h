#pragma once
// Whole sessions between the real programs: the agent listens on a display that shows a known
// picture, with a notification area for its indicator; the controller connects with its viewer
// on a display of its own, and the agent's user lets the screen be shared. Both programs run
// inside one network namespace (their ICE candidates are every interface they see), with the
// plane bridged in and coturn beside them.
//
// The plane, the agent's display and its tray host are made once per suite (each ctest case is
// its own process, so once per case); the namespace, the viewer's display and the two programs
// once per test. Tests use the fixture from their one thread.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent_screen.h"
#include "child_process.h"
#include "lumanor/test_support/local_plane.h"
#include "lumanor/test_support/suite_shared.h"
#include "lumanor/test_support/wait_until.h"
#include "lumanor/test_support/x11_probe.h"
#include "lumanor/test_support/xvfb_display.h"
#include "paired_programs.h"
#include "plane_log.h"
#include "relay_only_network.h"
#include "tray_host.h"  // choose_stop

namespace lumanor::e2e {

inline const std::string VIEWER_TITLE = "lumanor - remote screen (Esc to stop)";
inline constexpr std::uint32_t SCREEN_COLOUR = 0x2050a0;

// Whether every pixel is within a few steps of `rgb` in each channel (the frames are JPEG).
inline bool near_colour(const std::vector<std::uint32_t>& pixels, std::uint32_t rgb) {
  for (const auto pixel : pixels) {
    for (int shift : {0, 8, 16}) {
      if (std::abs(int((pixel >> shift) & 0xff) - int((rgb >> shift) & 0xff)) > 6) return false;
    }
  }
  return !pixels.empty();
}

class Session : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    plane_.make();
    agent_screen_.make();
  }
  static void TearDownTestSuite() {
    agent_screen_.reset();
    plane_.reset();
  }

  void SetUp() override {
    if (const auto reason = namespaces_unavailable()) GTEST_SKIP() << "no network namespaces here: " << *reason;
    network_.emplace();
    network_->serve_plane(*plane_);
    programs_.emplace(plane_->base_url());
    paint_agent_screen(SCREEN_COLOUR);
  }

  Launch inside() {
    return [this](const auto& argv) { return network_->peer(0).exec(argv); };
  }

  // Starts both ends and answers the screen-sharing request Yes.
  std::pair<ChildProcess*, ChildProcess*> start_session() {
    auto& agent = programs_->listen(agent_screen_->display(), inside());
    return {&agent, connect_and_consent()};
  }

  // A further session with the agent that already listens: the controller connects and the
  // agent's user answers Yes.
  ChildProcess* connect_and_consent() {
    auto& controller = programs_->connect(viewer_display_.name(), inside());
    EXPECT_EQ(run_process({LUMANOR_ANSWER_DIALOG_PATH, "lumanor screen sharing request", "yes"},
                          programs_->agent_home().environment(agent_screen_->display()))
                  .status,
              0);
    return &controller;
  }

  static void paint_agent_screen(std::uint32_t rgb) {
    char colour[8];
    std::snprintf(colour, sizeof colour, "#%06x", rgb);
    agent_screen_->paint(colour);
  }

  // Whether the middle of the viewer shows `rgb` within `limit` (a window may show before its
  // first picture is drawn, and a new picture takes a frame or two to arrive).
  static bool viewer_shows(test_support::X11Probe& probe, test_support::X11Window viewer, std::uint32_t rgb,
                           std::chrono::milliseconds limit = test_support::HANG_LIMIT) {
    std::vector<std::uint32_t> shown;
    const bool showing = test_support::wait_until(
        [&] {
          shown.clear();
          try {
            const auto [width, height] = probe.size(viewer);
            shown = probe.pixels(viewer, width / 4, height / 4, width / 2, height / 2);
          } catch (const std::runtime_error&) {
            // Just after it is mapped, the server may refuse to read a window for a moment.
          }
          return near_colour(shown, rgb);
        },
        limit);
    if (showing) return true;
    if (shown.empty()) {
      ADD_FAILURE() << "the viewer cannot be read";
    } else {
      ADD_FAILURE() << "the viewer shows " << std::hex << shown.front() << " .. " << shown.back() << ", not " << rgb;
    }
    return false;
  }

  static std::size_t forwarded(const std::string& session_id, const std::string& from, const std::string& kind) {
    return forwarded_messages(*plane_, session_id, from, kind);
  }

  // An orderly end of both sides within `limit` each: the controller finishes with status 0,
  // the agent reports the stop and goes on listening, each side ends the session at the plane,
  // and neither lets its session socket drop: the side that stopped closes it normally, the
  // other one too unless the plane closed it first.
  void expect_stopped_in_order(ChildProcess& agent, ChildProcess& controller, const std::string& session_id,
                               std::chrono::milliseconds limit) {
    const auto ended = controller.wait(limit);
    EXPECT_FALSE(ended.timed_out);
    EXPECT_EQ(ended.status, 0) << ended.out << ended.err;
    EXPECT_TRUE(agent.wait_for_output("session_stopped=" + session_id + "\n", limit)) << agent.out() << agent.err();
    // The agent ends the session at the plane just after its line.
    const std::vector<std::string> both = {"agent", "controller"};
    EXPECT_TRUE(test_support::wait_until([&] { return session_end_roles(*plane_, session_id) == both; }, limit))
        << nlohmann::json(session_end_roles(*plane_, session_id));
    EXPECT_TRUE(test_support::wait_until([&] { return session_close_codes(*plane_, session_id).size() == 2; }, limit));
    const auto codes = session_close_codes(*plane_, session_id);
    EXPECT_TRUE(std::ranges::all_of(codes, [](const auto& end) { return end.second == 1000 || end.second.is_null(); }))
        << nlohmann::json(codes);
    EXPECT_TRUE(std::ranges::any_of(codes, [](const auto& end) { return end.second == 1000; }))
        << nlohmann::json(codes);
  }

  static inline test_support::SuiteShared<test_support::LocalPlane> plane_;
  static inline test_support::SuiteShared<AgentScreen> agent_screen_;
  test_support::XvfbDisplay viewer_display_;
  std::optional<RelayOnlyNetwork> network_;
  std::optional<PairedPrograms> programs_;
};

}  // namespace lumanor::e2e

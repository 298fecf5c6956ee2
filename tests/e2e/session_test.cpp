// Whole sessions between the real programs: the agent listens on a display that shows a known
// picture, the controller connects with its viewer on a display of its own, and the agent's
// user lets the screen be shared. Both programs run inside one network namespace (their ICE
// candidates are every interface they see), with the plane bridged in and coturn beside them.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <algorithm>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "agent_screen.h"
#include "child_process.h"
#include "lumanor/test_support/local_plane.h"
#include "lumanor/test_support/suite_shared.h"
#include "lumanor/test_support/x11_probe.h"
#include "lumanor/test_support/xvfb_display.h"
#include "paired_programs.h"
#include "relay_only_network.h"

namespace lumanor::e2e {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const std::string VIEWER_TITLE = "lumanor - remote screen (Esc to stop)";
constexpr std::uint32_t SCREEN_COLOUR = 0x2050a0;

// Whether every pixel is within a few steps of `rgb` in each channel (the frames are JPEG).
bool near_colour(const std::vector<std::uint32_t>& pixels, std::uint32_t rgb) {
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
    agent_screen_->paint("#2050a0");
  }

  Launch inside() {
    return [this](const auto& argv) { return network_->peer(0).exec(argv); };
  }

  // Starts both ends and answers the screen-sharing request Yes.
  std::pair<ChildProcess*, ChildProcess*> start_session() {
    auto& agent = programs_->listen(agent_screen_->display(), inside());
    auto& controller = programs_->connect(viewer_display_.name(), inside());
    EXPECT_EQ(run_process({LUMANOR_ANSWER_DIALOG_PATH, "lumanor screen sharing request", "yes"},
                          programs_->agent_home().environment(agent_screen_->display())).status, 0);
    return {&agent, &controller};
  }

  static inline test_support::SuiteShared<test_support::LocalPlane> plane_;
  static inline test_support::SuiteShared<AgentScreen> agent_screen_;
  test_support::XvfbDisplay viewer_display_;
  std::optional<RelayOnlyNetwork> network_;
  std::optional<PairedPrograms> programs_;
};

TEST_F(Session, ViewerShowsTheAgentsScreenAndClosingItStopsBothEndsInOrder) {
  auto [agent, controller] = start_session();
  for (auto* end : {agent, controller}) {
    EXPECT_TRUE(end->wait_for_output("session_transport=WebRTC ICE (direct or TURN)\n", 60s)) << end->out() << end->err();
    EXPECT_TRUE(end->wait_for_output("session_route=direct protocol=udp", 10s)) << end->out();
  }
  const auto session_id = requested_session(controller->out());

  test_support::X11Probe probe(viewer_display_.name());
  const auto viewer = probe.wait_for_window(VIEWER_TITLE, 30s);
  // 1280 x 800 fitted within the WebRTC profile's 960 x 540.
  EXPECT_EQ(probe.size(viewer), (test_support::WindowSize{864, 540}));
  // The window may show before its first picture is drawn.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  auto shown = probe.pixels(viewer, 200, 100, 400, 300);
  while (!near_colour(shown, SCREEN_COLOUR) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
    shown = probe.pixels(viewer, 200, 100, 400, 300);
  }
  EXPECT_TRUE(near_colour(shown, SCREEN_COLOUR)) << std::hex << shown.front() << " " << shown.back();

  probe.request_close(viewer);
  const auto controller_result = controller->wait(20s);
  EXPECT_EQ(controller_result.status, 0) << controller_result.err;
  EXPECT_TRUE(agent->wait_for_output("session_stopped=" + session_id + "\n", 20s)) << agent->out() << agent->err();
  json roles = json::array();
  for (const auto& call : plane_->test_get("logs/end_calls")) {
    if (call["session_id"] == session_id) roles.push_back(call["role"]);
  }
  std::sort(roles.begin(), roles.end());
  EXPECT_EQ(roles, json({"agent", "controller"}));
}

}  // namespace
}  // namespace lumanor::e2e

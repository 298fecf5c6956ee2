// The programs take the route the network leaves them: an agent and a controller in separate
// network namespaces that reach each other only through coturn report the relay; in one
// namespace, with the same coturn at hand, they report a direct route.

#include <gtest/gtest.h>

#include <cstdlib>
#include <chrono>
#include <ostream>

#include "child_process.h"
#include "lumanor/test_support/local_plane.h"
#include "lumanor/test_support/suite_shared.h"
#include "lumanor/test_support/xvfb_display.h"
#include "paired_programs.h"
#include "relay_only_network.h"
#include "tray_host.h"

namespace lumanor::e2e {
namespace {

using namespace std::chrono_literals;

struct RouteCase {
  const char* name;
  int agent_peer;
  int controller_peer;
  const char* route;
};

void PrintTo(const RouteCase& route, std::ostream* out) { *out << route.name; }

class ProgramRoute : public ::testing::TestWithParam<RouteCase> {
 protected:
  static void SetUpTestSuite() {
    plane_.make();
    display_.make();
    // The tray host finds its display where the test process looks.
    ::setenv("DISPLAY", display_->name().c_str(), 1);
    tray_.make();
  }
  static void TearDownTestSuite() {
    tray_.reset();
    plane_.reset();
    display_.reset();
  }

  static inline test_support::SuiteShared<test_support::LocalPlane> plane_;
  static inline test_support::SuiteShared<test_support::XvfbDisplay> display_;
  static inline test_support::SuiteShared<platform::testing::TrayHost> tray_;
};

TEST_P(ProgramRoute, BothEndsReportTheRouteTheNetworkAllows) {
  if (const auto reason = namespaces_unavailable()) GTEST_SKIP() << "no network namespaces here: " << *reason;
  const auto& route = GetParam();
  RelayOnlyNetwork network;
  network.bridge_loopback_port(plane_->port());
  const auto turn = network.turn_credential();
  plane_->test_post("turn", {{"urls", turn["urls"]}, {"username", turn["username"]}, {"credential", turn["credential"]}});

  PairedPrograms programs(plane_->base_url());
  const auto inside = [&network](int peer) -> Launch {
    return [&network, peer](const auto& argv) { return network.peer(peer).exec(argv); };
  };
  auto& agent = programs.listen(display_->name(), inside(route.agent_peer));
  auto& controller = programs.connect("", inside(route.controller_peer));
  EXPECT_EQ(run_process({LUMANOR_ANSWER_DIALOG_PATH, "lumanor screen sharing request", "yes"},
                        programs.agent_home().environment(display_->name())).status, 0);

  const std::string line = std::string("session_route=") + route.route + " protocol=";
  EXPECT_TRUE(agent.wait_for_output(line, 60s)) << agent.out() << agent.err();
  EXPECT_TRUE(controller.wait_for_output(line, 60s)) << controller.out() << controller.err();
}

INSTANTIATE_TEST_SUITE_P(Routes, ProgramRoute,
                         ::testing::Values(RouteCase{"SeparateNamespaces", 0, 1, "relay"},
                                           RouteCase{"OneNamespace", 0, 0, "direct"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumanor::e2e

// The programs take the route the network leaves them: an agent and a controller in separate
// network namespaces that reach each other only through coturn report the relay; in one
// namespace, with the same coturn at hand, they report a direct route.

#include <gtest/gtest.h>

#include <cstdlib>
#include <chrono>
#include <ostream>

#include "agent_screen.h"
#include "child_process.h"
#include "lumanor/test_support/local_plane.h"
#include "lumanor/test_support/suite_shared.h"
#include "paired_programs.h"
#include "relay_only_network.h"

namespace lumanor::e2e {
namespace {

using namespace std::chrono_literals;

// One parameter of the test: the RelayOnlyNetwork peer each end is launched in, and the route both
// ends must report. Peers 0 and 1 are separate namespaces, so they expect "relay". Peers 0 and 0
// share one namespace, so they expect "direct".
struct RouteCase {
  const char* name;
  int agent_peer;
  int controller_peer;
  const char* route;
};

// gtest calls this to print the parameter in messages, so only the case's name shows.
void PrintTo(const RouteCase& route, std::ostream* out) { *out << route.name; }

class ProgramRoute : public ::testing::TestWithParam<RouteCase> {
 protected:
  // The plane and the agent's screen are made once and shared by both cases. The network and the
  // programs are made anew in each test.
  static void SetUpTestSuite() {
    plane_.make();
    agent_screen_.make();
  }
  static void TearDownTestSuite() {
    plane_.reset();
    agent_screen_.reset();
  }

  static inline test_support::SuiteShared<test_support::LocalPlane> plane_;
  static inline test_support::SuiteShared<AgentScreen> agent_screen_;
};

TEST_P(ProgramRoute, BothEndsReportTheRouteTheNetworkAllows) {
  if (const auto reason = namespaces_unavailable()) GTEST_SKIP() << "no network namespaces here: " << *reason;
  const auto& route = GetParam();
  RelayOnlyNetwork network;
  network.serve_plane(*plane_);

  PairedPrograms programs(plane_->base_url());
  // Each Launch runs argv inside the given peer's namespace and holds `network` by reference.
  // `programs` is declared after `network`, so it is destroyed first, while that reference is
  // still valid.
  const auto inside = [&network](int peer) -> Launch {
    return [&network, peer](const auto& argv) { return network.peer(peer).exec(argv); };
  };
  auto& agent = programs.listen(agent_screen_->display(), inside(route.agent_peer));
  auto& controller = programs.connect("", inside(route.controller_peer));
  // Answers the agent's sharing request Yes on the agent's display, with the agent home's
  // environment. Neither end reports a route until this is done.
  EXPECT_EQ(run_process({LUMANOR_ANSWER_DIALOG_PATH, "lumanor screen sharing request", "yes"},
                        programs.agent_home().environment(agent_screen_->display()))
                .status,
            0);

  // For example "session_route=relay protocol=". The trailing " protocol=" keeps "direct" or
  // "relay" from matching as part of a longer word, and it accepts any protocol.
  const std::string line = std::string("session_route=") + route.route + " protocol=";
  EXPECT_TRUE(agent.wait_for_output(line, 60s)) << agent.out() << agent.err();
  EXPECT_TRUE(controller.wait_for_output(line, 60s)) << controller.out() << controller.err();
}

// Names each instance after its case, such as
// Routes/ProgramRoute.BothEndsReportTheRouteTheNetworkAllows/SeparateNamespaces.
INSTANTIATE_TEST_SUITE_P(Routes, ProgramRoute,
                         ::testing::Values(RouteCase{"SeparateNamespaces", 0, 1, "relay"},
                                           RouteCase{"OneNamespace", 0, 0, "direct"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumanor::e2e

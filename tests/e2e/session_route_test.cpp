// The route a session takes is decided by the network alone: two ends in separate network
// namespaces that can meet only through coturn report the relay; on one loopback, with the
// same kind of TURN server at hand, they report a direct route.

#include <gtest/gtest.h>

#include <array>

#include <nlohmann/json.hpp>

#include "child_process.h"
#include "lumanor/test_support/local_plane.h"
#include "lumanor/test_support/suite_shared.h"
#include "relay_only_network.h"

namespace lumanor::e2e {
namespace {

using nlohmann::json;

const std::string ROUTE_PEER = LUMANOR_ROUTE_PEER_PATH;

// How one end is started: the command in front of the program (none, or `ip netns exec`) and
// the only address it gathers host candidates on.
struct End {
  std::function<std::vector<std::string>(const std::vector<std::string>&)> launch;
  std::string address;
};

class SessionRoute : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { plane_.make(test_support::LocalPlaneOptions{.turn = "coturn"}); }
  static void TearDownTestSuite() { plane_.reset(); }

  // Runs a new session's two ends at once; the controller's end (the offerer) comes first.
  std::array<ProcessResult, 2> run_session(const std::array<End, 2>& ends, const json& turn) {
    const auto session = plane_->test_post("sessions", json::object());
    const std::array<std::pair<std::string, std::string>, 2> roles{
        {{"offerer", session["tickets"]["controller"]}, {"answerer", session["tickets"]["agent"]}}};
    const Environment environment{"LUMANOR_TEST_TURN=" + (turn.is_null() ? session["turn"] : turn).dump()};
    std::vector<std::unique_ptr<ChildProcess>> children;
    for (std::size_t i = 0; i < ends.size(); ++i) {
      children.push_back(std::make_unique<ChildProcess>(
          ends[i].launch({ROUTE_PEER, plane_->base_url(), roles[i].second, roles[i].first, ends[i].address}),
          environment));
    }
    return {children[0]->wait(std::chrono::seconds(60)), children[1]->wait(std::chrono::seconds(60))};
  }

  static inline test_support::SuiteShared<test_support::LocalPlane> plane_;
};

TEST_F(SessionRoute, EndsThatMeetOnlyThroughTurnTakeTheRelay) {
  if (const auto reason = namespaces_unavailable()) GTEST_SKIP() << "no network namespaces here: " << *reason;
  RelayOnlyNetwork network;
  network.bridge_loopback_port(plane_->port());
  std::array<End, 2> ends;
  for (int i = 0; i < 2; ++i) {
    ends[i] = {[&network, i](const auto& argv) { return network.peer(i).exec(argv); }, network.peer_address(i)};
  }
  for (const auto& result : run_session(ends, network.turn_credential())) {
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("transport=webrtc\nroute=relay\n"), std::string::npos) << result.out;
  }
}

TEST_F(SessionRoute, EndsOnOneLoopbackGoDirect) {
  const End on_loopback{[](const auto& argv) { return argv; }, "127.0.0.1"};
  for (const auto& result : run_session({on_loopback, on_loopback}, nullptr)) {
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("transport=webrtc\nroute=direct\n"), std::string::npos) << result.out;
  }
}

}  // namespace
}  // namespace lumanor::e2e

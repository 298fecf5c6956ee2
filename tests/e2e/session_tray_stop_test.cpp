// The agent's user ends the session from the indicator's menu, opened with a click on the
// icon in the notification area: in every phase both ends stop in order, promptly, and the
// agent goes on listening for the next session.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "session_fixture.h"

namespace lumanor::e2e {
namespace {

using namespace std::chrono_literals;

// The name the agent's windows carry as their class, its menu's included.
const std::string AGENT_PROGRAM = "lumanor_agent";
// Generous for a loaded machine (the agent notices a Stop within a second), and below the key
// exchange's 30 s, so that the stop during it is the Stop's own.
constexpr auto STOP_LIMIT = 20s;

struct StopPhase {
  const char* name;
  bool hold_keys;  // the plane drops both "key" signals, so neither end gets past the key exchange
};

TEST_F(Session, StopFromTheTrayEndsBothSidesInOrderInEveryPhase) {
  ChildProcess* agent = &programs_->listen(agent_screen_->display(), inside());
  for (const auto phase : {StopPhase{"during the key exchange", true}, StopPhase{"while streaming", false}}) {
    SCOPED_TRACE(phase.name);
    if (phase.hold_keys) plane_->test_post("faults/forwarding", {{"kinds", {"key"}}});
    auto* controller = connect_and_consent();
    ASSERT_TRUE(controller->wait_for_output("session_requested=", test_support::HANG_LIMIT)) << controller->err();
    const auto session_id = requested_session(controller->out());

    if (phase.hold_keys) {
      ASSERT_TRUE(test_support::wait_until(
          [&] {
            std::size_t dropped = 0;
            for (const auto& event : plane_->test_get("logs/socket_events")) {
              dropped += event.value("session_id", "") == session_id && event.value("kind", "") == "key" &&
                         event.value("action", "") == "dropped";
            }
            return dropped == 2;
          },
          test_support::HANG_LIMIT));
    } else {
      ASSERT_TRUE(agent->wait_for_output("session_route=direct", 60s)) << agent->out() << agent->err();
      test_support::X11Probe probe(viewer_display_.name());
      EXPECT_TRUE(viewer_shows(probe, probe.wait_for_window(VIEWER_TITLE, test_support::HANG_LIMIT), SCREEN_COLOUR));
    }

    ASSERT_TRUE(platform::testing::choose_stop(1, AGENT_PROGRAM));
    // The agent tells the controller, which stops without a stop of its own.
    expect_stopped_in_order(*agent, *controller, session_id, STOP_LIMIT);
    EXPECT_EQ(forwarded(session_id, "agent", "stop"), 1U);
    EXPECT_EQ(forwarded(session_id, "controller", "stop"), 0U);
    const auto this_session = agent->out().substr(agent->out().find("ACTIVE SESSION " + session_id));
    EXPECT_EQ(this_session.find("session_transport=") != std::string::npos, !phase.hold_keys) << this_session;
    plane_->test_post("faults/clear", nlohmann::json::object());
  }
}

}  // namespace
}  // namespace lumanor::e2e

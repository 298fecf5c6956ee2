// Sessions that leave WebRTC for the encrypted relay through the plane: a negotiation that the
// plane starves of a signal, and a switch that the plane asks of the agent mid-session. Either
// way the picture still reaches the viewer, and the session still stops in order.

#include <gtest/gtest.h>

#include <chrono>

#include <nlohmann/json.hpp>

#include "session_fixture.h"

namespace lumanor::e2e {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr std::uint32_t NEW_COLOUR = 0xa05020;

TEST_F(Session, WithoutTheAgentsAnswerBothEndsStreamOnTheRelayAndSayWhy) {
  // The agent's connectivity checks go unanswered by a controller that never learnt its
  // candidates, so its connection fails (a local failure, some seconds before its 20 s wait for
  // the data channel would end); the controller, still waiting for the answer, follows the
  // agent's fallback signal.
  plane_->test_post("faults/forwarding", {{"kinds", {"webrtc.answer"}}});
  auto [agent, controller] = start_session();
  for (auto* end : {agent, controller}) {
    EXPECT_TRUE(end->wait_for_output("session_transport=encrypted WebSocket relay fallback\n", 60s))
        << end->out() << end->err();
    EXPECT_TRUE(end->wait_for_output("session_route=relay protocol=unknown", test_support::HANG_LIMIT)) << end->out();
  }
  EXPECT_TRUE(agent->wait_for_error_output("transport_fallback_reason=WebRTC negotiation failed locally\n",
                                           test_support::HANG_LIMIT))
      << agent->err();
  EXPECT_TRUE(controller->wait_for_error_output(
      "transport_fallback_reason=peer selected encrypted WebSocket fallback\n", test_support::HANG_LIMIT))
      << controller->err();
  const auto session_id = requested_session(controller->out());

  test_support::X11Probe probe(viewer_display_.name());
  const auto viewer = probe.wait_for_window(VIEWER_TITLE, test_support::HANG_LIMIT);
  // 1280 x 800 fitted within the relay profile's 480 x 270.
  EXPECT_EQ(probe.size(viewer), (test_support::WindowSize{432, 270}));
  EXPECT_TRUE(viewer_shows(probe, viewer, SCREEN_COLOUR));
  EXPECT_GT(forwarded(session_id, "agent", "frame"), 0U);

  probe.request_close(viewer);
  expect_stopped_in_order(*agent, *controller, session_id, test_support::HANG_LIMIT);
  EXPECT_EQ(forwarded(session_id, "controller", "stop"), 1U);
}

TEST_F(Session, AFallbackSignalMidSessionMovesBothEndsToTheRelayAndThePictureGoesOn) {
  auto [agent, controller] = start_session();
  for (auto* end : {agent, controller}) {
    EXPECT_TRUE(end->wait_for_output("session_transport=WebRTC ICE (direct or TURN)\n", 60s))
        << end->out() << end->err();
  }
  const auto session_id = requested_session(controller->out());
  test_support::X11Probe probe(viewer_display_.name());
  const auto viewer = probe.wait_for_window(VIEWER_TITLE, test_support::HANG_LIMIT);
  ASSERT_TRUE(viewer_shows(probe, viewer, SCREEN_COLOUR));
  EXPECT_EQ(forwarded(session_id, "agent", "frame"), 0U);

  // What the controller sends when its data channel fails, put on the agent's socket by the plane.
  const json fallback = {{"type", "signal"},
                         {"seq", 9'007'199'254'740'990ULL},
                         {"payload",
                          {{"kind", "transport.fallback"},
                           {"transport", "encrypted-websocket-relay"},
                           {"reason", "local WebRTC data channel became unavailable"}}}};
  plane_->test_post("sockets/send", {{"socket", "session"},
                                     {"session_id", session_id},
                                     {"role", "agent"},
                                     {"frames", {{{"type", "json"}, {"value", fallback}}}}});
  EXPECT_TRUE(agent->wait_for_error_output(
      "transport_switched=encrypted_websocket_relay reason=peer requested encrypted WebSocket fallback\n",
      test_support::HANG_LIMIT))
      << agent->err();
  // The controller hears of it from the agent's own fallback signal or from its closed data
  // channel, whichever comes first.
  ASSERT_TRUE(controller->wait_for_error_output("transport_switched=encrypted_websocket_relay reason=",
                                                test_support::HANG_LIMIT))
      << controller->err();
  EXPECT_TRUE(controller->wait_for_error_output("reason=peer requested encrypted WebSocket fallback\n", 1s) ||
              controller->wait_for_error_output("reason=local WebRTC data channel became unavailable\n", 1s))
      << controller->err();
  EXPECT_EQ(forwarded(session_id, "agent", "transport.fallback"), 1U);

  // The picture goes on, now through the plane.
  paint_agent_screen(NEW_COLOUR);
  EXPECT_TRUE(viewer_shows(probe, viewer, NEW_COLOUR));
  EXPECT_GT(forwarded(session_id, "agent", "frame"), 0U);
  // Nothing repeats the transport line or the route report.
  EXPECT_EQ(agent->out().find("session_transport=encrypted"), std::string::npos);
  std::size_t reports = 0;
  for (const auto& report : plane_->test_get("logs/route_reports")) reports += report["session_id"] == session_id;
  EXPECT_EQ(reports, 2U);

  probe.request_close(viewer);
  expect_stopped_in_order(*agent, *controller, session_id, test_support::HANG_LIMIT);
}

}  // namespace
}  // namespace lumanor::e2e

// A whole session over WebRTC: the viewer shows the agent's screen at the profile's size, and
// closing it stops both ends in order.

#include <gtest/gtest.h>

#include <chrono>

#include "session_fixture.h"

namespace lumanor::e2e {
namespace {

using namespace std::chrono_literals;

TEST_F(Session, ViewerShowsTheAgentsScreenAndClosingItStopsBothEndsInOrder) {
  auto [agent, controller] = start_session();
  for (auto* end : {agent, controller}) {
    EXPECT_TRUE(end->wait_for_output("session_transport=WebRTC ICE (direct or TURN)\n", 60s))
        << end->out() << end->err();
    EXPECT_TRUE(end->wait_for_output("session_route=direct protocol=udp", test_support::HANG_LIMIT)) << end->out();
  }
  const auto session_id = requested_session(controller->out());

  test_support::X11Probe probe(viewer_display_.name());
  const auto viewer = probe.wait_for_window(VIEWER_TITLE, test_support::HANG_LIMIT);
  // 1280 x 800 fitted within the WebRTC profile's 960 x 540.
  EXPECT_EQ(probe.size(viewer), (test_support::WindowSize{864, 540}));
  EXPECT_TRUE(viewer_shows(probe, viewer, SCREEN_COLOUR));

  probe.request_close(viewer);
  expect_stopped_in_order(*agent, *controller, session_id, test_support::HANG_LIMIT);
}

}  // namespace
}  // namespace lumanor::e2e

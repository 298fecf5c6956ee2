// The controller's presence socket on the local control plane: sign-in, the answers to its
// session requests, and the whole road from request to two joined session sockets.
#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "lumanor/client_core/sockets/presence_socket.h"
#include "lumanor/client_core/sockets/session_message.h"
#include "lumanor/client_core/sockets/session_socket.h"
#include "lumanor/protocol/error.h"
#include "lumanor/test_support/local_plane.h"
#include "lumanor/client_core/plane/endpoints/device_endpoints.h"
#include "lumanor/client_core/plane/endpoints/session_endpoints.h"
#include "plane/plane_client.h"
#include "run_coroutine.h"

namespace lumanor::client_core {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using nlohmann::json;
using test_support::LocalPlane;
using testing::run_coroutine;

class PresenceSocketPlane : public testing::SharedPlaneTest {
 protected:
  std::string failure_of(asio::awaitable<void> task) { return testing::failure_of(io_, std::move(task)); }

  asio::io_context io_;
  ApiClient client_{plane_->base_url()};
};

TEST_F(PresenceSocketPlane, ControllerReadsTheAcceptAndBothEndsJoinTheSession) {
  const auto agent = testing::registered_device(client_, "agent");
  const auto controller = testing::registered_device(client_, "controller");

  // g++ 12 takes Asio's allocator of coroutine frames for a mismatched new and delete here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
  run_coroutine(io_, [&]() -> asio::awaitable<void> {
    const json code = co_await request_pairing_code(client_, agent);
    co_await claim_pairing_code(client_, controller, code["code"]);
    auto presence = co_await connect_presence(client_, controller);

    const SessionRequested refused = co_await create_session(client_, controller, *agent.device_id, true);
    co_await reject_session(client_, agent, refused.session_id);
    const PresenceEvent rejected = co_await next_presence_event(presence);
    EXPECT_EQ(rejected.type, "session.rejected");
    EXPECT_EQ(rejected.fields.at("session_id"), refused.session_id);

    const SessionRequested created = co_await create_session(client_, controller, *agent.device_id, true);
    const SessionAccepted accepted_reply = co_await accept_session(client_, agent, created.session_id, false);
    const PresenceEvent accepted = co_await next_presence_event(presence);
    EXPECT_EQ(accepted.type, "session.accepted");
    EXPECT_EQ(accepted.fields.at("session_id"), created.session_id);
    EXPECT_EQ(accepted.fields.at("granted_permissions"), json::array({"screen_view"}));
    EXPECT_TRUE(accepted.fields.at("turn").is_object());

    const std::string controller_ticket = accepted.fields.at("ticket");
    auto agent_socket = co_await connect_session_socket(client_, accepted_reply.ticket);
    auto controller_socket = co_await connect_session_socket(client_, controller_ticket);
    co_await (wait_for_peer_ready(agent_socket) && wait_for_peer_ready(controller_socket));
  }());
#pragma GCC diagnostic pop
}

TEST_F(PresenceSocketPlane, SkipsWhatIsNoTextAndReportsEventsThatAreNone) {
  const auto controller = testing::registered_device(client_, "controller");
  const auto send = [&](json frames) {
    plane_->test_post("sockets/send",
                      {{"socket", "presence"}, {"device_id", *controller.device_id}, {"frames", frames}});
  };
  run_coroutine(io_, [&]() -> asio::awaitable<void> {
    auto presence = co_await connect_presence(client_, controller);
    send(json::array(
        {{{"type", "binary"}, {"base64", "e30="}},
         {{"type", "ping"}},
         {{"type", "json"}, {"value", {{"type", "session.rejected"}, {"session_id", "s"}, {"extra", {1, 2}}}}},
         {{"type", "json"}, {"value", {{"session_id", "s"}}}},
         {{"type", "close"}}}));
    const PresenceEvent event = co_await next_presence_event(presence);
    EXPECT_EQ(event.type, "session.rejected");
    EXPECT_EQ(event.fields.at("extra"), json::array({1, 2}));
    try {
      co_await next_presence_event(presence);
      ADD_FAILURE() << "an event without type was read";
    } catch (const Error& error) {
      EXPECT_EQ(error.message(), "missing field `type` at line 1 column 18");
    }
    try {
      co_await next_presence_event(presence);
      ADD_FAILURE() << "read past the end";
    } catch (const Error& error) {
      EXPECT_EQ(error.message(), "presence socket closed");
    }
  }());
}

TEST_F(PresenceSocketPlane, RefusedSignInsFail) {
  const auto controller = testing::registered_device(client_, "controller");
  const auto connect = [&](DeviceRecord record) -> asio::awaitable<void> {
    co_await connect_presence(client_, record);
  };

  auto stranger = controller;
  stranger.device_id = "not-a-device";
  EXPECT_EQ(failure_of(connect(stranger)), "presence authentication failed");
  plane_->test_post("faults/socket", {{"socket", "presence"}, {"mode", "error"}, {"times", 1}});
  EXPECT_EQ(failure_of(connect(controller)), "presence authentication failed");
  plane_->test_post("faults/socket", {{"socket", "presence"}, {"mode", "401"}, {"times", 1}});
  EXPECT_EQ(failure_of(connect(controller)), "The WebSocket handshake was declined by the remote peer");

  const auto requests = plane_->test_get("logs/requests").size();
  auto unregistered = controller;
  unregistered.device_id.reset();
  EXPECT_EQ(failure_of(connect(unregistered)), "device is not registered");
  EXPECT_EQ(plane_->test_get("logs/requests").size(), requests);
}

}  // namespace
}  // namespace lumanor::client_core

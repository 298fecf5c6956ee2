// Two peers on the local control plane's session socket, plain and over TLS, with the plane's
// fault injection for what a real server might send.
#include <gtest/gtest.h>

#include <cstdlib>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "lumanor/client_core/plane/api_client.h"
#include "lumanor/client_core/sockets/session_message.h"
#include "lumanor/client_core/sockets/session_socket.h"
#include "lumanor/protocol/error.h"
#include "lumanor/protocol/json/json_dom.h"
#include "lumanor/test_support/local_plane.h"
#include "plane/plane_client.h"
#include "run_coroutine.h"

namespace lumanor::client_core {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using nlohmann::json;
using test_support::LocalPlane;
using testing::failure_of;
using testing::run_coroutine;

struct Session {
  std::string id, agent_ticket, controller_ticket;
};

Session new_session(const LocalPlane& plane) {
  const json made = plane.test_post("sessions", json::object());
  return {made["session_id"], made["tickets"]["agent"], made["tickets"]["controller"]};
}

// Sends `from` text frames into one end's socket as the server.
void inject(const LocalPlane& plane, const Session& session, std::string_view role, json frames) {
  plane.test_post("sockets/send",
                  {{"socket", "session"}, {"session_id", session.id}, {"role", role}, {"frames", frames}});
}

// One end of a session: joins, waits for its peer, sends its key and reads until the peer's
// key, sends `relay` and reads until the peer's relay message, which it returns.
asio::awaitable<json> exchange(const ApiClient& client, std::string ticket, std::string key, json relay,
                               std::optional<SessionSocket>& kept) {
  auto socket = co_await connect_session_socket(client, ticket);
  co_await wait_for_peer_ready(socket);
  // Built outside the co_await (client-core/README.md, "g++ 12 and coroutines").
  const json key_signal = signal_message(1, "key", json::object({{"public_key", key}}));
  co_await send_session_message(socket, key_signal);
  for (;;) {
    const json message = co_await next_session_message(socket);
    if (payload_kind(message) == "key") {
      EXPECT_NE(message["payload"]["public_key"], key);
      break;
    }
  }
  co_await send_session_message(socket, relay);
  json received;
  do {
    received = co_await next_session_message(socket);
  } while (message_type(received) != "relay");
  kept.emplace(std::move(socket));
  co_return received;
}

class SessionSocketPlane : public testing::SharedPlaneTest {};

void two_peers_exchange_and_close(const std::string& base_url, const Session& session) {
  const ApiClient client(base_url);
  asio::io_context io;
  const auto session_id = *protocol::parse_uuid("0f8fad5b-d9cb-469f-a165-70867728950e");
  const json frame = relay_frame_message(5, {{session_id, 5, 480, 270, 0, 1, "jpeg", false}, "bm9uY2U", "c2VhbGVk"});
  const json input = relay_input_message(7, {{session_id, 7, "key"}, "aW5wdXQ", "a2V5"});
  std::optional<SessionSocket> agent, controller;
  const auto [at_agent, at_controller] =
      run_coroutine(io, exchange(client, session.agent_ticket, "agent-key", frame, agent) &&
                            exchange(client, session.controller_ticket, "controller-key", input, controller));
  EXPECT_EQ(input_envelope(at_agent), input_envelope(input));
  EXPECT_EQ(frame_envelope(at_controller), frame_envelope(frame));

  // One end leaves; the other's next read ends.
  controller.reset();
  EXPECT_EQ(failure_of(io, [&]() -> asio::awaitable<void> { co_await next_session_message(*agent); }()),
            "session socket closed");
}

TEST_F(SessionSocketPlane, TwoPeersExchangeKeysAndRelayMessagesAndSeeTheCloseOfTheOther) {
  two_peers_exchange_and_close(plane_->base_url(), new_session(*plane_));
}

TEST_F(SessionSocketPlane, SkipsWhatIsNoTextAndDropsEverythingBeforePeerReady) {
  const auto session = new_session(*plane_);
  const ApiClient client(plane_->base_url());
  asio::io_context io;
  run_coroutine(io, [&]() -> asio::awaitable<void> {
    auto agent = co_await connect_session_socket(client, session.agent_ticket);
    // Before the peer is there: a signal that wait_for_peer_ready must drop.
    inject(*plane_, session, "agent", json::array({{{"type", "json"}, {"value", signal_message(9, "key", {})}}}));
    auto controller = co_await connect_session_socket(client, session.controller_ticket);
    co_await (wait_for_peer_ready(agent) && wait_for_peer_ready(controller));
    inject(*plane_, session, "agent",
           json::array(
               {{{"type", "binary"}, {"base64", "e30="}}, {{"type", "ping"}, {"data", "{}"}}, {{"type", "pong"}}}));
    const json stop_message = {{"type", "stop"}, {"seq", 3}, {"payload", json::object()}};
    co_await send_session_message(controller, stop_message);
    const json stop = co_await next_session_message(agent);
    EXPECT_EQ(message_type(stop), "stop");
  }());
}

TEST_F(SessionSocketPlane, RefusedTicketsFailTheJoin) {
  const auto session = new_session(*plane_);
  const ApiClient client(plane_->base_url());
  asio::io_context io;
  const auto join = [&](std::string ticket) -> asio::awaitable<void> {
    co_await connect_session_socket(client, ticket);
  };

  plane_->test_post("faults/socket", {{"socket", "session"}, {"mode", "error"}, {"times", 1}});
  EXPECT_EQ(failure_of(io, join(session.agent_ticket)), "session ticket was not accepted");
  // A close frame with no reason is a first message of empty text.
  plane_->test_post("faults/socket", {{"socket", "session"}, {"mode", "close"}, {"times", 1}});
  EXPECT_EQ(failure_of(io, join(session.agent_ticket)), protocol::parse_json_dom("").error().text());
  EXPECT_EQ(failure_of(io, join("unknown-ticket")), "The WebSocket handshake was declined by the remote peer");

  const auto requests = plane_->test_get("logs/requests").size();
  EXPECT_EQ(failure_of(io, join(session.agent_ticket + "\nx-extra: 1")), "invalid value for HTTP header authorization");
  EXPECT_EQ(plane_->test_get("logs/requests").size(), requests);
}

TEST(SessionSocketTls, TwoPeersJoinOverVerifiedTls) {
  LocalPlane plane({.tls = true});
  const auto session = new_session(plane);
  asio::io_context io;
  // Without the test CA among the trusted roots the plane's certificate is refused.
  const std::string refused = failure_of(io, [&]() -> asio::awaitable<void> {
    co_await connect_session_socket(ApiClient(plane.base_url()), session.agent_ticket);
  }());
  EXPECT_NE(refused.find("certificate verify failed"), std::string::npos) << refused;

  ::setenv("SSL_CERT_FILE", plane.ca_file().c_str(), 1);
  two_peers_exchange_and_close(plane.base_url(), session);
  // The certificate names localhost too; the name checked is the one dialled.
  const auto second = new_session(plane);
  const std::string by_name = "https://localhost:" + std::to_string(plane.port());
  two_peers_exchange_and_close(by_name, second);
  ::unsetenv("SSL_CERT_FILE");
}

}  // namespace
}  // namespace lumanor::client_core

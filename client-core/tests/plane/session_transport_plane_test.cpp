// Two client-core ends choosing their session transport through the local control plane, with
// the plane's coturn for the relayed route and its forwarding faults for lost signals.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <stdexcept>
#include <string>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>

#include "lumanor/client_core/plane/api_client.h"
#include "lumanor/client_core/session/connectivity_report.h"
#include "lumanor/client_core/session/session_transport.h"
#include "lumanor/client_core/sockets/session_message.h"
#include "lumanor/client_core/sockets/session_socket.h"
#include "lumanor/protocol/error.h"
#include "lumanor/test_support/local_plane.h"
#include "plane/plane_client.h"
#include "plane/plane_session.h"
#include "run_coroutine.h"

namespace lumanor::client_core {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::failure_in;
using testing::loopback_options;
using testing::new_session;
using testing::PlaneSession;
using testing::run_coroutine;

// Long enough for any loopback negotiation on a loaded machine, short enough for the coroutine's
// time limit.
constexpr auto DEADLINE = std::chrono::milliseconds(60s);

WebRtc& webrtc_of(NegotiatedTransport& outcome) {
  auto* transport = std::get_if<SessionTransport>(&outcome);
  if (transport == nullptr || !std::holds_alternative<WebRtc>(*transport))
    throw std::runtime_error("no WebRTC transport");
  return std::get<WebRtc>(*transport);
}

std::optional<std::string> relay_reason(const NegotiatedTransport& outcome) {
  const auto* transport = std::get_if<SessionTransport>(&outcome);
  if (transport == nullptr || !std::holds_alternative<Relay>(*transport)) return std::nullopt;
  return std::get<Relay>(*transport).reason;
}

// The fallback signals the plane saw from each end of the session.
json fallback_signals(const test_support::LocalPlane& plane, const PlaneSession& session) {
  json found = json::array();
  for (const auto& event : plane.test_get("logs/socket_events")) {
    if (event.value("session_id", "") == session.id && event.value("kind", "") == "transport.fallback") {
      found.push_back({{"from", event["from"]}, {"message", json::parse(event["text"].get<std::string>())}});
    }
  }
  return found;
}

json fallback_from(std::string_view role, std::string_view reason) {
  return {
      {"from", role},
      {"message", signal_message(2, "transport.fallback", {{"transport", FALLBACK_TRANSPORT}, {"reason", reason}})}};
}

// JSON both ways, and texts up to the 1 MiB limit; one byte more is refused and sends nothing.
asio::awaitable<void> expect_exchange_up_to_the_limit(WebRtc& controller, WebRtc& agent) {
  const json to_agent = {{"to", "agent"}};
  const json to_controller = {{"to", "controller"}};
  co_await send_json(controller, to_agent);
  EXPECT_EQ(co_await recv_json(agent), to_agent);
  co_await send_json(agent, to_controller);
  EXPECT_EQ(co_await recv_json(controller), to_controller);

  // The text of a JSON string is its characters and two quotes.
  const json largest = std::string(MAX_DATA_CHANNEL_MESSAGE - 2, 'x');
  const json one_more = std::string(MAX_DATA_CHANNEL_MESSAGE - 1, 'x');
  co_await send_json(agent, largest);
  EXPECT_EQ(co_await failure_in(send_json(agent, one_more)),
            std::string("WebRTC data-channel message exceeds the 1 MiB session limit"));
  co_await send_json(agent, "after");
  EXPECT_EQ(co_await recv_json(controller), largest);
  EXPECT_EQ(co_await recv_json(controller), std::string("after"));
}

// What was sent before the close still arrives; then the channel is closed for good.
asio::awaitable<void> expect_close_ends_the_peer(WebRtc& closing, WebRtc& peer) {
  co_await send_json(closing, 1);
  co_await send_json(closing, 2);
  close_transport(closing);
  EXPECT_EQ(co_await recv_json(peer), 1);
  EXPECT_EQ(co_await recv_json(peer), 2);
  EXPECT_EQ(co_await failure_in(recv_json(peer)), std::string("WebRTC data channel closed"));
  EXPECT_EQ(co_await failure_in(recv_json(peer)), std::string("WebRTC data channel closed"));
  EXPECT_EQ(co_await failure_in(send_json(closing, 3)), std::string("WebRTC data-channel send failed"));
}

class SessionTransportPlane : public testing::SharedPlaneTest {
 protected:
  static void SetUpTestSuite() { plane_.make(test_support::LocalPlaneOptions{.turn = "coturn"}); }

  // Both ends joined and told that the other is there.
  asio::awaitable<std::pair<SessionSocket, SessionSocket>> join(const PlaneSession& session) {
    auto agent = co_await connect_session_socket(client_, session.agent_ticket);
    auto controller = co_await connect_session_socket(client_, session.controller_ticket);
    co_await (wait_for_peer_ready(agent) && wait_for_peer_ready(controller));
    co_return std::pair(std::move(agent), std::move(controller));
  }

  asio::io_context io_;
  const ApiClient client_{plane_->base_url()};
};

TEST_F(SessionTransportPlane, BothEndsGetTheDataChannelExchangeJsonAndReportADirectRoute) {
  const auto session = new_session(*plane_);
  run_coroutine(io_, [&]() -> asio::awaitable<void> {
    auto [agent, controller] = co_await join(session);
    auto [offered, answered] = co_await (
        negotiate_transport(controller, NegotiationRole::Offerer, session.turn, DEADLINE, loopback_options()) &&
        negotiate_transport(agent, NegotiationRole::Answerer, session.turn, DEADLINE, loopback_options()));
    WebRtc& at_controller = webrtc_of(offered);
    WebRtc& at_agent = webrtc_of(answered);

    co_await expect_exchange_up_to_the_limit(at_controller, at_agent);

    const std::array ends{&offered, &answered};
    for (auto* end : ends) {
      const auto report = connectivity_report(std::get<SessionTransport>(*end));
      EXPECT_EQ(report.transport, "webrtc");
      EXPECT_EQ(report.route, "direct");
      EXPECT_EQ(report.local_candidate_type, "host");
      EXPECT_EQ(report.remote_candidate_type, "host");
      EXPECT_EQ(report.protocol, "udp");
      EXPECT_TRUE(report.rtt_ms.has_value());
      EXPECT_EQ(transport_label(std::get<SessionTransport>(*end)), "WebRTC ICE (direct or TURN)");
    }

    co_await expect_close_ends_the_peer(at_controller, at_agent);
    EXPECT_EQ(fallback_signals(*plane_, session), json::array());
  }());
}

TEST_F(SessionTransportPlane, ARelayOnlyConnectionReportsTheTurnRoute) {
  const auto session = new_session(*plane_);
  auto options = loopback_options();
  options.relay_only = true;
  run_coroutine(io_, [&]() -> asio::awaitable<void> {
    auto [agent, controller] = co_await join(session);
    auto [offered, answered] =
        co_await (negotiate_transport(controller, NegotiationRole::Offerer, session.turn, DEADLINE, options) &&
                  negotiate_transport(agent, NegotiationRole::Answerer, session.turn, DEADLINE, options));
    co_await send_json(webrtc_of(offered), "through the relay");
    EXPECT_EQ(co_await recv_json(webrtc_of(answered)), std::string("through the relay"));
    const auto report = connectivity_report(std::get<SessionTransport>(offered));
    EXPECT_EQ(report.route, "relay");
    EXPECT_EQ(report.local_candidate_type, "relay");
    EXPECT_EQ(report.protocol, "udp");
    EXPECT_TRUE(report.rtt_ms.has_value());
  }());
}

// The plane loses both descriptions: the controller's shorter deadline passes first, and the
// agent, still waiting for the offer, takes the controller's fallback signal instead.
TEST_F(SessionTransportPlane, LostDescriptionsEndBothOnTheRelayAfterEachSentItsFallbackSignal) {
  const auto session = new_session(*plane_);
  plane_->test_post("faults/forwarding", {{"kinds", {"webrtc.offer", "webrtc.answer"}}, {"session_id", session.id}});
  run_coroutine(io_, [&]() -> asio::awaitable<void> {
    auto [agent, controller] = co_await join(session);
    auto [offered, answered] =
        co_await (negotiate_transport(controller, NegotiationRole::Offerer, session.turn, 2s, loopback_options()) &&
                  negotiate_transport(agent, NegotiationRole::Answerer, session.turn, DEADLINE, loopback_options()));
    EXPECT_EQ(relay_reason(offered), REASON_TIMED_OUT);
    EXPECT_EQ(relay_reason(answered), REASON_PEER_FALLBACK);
    // The agent's own signal waits unread at the controller.
    EXPECT_TRUE(is_fallback_signal(co_await next_session_message(controller)));
  }());
  EXPECT_EQ(fallback_signals(*plane_, session),
            json::array({fallback_from("controller", REASON_TIMED_OUT), fallback_from("agent", REASON_PEER_FALLBACK)}));
}

// The stopping end sends "stop" where its peer waits for a description; the peer ends its
// session and leaves, and the stopping end sees its socket close with no fallback signal.
TEST_F(SessionTransportPlane, APeerStopDuringNegotiationEndsBothEndsWithoutFallback) {
  for (const auto role : {NegotiationRole::Offerer, NegotiationRole::Answerer}) {
    SCOPED_TRACE(role == NegotiationRole::Offerer ? "the agent stops" : "the controller stops");
    const auto session = new_session(*plane_);
    run_coroutine(io_, [&]() -> asio::awaitable<void> {
      auto [agent, controller] = co_await join(session);
      auto& stopping = role == NegotiationRole::Offerer ? agent : controller;
      std::optional<SessionSocket> negotiating(std::move(role == NegotiationRole::Offerer ? controller : agent));
      const json stop = {{"type", "stop"}, {"seq", 9}, {"payload", json::object()}};
      co_await send_session_message(stopping, stop);
      const auto outcome = co_await negotiate_transport(*negotiating, role, session.turn, DEADLINE, loopback_options());
      EXPECT_TRUE(std::holds_alternative<PeerStopped>(outcome));
      negotiating.reset();
      // An offer sent before the stop was read may come first; nothing else does.
      for (;;) {
        const std::string failure = co_await failure_in([&]() -> asio::awaitable<void> {
          const auto message = co_await next_session_message(stopping);
          EXPECT_EQ(payload_kind(message), "webrtc.offer") << message;
        }());
        if (failure != "succeeded") {
          EXPECT_EQ(failure, "session socket closed");
          break;
        }
      }
    }());
    EXPECT_EQ(fallback_signals(*plane_, session), json::array());
  }
}

// The negotiation fails on the closed socket and its fallback signal cannot go out: the socket's
// own end is the error, not what writing to the dead connection says.
TEST_F(SessionTransportPlane, ASocketThatFailsDuringTheNegotiationFailsItWithTheSocketsOwnError) {
  const auto session = new_session(*plane_);
  run_coroutine(io_, [&]() -> asio::awaitable<void> {
    auto joined = co_await join(session);
    auto& controller = joined.second;
    { auto leaving = std::move(joined.first); }  // the agent leaves, and the plane closes the other end
    EXPECT_EQ(co_await failure_in(next_session_message(controller)), std::string("session socket closed"));

    EXPECT_EQ(co_await failure_in(negotiate_transport(controller, NegotiationRole::Offerer, session.turn, DEADLINE,
                                                      loopback_options())),
              std::string("session socket closed"));
  }());
}

}  // namespace
}  // namespace lumanor::client_core

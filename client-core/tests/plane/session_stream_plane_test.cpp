// The session stream over a real data channel, through the local control plane: the test plays
// the other end with client-core's own pieces, answers the offer and then reads nothing from
// its channel, so the stream's sends back up until they wait for room.
#include <gtest/gtest.h>

#include <string>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "lumanor/client_core/plane/api_client.h"
#include "lumanor/client_core/session/key_signal.h"
#include "lumanor/client_core/session/session_stream.h"
#include "lumanor/client_core/sockets/session_message.h"
#include "lumanor/client_core/sockets/session_socket.h"
#include "lumanor/protocol/error.h"
#include "plane/plane_client.h"
#include "plane/plane_session.h"
#include "run_coroutine.h"

namespace lumanor::client_core {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::PlaneSession;

// Sends the largest message there is, pass after pass, as long as the stream takes them.
class Flooding : public SessionRole {
 public:
  void keys_agreed(protocol::SessionKeys) override {}
  asio::awaitable<void> before_wait(SessionStream& stream) override {
    const json largest = std::string(MAX_DATA_CHANNEL_MESSAGE - 2, 'a');
    while (sends < 256 && co_await stream.send(largest)) ++sends;
  }
  asio::awaitable<void> on_message(SessionStream&, const json&) override { co_return; }

  int sends = 0;
};

class SessionStreamPlane : public testing::SharedPlaneTest {
 protected:
  static void SetUpTestSuite() { plane_.make(test_support::LocalPlaneOptions{.turn = "coturn"}); }

  // The stream's end: how it ended, or its error.
  asio::awaitable<std::string> stream_end(const PlaneSession& session, SessionStreamOptions options) {
    const SessionTicket ticket(session.id, *protocol::parse_uuid(session.id), session.controller_ticket, session.turn);
    const DeviceRecord unregistered;  // the route report fails at once; the session goes on
    SessionObserver silent;
    co_return co_await testing::failure_in([&]() -> asio::awaitable<void> {
      const auto end = co_await run_session_stream(client_, unregistered, ticket, stop_, flooding_, silent, options);
      if (end == SessionEnd::StoppedHere) throw Error("stopped here");
    }());
  }

  // The other end: joins, answers the data channel, reads nothing from it and waits on the
  // socket for the stream's "stop" or its leaving; the first message that ended the wait.
  asio::awaitable<std::string> silent_end(const PlaneSession& session) {
    auto socket = co_await connect_session_socket(client_, session.agent_ticket);
    co_await wait_for_peer_ready(socket);
    const auto own_key = key_signal(protocol::new_x25519_secret());
    co_await send_session_message(socket, own_key);
    auto negotiated = co_await negotiate_transport(socket, NegotiationRole::Answerer, session.turn,
                                                   TRANSPORT_NEGOTIATION_DEADLINE, testing::loopback_options());
    EXPECT_TRUE(std::holds_alternative<SessionTransport>(negotiated));
    for (;;) {
      std::string seen;
      const auto failure = co_await testing::failure_in([&]() -> asio::awaitable<void> {
        const auto message = co_await next_session_message(socket);
        seen = message_type(message).value_or("");
      }());
      if (failure != "succeeded") co_return failure;
      if (seen == "stop") co_return seen;
    }
  }

  SessionStreamOptions options() const {
    SessionStreamOptions options;
    options.stop_sequence = fixed_sequence(9);
    options.fallback_sequence = fixed_sequence(9);
    options.limits.negotiation_options = testing::loopback_options();
    return options;
  }

  asio::io_context io_;
  const ApiClient client_{plane_->base_url()};
  StopSignal stop_;
  Flooding flooding_;
};

TEST_F(SessionStreamPlane, ASendThatTheDataChannelNeverTakesEndsTheSessionAtTheStallLimit) {
  const auto session = testing::new_session(*plane_);
  auto options = this->options();
  options.limits.send_stall = 500ms;
  testing::run_coroutine(io_, [&]() -> asio::awaitable<void> {
    auto [stream, peer] = co_await (stream_end(session, options) && silent_end(session));
    EXPECT_EQ(stream, "WebRTC data-channel send stalled: nothing was sent for 500 ms");
    EXPECT_EQ(peer, "session socket closed");
  }());
  EXPECT_LT(flooding_.sends, 256) << "no send ever had to wait";
}

TEST_F(SessionStreamPlane, TheStopEndsASendThatWaitsForRoomOnTheDataChannel) {
  const auto session = testing::new_session(*plane_);
  auto options = this->options();
  options.limits.send_stall = 60s;
  testing::run_coroutine(io_, [&]() -> asio::awaitable<void> {
    auto stop_soon = [&]() -> asio::awaitable<bool> {
      while (flooding_.sends == 0) {
        asio::steady_timer look(co_await asio::this_coro::executor, 50ms);
        co_await look.async_wait(asio::use_awaitable);
      }
      asio::steady_timer later(co_await asio::this_coro::executor, 1s);
      co_await later.async_wait(asio::use_awaitable);
      stop_.request();
      co_return true;
    };
    auto [stream, peer, stopped] = co_await (stream_end(session, options) && silent_end(session) && stop_soon());
    EXPECT_EQ(stream, "stopped here");
    EXPECT_EQ(peer, "stop");
    EXPECT_TRUE(stopped);
  }());
  EXPECT_LT(flooding_.sends, 256) << "no send ever had to wait";
}

}  // namespace
}  // namespace lumanor::client_core

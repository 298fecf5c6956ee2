// The session socket (and the presence socket's sign-in) against a scripted server: what the
// first message may be and how long it may take, what the stream may carry after "ready",
// the size limit, and sends that are given up.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "lumanor/client_core/sockets/presence_socket.h"
#include "lumanor/client_core/sockets/session_message.h"
#include "lumanor/client_core/sockets/session_socket.h"
#include "lumanor/protocol/device_key.h"
#include "lumanor/protocol/error.h"
#include "lumanor/protocol/json/json_dom.h"
#include "run_coroutine.h"
#include "scripted_websocket_server.h"

namespace lumanor::client_core {
namespace {

namespace asio = boost::asio;
using Server = testing::ScriptedWebSocketServer;
using testing::failure_of;
using testing::run_coroutine;
using namespace asio::experimental::awaitable_operators;
using namespace std::chrono_literals;

constexpr std::string_view TICKET = "ticket-0123456789abcdef";

std::string json_error_of(std::string_view text) { return protocol::parse_json_dom(text).error().text(); }

// The error of joining, or "succeeded" when the first message was taken as "ready".
std::string join(Server& server, std::string_view ticket = TICKET) {
  asio::io_context io;
  return testing::failure_of(
      io, [&]() -> asio::awaitable<void> { co_await connect_session_socket(ApiClient(server.base_url()), ticket); }());
}

TEST(SessionSocketStream, TakesTheFirstMessageAsTextWhateverItsKind) {
  const struct {
    const char* name;
    Server::Step first;
    std::string outcome;
  } cases[] = {
      {"text ready", Server::text(R"({"seq":0,"type":"ready"})"), "succeeded"},
      {"ping holding ready", Server::ping(R"({"type":"ready"})"), "succeeded"},
      {"binary holding ready", Server::binary(R"({"type":"ready"})"), "succeeded"},
      {"other type", Server::text(R"({"type":"error","error":"ticket refused"})"), "session ticket was not accepted"},
      {"type not text", Server::text(R"({"type":["ready"]})"), "session ticket was not accepted"},
      {"not json", Server::text("ready"), json_error_of("ready")},
      {"empty ping", Server::ping(""), json_error_of("")},
      {"close with a reason", Server::close("go away"), json_error_of("go away")},
      {"binary not utf-8", Server::binary("\xff\xfe"), "WebSocket message is not valid UTF-8"},
      {"dropped", Server::drop(), "session socket closed before ready"},
  };
  for (const auto& c : cases) {
    Server server({c.first});
    EXPECT_EQ(join(server), c.outcome) << c.name;
  }
}

TEST(SessionSocketStream, ChecksTheTicketAsAHeaderValueBeforeDialling) {
  Server refused({});
  EXPECT_EQ(join(refused, "ticket\nx-injected: 1"), "invalid value for HTTP header authorization");
  EXPECT_EQ(join(refused, std::string("tick\0et", 7)), "invalid value for HTTP header authorization");
  EXPECT_EQ(join(refused, "ticket\x7f"), "invalid value for HTTP header authorization");
  EXPECT_EQ(refused.connections(), 0);

  const std::string wide = "t\xc3\xa9\x80\xff\tcket";
  Server accepted({Server::text(R"({"type":"ready"})")});
  EXPECT_EQ(join(accepted, wide), "succeeded");
  EXPECT_EQ(accepted.authorization(), "Bearer " + wide);
}

TEST(SessionSocketStream, SkipsBinaryAndPingAfterReadyAndEndsWithClosed) {
  const std::string largest = "\"" + std::string(MAX_SESSION_MESSAGE - 2, 'a') + "\"";
  Server server({Server::text(R"({"type":"ready"})"), Server::binary("{}"), Server::ping("x"),
                 Server::text(R"({"type":"peer.ready"})"), Server::binary("[]"), Server::text("[1]"),
                 Server::text(largest), Server::close("bye")});
  asio::io_context io;
  run_coroutine(io, [&]() -> asio::awaitable<void> {
    auto socket = co_await connect_session_socket(ApiClient(server.base_url()), TICKET);
    co_await wait_for_peer_ready(socket);
    const nlohmann::json first = co_await next_session_message(socket);
    EXPECT_EQ(first.dump(), "[1]");
    const nlohmann::json second = co_await next_session_message(socket);
    EXPECT_EQ(second.get<std::string>().size(), MAX_SESSION_MESSAGE - 2);
    for (int time = 0; time < 2; ++time) {
      try {
        co_await next_session_message(socket);
        ADD_FAILURE() << "read past the end";
      } catch (const Error& error) {
        EXPECT_EQ(error.message(), "session socket closed");
      }
    }
  }());
}

TEST(SessionSocketStream, RefusesAMessageAboveTheSessionLimit) {
  Server server({Server::text(R"({"type":"ready"})"), Server::text(std::string(MAX_SESSION_MESSAGE + 1, ' ') + "1")});
  asio::io_context io;
  run_coroutine(io, [&]() -> asio::awaitable<void> {
    auto socket = co_await connect_session_socket(ApiClient(server.base_url()), TICKET);
    try {
      co_await next_session_message(socket);
      ADD_FAILURE() << "an oversized message was read";
    } catch (const Error& error) {
      EXPECT_EQ(error.message(), "WebSocket message exceeds the limit of 1048576 bytes");
    }
    try {
      co_await send_session_message(socket, std::string(MAX_SESSION_MESSAGE, 'a'));
      ADD_FAILURE() << "an oversized message was sent";
    } catch (const Error& error) {
      EXPECT_EQ(error.message(), "session message exceeds the 1 MiB session limit");
    }
  }());
}

// A server that accepts the upgrade and then says nothing must not hold a join or a sign-in
// for ever.
TEST(SessionSocketStream, ASilentServerTimesOutTheJoinAndThePresenceSignIn) {
  Server silent_session({});
  asio::io_context io;
  EXPECT_EQ(failure_of(io,
                       [&]() -> asio::awaitable<void> {
                         co_await connect_session_socket(ApiClient(silent_session.base_url()), TICKET, 100ms);
                       }()),
            "timed out waiting for the session socket to be ready");

  DeviceRecord record;
  record.secret = protocol::generate_signing_key().secret();
  record.device_id = "device-1";
  Server silent_presence({});
  EXPECT_EQ(failure_of(io,
                       [&]() -> asio::awaitable<void> {
                         co_await connect_presence(ApiClient(silent_presence.base_url()), record, 100ms);
                       }()),
            "timed out waiting for presence authentication");
}

// A server that reads nothing until released fills the socket's buffers, so a send then waits
// in the middle of its frame; giving up on it there must not cut the frame in half.
TEST(SessionSocketStream, AnAbandonedSendStillGoesOutWhole) {
  const std::string after = "\"after\"";
  std::promise<void> release;
  std::vector<std::string> received;
  // Reads up to the last message and confirms it, so that the client stays until then.
  const auto read_to_the_last = [&](Server::WebSocket& ws) {
    while (received.empty() || received.back() != after) {
      boost::beast::flat_buffer buffer;
      ws.read(buffer);
      received.push_back(boost::beast::buffers_to_string(buffer.data()));
    }
    Server::text("{}")(ws);
  };
  const nlohmann::json message = std::string(MAX_SESSION_MESSAGE - 2, 'a');
  int whole_sends = 0;
  {  // the server's thread is joined before its record is read
    Server server({Server::text(R"({"type":"ready"})"),
                   [waiting = release.get_future().share()](Server::WebSocket&) { waiting.wait_for(20s); },
                   read_to_the_last});
    asio::io_context io;
    run_coroutine(io, [&]() -> asio::awaitable<void> {
      auto socket = co_await connect_session_socket(ApiClient(server.base_url()), TICKET);
      for (; whole_sends < 64; ++whole_sends) {
        asio::steady_timer limit(io, 200ms);
        const auto first = co_await (send_session_message(socket, message) || limit.async_wait(asio::use_awaitable));
        if (first.index() == 1) break;
      }
      release.set_value();
      co_await send_session_message(socket, "after");
      co_await next_session_message(socket);
    }());
  }
  ASSERT_LT(whole_sends, 64) << "no send ever had to wait";
  // Every send that was finished, the abandoned one that had begun, and the last.
  ASSERT_EQ(received.size(), static_cast<std::size_t>(whole_sends) + 2);
  for (std::size_t index = 0; index + 1 < received.size(); ++index)
    EXPECT_TRUE(received[index] == message.dump()) << index;
}

}  // namespace
}  // namespace lumanor::client_core

namespace lumanor::client_core {
namespace {

// A server that stops reading after "ready": the socket's buffers fill, and the send that then
// gets no byte out for the stall limit fails, naming the stall, and ends the socket.
TEST(SessionSocketStream, ASendThatGetsNothingOutForTheStallLimitFailsAndEndsTheSocket) {
  std::promise<void> release;
  Server server({Server::text(R"({"type":"ready"})"),
                 [waiting = release.get_future().share()](Server::WebSocket&) { waiting.wait_for(20s); }});
  asio::io_context io;
  const nlohmann::json message = std::string(MAX_SESSION_MESSAGE - 2, 'a');
  run_coroutine(io, [&]() -> asio::awaitable<void> {
    auto socket = co_await connect_session_socket(ApiClient(server.base_url()), TICKET, SESSION_READY_LIMIT, 300ms);
    std::string failure = "succeeded";
    for (int sends = 0; sends < 256 && failure == "succeeded"; ++sends) {
      failure = co_await testing::failure_in(send_session_message(socket, message));
    }
    EXPECT_EQ(failure, "WebSocket send stalled: nothing was written for 300 ms");
    EXPECT_EQ(co_await testing::failure_in(send_session_message(socket, "after")), "WebSocket connection closed");
  }());
  release.set_value();
}

// A server that reads nothing more never answers the close: the close gives up at its own short
// limit and drops the connection, instead of waiting out the stream's handshake limit, or the
// send stall limit (set here far beyond the test's own limit), which are both far longer.
TEST(SessionSocketStream, AnOrderlyCloseThatTheServerNeverAnswersEndsAtItsLimit) {
  std::promise<void> release;
  Server server({Server::text(R"({"type":"ready"})"),
                 [waiting = release.get_future().share()](Server::WebSocket&) { waiting.wait_for(60s); }});
  asio::io_context io;
  run_coroutine(io, [&]() -> asio::awaitable<void> {
    auto socket = co_await connect_session_socket(ApiClient(server.base_url()), TICKET, SESSION_READY_LIMIT, 120s);
    co_await socket.close();
    EXPECT_EQ(co_await testing::failure_in(send_session_message(socket, "after")), "WebSocket connection closed");
  }());
  release.set_value();
}

}  // namespace
}  // namespace lumanor::client_core

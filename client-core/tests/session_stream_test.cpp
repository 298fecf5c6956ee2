// The session stream against a scripted session socket: the peer's side is a fixed script
// ("ready", "peer.ready", its key, the fallback signal that puts the session on the relay, then
// whatever the case needs), this side is the stream as the agent runs it, with a role that
// records what reaches it and sends what the case asks for.
#include "lumanor/client_core/session/session_stream.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <string>
#include <vector>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "lumanor/client_core/session/key_signal.h"
#include "lumanor/client_core/sockets/session_message.h"
#include "lumanor/protocol/error.h"
#include "run_coroutine.h"
#include "scripted_websocket_server.h"

namespace lumanor::client_core {
namespace {

namespace asio = boost::asio;
using Server = testing::ScriptedWebSocketServer;
using namespace std::chrono_literals;
using nlohmann::json;

constexpr std::string_view SESSION_ID = "0f8fad5b-d9cb-469f-a165-70867728950e";

// The peer's side up to the relay: the stream (answering) reads the fallback signal where it
// waits for the offer.
std::vector<Server::Step> joined_on_the_relay() {
  const auto peer_key = key_signal(protocol::new_x25519_secret());
  return {Server::text(R"({"type":"ready"})"), Server::text(R"({"type":"peer.ready"})"), Server::text(peer_key.dump()),
          Server::text(fallback_signal(2, "peer's own").dump())};
}

// Records the messages that reach it; raises the stop at the `stop_at`th; runs `each_pass`
// before every wait.
class RecordingRole : public SessionRole {
 public:
  using Pass = std::function<asio::awaitable<void>(SessionStream&)>;
  RecordingRole(StopSignal& stop, std::size_t stop_at = 0, Pass each_pass = {})
      : stop_(stop), stop_at_(stop_at), each_pass_(std::move(each_pass)) {}

  void keys_agreed(protocol::SessionKeys) override {}
  asio::awaitable<void> before_wait(SessionStream& stream) override {
    if (each_pass_) co_await each_pass_(stream);
  }
  asio::awaitable<void> on_message(SessionStream&, const json& message) override {
    received.push_back(message);
    if (received.size() == stop_at_) stop_.request();
    co_return;
  }

  std::vector<json> received;

 private:
  StopSignal& stop_;
  std::size_t stop_at_;
  Pass each_pass_;
};

class SessionStreamTest : public ::testing::Test {
 protected:
  SessionStreamTest() {
    options_.negotiation_role = NegotiationRole::Answerer;
    options_.stop_sequence = fixed_sequence(9);
    options_.fallback_sequence = fixed_sequence(9);
  }

  // The stream's end against `server`: "stopped here", "stopped by the peer", or its error.
  std::string run(Server& server, SessionRole& role) {
    const ApiClient client(server.base_url());
    // Unregistered: the route report fails before anything is dialled, and the session goes on.
    const DeviceRecord record;
    const SessionTicket ticket(std::string(SESSION_ID), *protocol::parse_uuid(SESSION_ID), "ticket", {});
    SessionObserver silent;
    return testing::awaited_failure([&]() -> asio::awaitable<void> {
      const auto end = co_await run_session_stream(client, record, ticket, stop_, role, silent, options_);
      throw Error(end == SessionEnd::StoppedHere ? "stopped here" : "stopped by the peer");
    }());
  }

  SessionStreamOptions options_;
  StopSignal stop_;
};

// Messages that keep coming cannot hold a stop back: once it is raised, not one more reaches
// the role. (A wait that took whichever source it looked at first would let one through half
// the time; ten sessions make that plain.)
TEST_F(SessionStreamTest, AStopIsTakenBeforeTheMessagesThatKeepComing) {
  auto script = joined_on_the_relay();
  for (int message = 0; message < 200; ++message) script.push_back(Server::text(R"({"type":"relay","seq":1})"));
  for (int session = 0; session < 10; ++session) {
    stop_.clear();
    Server server(script);
    RecordingRole role(stop_, 3);
    EXPECT_EQ(run(server, role), "stopped here");
    EXPECT_EQ(role.received.size(), 3u);
  }
}

// A role with a source of its own (a timer here; the agent watches its local user): each time
// the source wakes, the pass hands it to the role, while the peer's messages keep reaching the
// role too. The peer then goes quiet and the stream has no tick: only the role's source ends the
// waits, until the role, having had the peer's five messages and three wakes, stops the session.
TEST_F(SessionStreamTest, TheRolesOwnSourceEndsTheWaitsBesideThePeersMessages) {
  class OwnSource : public RecordingRole {
   public:
    explicit OwnSource(StopSignal& stop) : RecordingRole(stop), stop_(stop) {}
    // The timer lives in the wait: the role outlives the stream's io_context.
    asio::awaitable<void> wake() override {
      asio::steady_timer timer(co_await asio::this_coro::executor, next_wake_);
      co_await timer.async_wait(asio::use_awaitable);
    }
    asio::awaitable<void> on_wake(SessionStream&) override {
      if (++wakes >= 3 && received.size() == 5) stop_.request();
      next_wake_ = std::chrono::steady_clock::now() + 50ms;
      co_return;
    }
    int wakes = 0;

   private:
    StopSignal& stop_;
    std::chrono::steady_clock::time_point next_wake_ = std::chrono::steady_clock::now() + 50ms;
  };

  std::promise<void> release;
  auto script = joined_on_the_relay();
  script.push_back(Server::read_until("transport.fallback"));
  for (int message = 0; message < 5; ++message) script.push_back(Server::text(R"({"type":"relay","seq":1})"));
  script.push_back([quiet = release.get_future().share()](Server::WebSocket&) { quiet.wait_for(20s); });
  Server server(script);
  OwnSource role(stop_);
  EXPECT_EQ(run(server, role), "stopped here");
  EXPECT_GE(role.wakes, 3);
  release.set_value();
}

// The negotiation meets a socket that has failed: the reader's error ends the session at once,
// whatever writing the fallback signal to the dead connection would have said.
TEST_F(SessionStreamTest, ASocketThatFailsDuringTheNegotiationEndsTheSessionWithTheReadersError) {
  const auto peer_key = key_signal(protocol::new_x25519_secret());
  const struct {
    const char* name;
    Server::Step failure;
    std::string error;
  } cases[] = {
      {"closed", Server::close("gone"), "session socket closed"},
      {"dropped", Server::drop(), "session socket closed"},
      {"too long", Server::text(std::string(MAX_SESSION_MESSAGE + 1, ' ')),
       "WebSocket message exceeds the limit of 1048576 bytes"},
      {"not UTF-8", Server::text("\"\xff\xfe\""), "The WebSocket frame payload was not valid utf8"},
  };
  for (const auto& c : cases) {
    // The stream's key is read first: a connection dropped with it unread would be reset
    // instead of closed.
    Server server({Server::text(R"({"type":"ready"})"), Server::text(R"({"type":"peer.ready"})"),
                   Server::text(peer_key.dump()), Server::read_until("public_key"), c.failure});
    RecordingRole role(stop_);
    EXPECT_EQ(run(server, role), c.error) << c.name;
  }
}

// The peer says "stop" and leaves while this side is about to send: the send fails on the
// closed socket, and the session ends in order, as on the peer's stop.
TEST_F(SessionStreamTest, ASendThatFailsAfterThePeersStopEndsTheSessionInOrder) {
  auto script = joined_on_the_relay();
  script.push_back(Server::read_until("transport.fallback"));  // the stream's own: it streams from here
  script.push_back(Server::text(stop_message(5).dump()));
  script.push_back(Server::close(""));
  Server server(script);
  bool sent = true;
  RecordingRole role(stop_, 0, [&](SessionStream& stream) -> asio::awaitable<void> {
    // The stop and the close arrive meanwhile, unread.
    co_await testing::until([&] { return server.steps_played() == script.size(); });
    const json relay = {{"type", "relay"}};  // not braced inside the co_await: g++ 12 miscompiles that
    sent = co_await stream.send(relay);
  });
  EXPECT_EQ(run(server, role), "stopped by the peer");
  EXPECT_FALSE(sent);
}

// A peer that reads nothing: a send waits for room; the stop ends it and the session in order
// (the stop itself cannot go out either), and without a stop the stall limit ends the session
// with an error naming the stall.
TEST_F(SessionStreamTest, ASendToAPeerThatReadsNothingEndsOnTheStopOrAtTheStallLimit) {
  const struct {
    const char* name;
    bool stop;
    std::chrono::milliseconds stall;
    std::string end;
  } cases[] = {
      {"stopped", true, 60s, "stopped here"},
      {"stalled", false, 300ms, "WebSocket send stalled: nothing was written for 300 ms"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    stop_.clear();
    options_.limits.send_stall = c.stall;
    std::promise<void> release;
    auto script = joined_on_the_relay();
    script.push_back([waiting = release.get_future().share()](Server::WebSocket&) { waiting.wait_for(20s); });
    Server server(script);
    int sends = 0;
    const json large = std::string(MAX_SESSION_MESSAGE - 2, 'a');
    RecordingRole role(stop_, 0, [&](SessionStream& stream) -> asio::awaitable<void> {
      asio::steady_timer stop_later(co_await asio::this_coro::executor, 500ms);
      if (c.stop) stop_later.async_wait([this](boost::system::error_code) { stop_.request(); });
      while (sends < 256 && co_await stream.send(large)) ++sends;
    });
    EXPECT_EQ(run(server, role), c.end);
    EXPECT_LT(sends, 256) << "no send ever had to wait";
    release.set_value();
  }
}

}  // namespace
}  // namespace lumanor::client_core

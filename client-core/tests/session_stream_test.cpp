// The session stream against a scripted session socket, on the relay: the stop against the
// peer's messages and the role's own source, sends that fail or wait, a socket that fails.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "session_stream_fixture.h"

namespace lumanor::client_core {
namespace {

namespace asio = boost::asio;
using Server = testing::ScriptedWebSocketServer;
using testing::joined_on_the_relay;
using testing::RecordingRole;
using testing::SessionStreamTest;
using namespace std::chrono_literals;
using nlohmann::json;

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

// The stop raised from another thread while the stream waits, with the role's own source
// made ready in the same moment: the wait takes the stop, and the role's source, although
// ready, is not handed to the role. (A wait that took whichever source it looked at first
// would hand it over four times in five; ten sessions make that plain.)
TEST_F(SessionStreamTest, AStopRaisedFromAnotherThreadDuringAWaitIsTakenFirst) {
  // Its source becomes ready only from the other thread, which first raises the stop.
  class WokenFromAnotherThread : public RecordingRole {
   public:
    explicit WokenFromAnotherThread(StopSignal& stop) : RecordingRole(stop) {}

    asio::awaitable<void> wake() override {
      asio::steady_timer timer(co_await asio::this_coro::executor, 60s);
      timer_ = &timer;
      if (!waiting_told_) {
        waiting_told_ = true;
        waiting_.set_value(timer.get_executor());
      }
      try {
        co_await timer.async_wait(asio::use_awaitable);
      } catch (const boost::system::system_error&) {
        // Cancelled: by the other thread, or by the wait that another source ended.
      }
      timer_ = nullptr;
      if (!ready_.load()) throw boost::system::system_error(asio::error::operation_aborted);
    }
    asio::awaitable<void> on_wake(SessionStream&) override {
      ++wakes;
      co_return;
    }

    // From another thread, once the stream waits: the source is ready, the stop raised, and
    // the wait woken.
    void stop_and_wake() {
      auto waiting = waiting_.get_future();
      if (waiting.wait_for(20s) != std::future_status::ready) return;
      ready_ = true;
      stop_.request();
      asio::post(waiting.get(), [this] {
        if (timer_ != nullptr) timer_->cancel();
      });
    }

    int wakes = 0;

   private:
    std::promise<asio::any_io_executor> waiting_;
    bool waiting_told_ = false;
    std::atomic<bool> ready_ = false;
    asio::steady_timer* timer_ = nullptr;
  };

  for (int session = 0; session < 10; ++session) {
    stop_.clear();
    Server server(joined_on_the_relay());
    WokenFromAnotherThread role(stop_);
    std::thread other([&role] { role.stop_and_wake(); });
    EXPECT_EQ(run(server, role), "stopped here");
    other.join();
    EXPECT_EQ(role.wakes, 0) << "session " << session;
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
    auto script = testing::joined();
    script.push_back(Server::read_until("public_key"));
    script.push_back(c.failure);
    Server server(script);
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

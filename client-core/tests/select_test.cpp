#include "lumanor/client_core/sockets/inbox.h"
#include "lumanor/client_core/sockets/select.h"
#include "lumanor/client_core/sockets/stop_signal.h"

#include <gtest/gtest.h>

#include <numeric>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>

#include "run_coroutine.h"

namespace lumanor::client_core {
namespace {

namespace asio = boost::asio;
using testing::run_coroutine;
using namespace std::chrono_literals;

asio::awaitable<void> produce(Inbox<int>& inbox, int count) {
  for (int value = 0; value < count; ++value) {
    co_await inbox.send(value);
  }
}

TEST(Select, TakesEveryValueInOrderWhileAnotherSourceIsAlwaysReady) {
  asio::io_context io;
  Inbox<int> inbox(io.get_executor(), 4);
  asio::steady_timer tick(io);  // never armed: always expired, always ready
  constexpr int count = 500;
  asio::co_spawn(io, produce(inbox, count), asio::detached);

  const auto [values, ticks] = run_coroutine(io, [&]() -> asio::awaitable<std::pair<std::vector<int>, int>> {
    std::vector<int> values;
    int ticks = 0;
    while (values.size() < count) {
      auto ready = co_await select(TimerSource(tick), inbox);
      if (ready.index() == 0) {
        ++ticks;
      } else {
        values.push_back(std::get<1>(ready).value());
      }
    }
    co_return std::pair{values, ticks};
  }());

  for (int value = 0; value < count; ++value) ASSERT_EQ(values[value], value);
  // The random start gives the always-ready timer its turns without starving the values.
  EXPECT_GT(ticks, 0);
}

TEST(Select, KeepsAValueThatArrivesTogetherWithTheWinner) {
  asio::io_context io;
  Inbox<std::string> socket(io.get_executor(), 1);
  Inbox<int> data(io.get_executor(), 1);
  // Both sources become ready in one handler while the select waits on both; whichever wins,
  // the other's value must come out of the next select.
  asio::post(io, [&] {
    data.try_send(1);
    socket.try_send("message");
  });
  const auto seen = run_coroutine(io, [&]() -> asio::awaitable<std::set<std::size_t>> {
    std::set<std::size_t> seen;
    seen.insert((co_await select(socket, data)).index());
    seen.insert((co_await select(socket, data)).index());
    co_return seen;
  }());
  EXPECT_EQ(seen, (std::set<std::size_t>{0, 1}));
}

// The value arrives in the same handler that ends the other branch, so the receive is
// cancelled while its wait has already been woken: the value must stay for the next receive.
TEST(Select, AbandonedWaitLosesNothing) {
  using namespace asio::experimental::awaitable_operators;
  asio::io_context io;
  Inbox<int> inbox(io.get_executor(), 1);
  constexpr int rounds = 40;
  const auto taken = run_coroutine(io, [&]() -> asio::awaitable<std::vector<int>> {
    std::vector<int> taken;
    int abandoned = 0;
    for (int value = 0; value < rounds; ++value) {
      asio::steady_timer limit(io, asio::steady_timer::time_point::max());
      // Fires once both branches wait (a late one only lets the receive win).
      asio::steady_timer trigger(io, 1ms);
      trigger.async_wait([&, value](boost::system::error_code) {
        // Both orders: the value's wake-up queued before or after the winner's.
        if (value % 2 == 0) inbox.try_send(value);
        limit.cancel();
        if (value % 2 == 1) inbox.try_send(value);
      });
      auto first = co_await (receive(inbox) || limit.async_wait(asio::as_tuple(asio::use_awaitable)));
      if (first.index() == 0) {
        taken.push_back(std::get<0>(first).value());
        continue;
      }
      ++abandoned;
      taken.push_back((co_await receive(inbox)).value());
    }
    EXPECT_GT(abandoned, 0) << "no receive was abandoned";
    co_return taken;
  }());
  std::vector<int> expected(rounds);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(taken, expected);
}

TEST(Select, ReportsAClosedInboxAfterItsItemsAndAStopFromAnotherThread) {
  asio::io_context io;
  Inbox<int> inbox(io.get_executor(), 1);
  StopSignal stop;
  std::thread window([&stop] { stop.request(); });
  const auto first = run_coroutine(io, select(inbox, stop));
  window.join();
  EXPECT_EQ(first.index(), 1u);
  EXPECT_TRUE(stop.requested());

  ASSERT_TRUE(inbox.try_send(5));
  inbox.close();
  EXPECT_FALSE(inbox.try_send(6));
  EXPECT_EQ(run_coroutine(io, receive(inbox)), std::optional<int>(5));
  EXPECT_EQ(run_coroutine(io, receive(inbox)), std::nullopt);
}

}  // namespace
}  // namespace lumanor::client_core

namespace lumanor::client_core {
namespace {

// Sources that stay ready for ever (a timer never armed, an inbox closed) must not hold a
// stop back for a single call, however many there are.
TEST(Select, PrioritySelectTakesAReadyStopBeforeAnythingElse) {
  asio::io_context io;
  asio::steady_timer tick(io);
  Inbox<std::string> closed(io.get_executor(), 1);
  closed.close();
  StopSignal stop;
  stop.request();
  const auto [stops, others_by_plain_select] = run_coroutine(io, [&]() -> asio::awaitable<std::pair<int, int>> {
    int stops = 0;
    int others = 0;
    for (int round = 0; round < 100; ++round) {
      stops += (co_await priority_select(stop, TimerSource(tick), closed)).index() == 0;
      others += (co_await select(TimerSource(tick), closed, stop)).index() != 2;
    }
    co_return std::pair{stops, others};
  }());
  EXPECT_EQ(stops, 100);
  // Plain select shares its turns out, which is what the priority is for.
  EXPECT_GT(others_by_plain_select, 0);
}

// A stop made before any runtime, raised and cleared for the next session, and an operation
// raced against it: the operation's failure ends the race at once, and the stop abandons it.
TEST(Select, UnlessStoppedEndsOnTheOperationsFailureOrOnTheStop) {
  StopSignal stop;
  asio::io_context io;
  const auto failing = []() -> asio::awaitable<int> { throw Error("refused"); };
  EXPECT_EQ(testing::failure_of(io, [&]() -> asio::awaitable<void> { co_await unless_stopped(failing(), stop); }()),
            "refused");

  const auto never = []() -> asio::awaitable<int> {
    asio::steady_timer forever(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
    co_await forever.async_wait(asio::use_awaitable);
    co_return 1;
  };
  std::thread window([&stop] {
    std::this_thread::sleep_for(20ms);
    stop.request();
  });
  EXPECT_EQ(run_coroutine(io, unless_stopped(never(), stop)), std::nullopt);
  window.join();

  stop.clear();
  const auto quick = []() -> asio::awaitable<int> { co_return 7; };
  EXPECT_EQ(run_coroutine(io, unless_stopped(quick(), stop)), std::optional<int>(7));
}

}  // namespace
}  // namespace lumanor::client_core

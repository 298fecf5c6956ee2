#include "session/bounded_wait.h"

#include <exception>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "stall_clock.h"

namespace lumanor::client_core::session {
namespace {

namespace asio = boost::asio;

// The operation's failure as a value: `||` waits for a branch that succeeds, so a thrown
// failure would only end the race when the other branch ends.
asio::awaitable<std::exception_ptr> ended(asio::awaitable<void> operation) {
  try {
    co_await std::move(operation);
  } catch (...) {
    co_return std::current_exception();
  }
  co_return nullptr;
}

asio::awaitable<void> until_stalled(ProgressCount progress, std::chrono::milliseconds limit) {
  StallClock clock(progress(), limit);
  asio::steady_timer look(co_await asio::this_coro::executor);
  do {
    look.expires_after(clock.look_every());
    co_await look.async_wait(asio::use_awaitable);
  } while (!clock.stalled(progress()));
}

}  // namespace

asio::awaitable<bool> unless_stalled(asio::awaitable<void> operation, ProgressCount progress,
                                     std::chrono::milliseconds limit) {
  using namespace asio::experimental::awaitable_operators;
  auto first = co_await (ended(std::move(operation)) || until_stalled(std::move(progress), limit));
  if (first.index() == 1) co_return false;
  if (const auto failure = std::get<0>(first)) std::rethrow_exception(failure);
  co_return true;
}

asio::awaitable<bool> within(asio::awaitable<void> operation, std::chrono::milliseconds limit) {
  return unless_stalled(
      std::move(operation), [] { return std::uint64_t{0}; }, limit);
}

}  // namespace lumanor::client_core::session

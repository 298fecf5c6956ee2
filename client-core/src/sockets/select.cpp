/*
 * Provides the timer source for a select, a wait that never completes for a source that has
 * nothing to give, and the random index a select starts from.
 */
#include "lumanor/client_core/sockets/select.h"

#include <random>

namespace lumanor::client_core {

std::optional<TimerFired> TimerSource::poll() const {
  // Ready once the expiry has passed, so a timer set to the time_point maximum never fires and one
  // already due is ready without a wait.
  if (timer_.expiry() <= boost::asio::steady_timer::clock_type::now()) return TimerFired{};
  return std::nullopt;
}

boost::asio::awaitable<void> TimerSource::wait() const {
  // Either end is fine: expiry and cancellation both send the select back to poll().
  co_await timer_.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
}

boost::asio::awaitable<void> until_abandoned() {
  boost::asio::steady_timer never(co_await boost::asio::this_coro::executor,
                                  boost::asio::steady_timer::time_point::max());
  co_await never.async_wait(boost::asio::use_awaitable);
}

namespace detail {

std::size_t select_start(std::size_t count) {
  // Each thread has one generator, seeded once. The result lies between 0 and count - 1, so count
  // must be at least one.
  thread_local std::minstd_rand generator(std::random_device{}());
  return std::uniform_int_distribution<std::size_t>(0, count - 1)(generator);
}

}  // namespace detail
}  // namespace lumanor::client_core

#include "lumanor/client_core/sockets/select.h"

#include <random>

namespace lumanor::client_core {

std::optional<TimerFired> TimerSource::poll() const {
  if (timer_.expiry() <= boost::asio::steady_timer::clock_type::now()) return TimerFired{};
  return std::nullopt;
}

boost::asio::awaitable<void> TimerSource::wait() const {
  // Either end is fine: expiry and cancellation both send the select back to poll().
  co_await timer_.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
}

StopSignal::State::State(const boost::asio::any_io_executor& waiter)
    : waker(waiter, boost::asio::steady_timer::time_point::max()) {}

StopSignal::StopSignal(const boost::asio::any_io_executor& waiter) : state_(std::make_shared<State>(waiter)) {}

void StopSignal::request() {
  state_->requested.store(true);
  // The timer belongs to the waiter's executor; the flag is set first, so a waiter that looks
  // before this runs sees it, and one that already waits is woken.
  boost::asio::post(state_->waker.get_executor(), [state = state_] { state->waker.cancel(); });
}

std::optional<StopRequested> StopSignal::poll() const {
  if (state_->requested.load()) return StopRequested{};
  return std::nullopt;
}

boost::asio::awaitable<void> StopSignal::wait() const {
  if (state_->requested.load()) co_return;
  co_await state_->waker.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
}

namespace detail {

std::size_t select_start(std::size_t count) {
  thread_local std::minstd_rand generator(std::random_device{}());
  return std::uniform_int_distribution<std::size_t>(0, count - 1)(generator);
}

}  // namespace detail
}  // namespace lumanor::client_core

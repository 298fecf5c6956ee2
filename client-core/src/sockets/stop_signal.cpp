#include "lumanor/client_core/sockets/stop_signal.h"

#include <algorithm>
#include <functional>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace lumanor::client_core {

namespace asio = boost::asio;

void StopSignal::request() {
  std::lock_guard lock(mutex_);
  requested_.store(true);
  // Posted while the lock is held: a waker still listed belongs to a wait that has not ended,
  // so its io_context is still there to take the post.
  for (const auto& waker : wakers_) asio::post(waker->get_executor(), [waker] { waker->cancel(); });
}

std::optional<StopRequested> StopSignal::poll() const {
  if (requested()) return StopRequested{};
  return std::nullopt;
}

asio::awaitable<void> StopSignal::wait() {
  auto waker =
      std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
  {
    std::lock_guard lock(mutex_);
    if (requested()) co_return;
    wakers_.push_back(waker);
  }
  // Forgotten however the wait ends, a frame dropped unresumed included.
  const std::unique_ptr<const Waker, std::function<void(const Waker*)>> listed(
      &waker, [this](const Waker* listed) { forget(*listed); });
  // The waker never expires: request(), or the select that abandons this wait, cancels it.
  co_await waker->async_wait(asio::as_tuple(asio::use_awaitable));
}

void StopSignal::forget(const Waker& waker) {
  std::lock_guard lock(mutex_);
  std::erase(wakers_, waker);
}

asio::awaitable<void> StopSignal::until_requested() {
  while (!requested()) {
    co_await wait();
    // The wait swallows its own cancellation; an abandoned race must still end here.
    const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none) {
      throw boost::system::system_error(asio::error::operation_aborted);
    }
  }
}

asio::awaitable<bool> unless_stopped(asio::awaitable<void> operation, StopSignal& stop) {
  auto with_value = [](asio::awaitable<void> operation) -> asio::awaitable<bool> {
    co_await std::move(operation);
    co_return true;
  };
  const auto ended = co_await unless_stopped(with_value(std::move(operation)), stop);
  co_return ended.has_value();
}

}  // namespace lumanor::client_core

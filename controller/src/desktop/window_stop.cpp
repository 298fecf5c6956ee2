#include "desktop/window_stop.h"

#include <exception>
#include <optional>
#include <utility>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace lumanor::controller {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using client_core::SessionEnd;

using StreamEnd = std::pair<std::optional<SessionEnd>, std::exception_ptr>;

// The stream's end as a value: `||` waits on for a branch that succeeds, so the stream's branch
// must succeed however the stream ends.
asio::awaitable<StreamEnd> end_of(asio::awaitable<SessionEnd> stream) {
  try {
    const SessionEnd end = co_await std::move(stream);
    co_return StreamEnd(end, nullptr);
  } catch (...) {
    co_return StreamEnd(std::nullopt, std::current_exception());
  }
}

asio::awaitable<void> wait_until_abandoned() {
  asio::steady_timer never(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
  co_await never.async_wait(asio::use_awaitable);
}

}  // namespace

asio::awaitable<SessionEnd> WindowStop::carry(asio::awaitable<SessionEnd> stream) {
  auto first = co_await (end_of(std::move(stream)) || pass_on_window_stop());
  auto& [end, failure] = std::get<0>(first);
  if (failure) std::rethrow_exception(failure);
  co_return *end;
}

asio::awaitable<void> WindowStop::pass_on_window_stop() {
  co_await window_.until_requested();
  asio::steady_timer grace(co_await asio::this_coro::executor, grace_);
  // The role raises the session's stop itself once the input queued before it went out.
  co_await (session_.until_requested() || grace.async_wait(asio::use_awaitable));
  session_.request();
  // Ending would make `||` abandon the stream before it ends in order.
  co_await wait_until_abandoned();
}

}  // namespace lumanor::controller

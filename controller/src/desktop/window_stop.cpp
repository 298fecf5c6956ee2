#include "desktop/window_stop.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace lumanor::controller {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using client_core::SessionEnd;

asio::awaitable<void> wait_until_abandoned() {
  asio::steady_timer never(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
  co_await never.async_wait(asio::use_awaitable);
}

}  // namespace

asio::awaitable<SessionEnd> WindowStop::carry(asio::awaitable<SessionEnd> stream) {
  // The stream's branch always settles; the other never ends by itself.
  auto first = co_await (client_core::settled(std::move(stream)) || pass_on_window_stop());
  co_return client_core::value_of(std::get<0>(first));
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

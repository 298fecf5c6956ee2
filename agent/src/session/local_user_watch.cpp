#include "session/local_user_watch.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace lumanor::agent {

namespace asio = boost::asio;

LocalUserWatch::LocalUserWatch() : watcher_(platform::watch_local_input()) {}

LocalUserWatch::~LocalUserWatch() {
  // The descriptor belongs to the watcher's connection, which closes it.
  if (descriptor_) descriptor_->release();
}

asio::awaitable<void> LocalUserWatch::readable() {
  if (!descriptor_) descriptor_.emplace(co_await asio::this_coro::executor, watcher_->file_descriptor());
  const auto [error] =
      co_await descriptor_->async_wait(asio::posix::descriptor_base::wait_read, asio::as_tuple(asio::use_awaitable));
  // A wait that failed otherwise returns too: the next look at the watcher tells why.
  if (error == asio::error::operation_aborted) throw boost::system::system_error(error);
}

std::optional<std::chrono::steady_clock::time_point> LocalUserWatch::acted() { return watcher_->local_user_acted(); }

}  // namespace lumanor::agent

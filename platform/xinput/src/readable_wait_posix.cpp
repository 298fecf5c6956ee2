#include "lumanor/platform/readable_wait.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace lumanor::platform {

namespace asio = boost::asio;

struct ReadableWait::State {
  State(const asio::any_io_executor& executor, int file_descriptor) : descriptor(executor, file_descriptor) {}
  // The descriptor belongs to its owner, who closes it.
  ~State() { descriptor.release(); }

  asio::posix::stream_descriptor descriptor;
};

ReadableWait::ReadableWait(int file_descriptor) : file_descriptor_(file_descriptor) {}

ReadableWait::~ReadableWait() = default;

asio::awaitable<void> ReadableWait::readable() {
  if (!state_) {
    const auto executor = co_await asio::this_coro::executor;
    state_ = std::make_unique<State>(executor, file_descriptor_);
  }
  const auto [error] = co_await state_->descriptor.async_wait(asio::posix::descriptor_base::wait_read,
                                                              asio::as_tuple(asio::use_awaitable));
  // A wait that failed otherwise returns too: the owner's next read tells why.
  if (error == asio::error::operation_aborted) throw boost::system::system_error(error);
}

}  // namespace lumanor::platform

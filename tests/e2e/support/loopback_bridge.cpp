#include "loopback_bridge.h"

#include <array>
#include <optional>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

namespace lumanor::e2e {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

// g++ 12 takes Asio's allocator of coroutine frames for a mismatched new and delete here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// Copies one direction until its end, then passes the end on; an error ends both directions.
asio::awaitable<void> pump(tcp::socket& from, tcp::socket& to) {
  std::array<char, 16384> buffer;
  for (;;) {
    boost::system::error_code error;
    const auto count =
        co_await from.async_read_some(asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, error));
    if (error == asio::error::eof) {
      to.shutdown(tcp::socket::shutdown_send, error);
      co_return;
    }
    if (error) throw boost::system::system_error(error);
    co_await asio::async_write(to, asio::buffer(buffer.data(), count), asio::use_awaitable);
  }
}
#pragma GCC diagnostic pop

asio::awaitable<void> join(tcp::socket inside, std::uint16_t port) {
  tcp::socket here(inside.get_executor());
  try {
    const tcp::endpoint target(asio::ip::address_v4::loopback(), port);
    co_await here.async_connect(target, asio::use_awaitable);
    co_await (pump(inside, here) && pump(here, inside));
  } catch (const boost::system::system_error&) {
    // Either end went away: the sockets close with this frame, which the other end sees.
  }
}

asio::awaitable<void> accept_loop(tcp::acceptor acceptor, std::uint16_t port) {
  for (;;) {
    auto inside = co_await acceptor.async_accept(asio::use_awaitable);
    asio::co_spawn(acceptor.get_executor(), join(std::move(inside), port), asio::detached);
  }
}

}  // namespace

struct LoopbackBridge::Runner {
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  std::thread thread{[this] { io.run(); }};
};

LoopbackBridge::LoopbackBridge() : runner_(std::make_unique<Runner>()) {}

LoopbackBridge::~LoopbackBridge() {
  runner_->io.stop();
  runner_->thread.join();
}

void LoopbackBridge::add(const NetworkNamespace& space, std::uint16_t port) {
  std::optional<tcp::acceptor> acceptor;
  // The listening socket is made on a thread inside the namespace; the joins to this side's
  // port are made by the runner's thread, which stays in the test's own namespace.
  space.run_inside([&] { acceptor.emplace(runner_->io, tcp::endpoint(asio::ip::address_v4::loopback(), port)); });
  asio::co_spawn(runner_->io, accept_loop(std::move(*acceptor), port), asio::detached);
}

}  // namespace lumanor::e2e

#include "net/name_lookup.h"

#include <memory>
#include <optional>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/error.hpp>

namespace lumanor::client_core::net {

namespace asio = boost::asio;
using boost::system::error_code;
using tcp = asio::ip::tcp;

asio::awaitable<std::pair<error_code, tcp::resolver::results_type>> resolve_before(
    std::string host, std::string port, std::chrono::steady_clock::time_point deadline) {
  struct Lookup {
    explicit Lookup(const asio::any_io_executor& executor) : resolver(executor), wake(executor) {}
    tcp::resolver resolver;
    asio::steady_timer wake;
    std::optional<error_code> error;
    tcp::resolver::results_type results;
  };
  auto lookup = std::make_shared<Lookup>(co_await asio::this_coro::executor);
  lookup->wake.expires_at(deadline);
  lookup->resolver.async_resolve(host, port, [lookup](error_code error, tcp::resolver::results_type results) {
    lookup->error = error;
    lookup->results = std::move(results);
    lookup->wake.cancel();
  });
  co_await lookup->wake.async_wait(asio::as_tuple(asio::use_awaitable));
  if (!lookup->error) {
    lookup->resolver.cancel();
    co_return std::pair{error_code(boost::beast::error::timeout), tcp::resolver::results_type{}};
  }
  co_return std::pair{*lookup->error, std::move(lookup->results)};
}

}  // namespace lumanor::client_core::net

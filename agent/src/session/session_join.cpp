#include "session/session_join.h"

#include <variant>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "lumanor/client_core/sockets/select.h"

namespace lumanor::agent {
namespace {

// The socket in a form that Asio's `||` can hold a default of.
boost::asio::awaitable<std::optional<client_core::SessionSocket>> connect(const client_core::ApiClient& client,
                                                                          std::string_view ticket) {
  co_return co_await client_core::connect_session_socket(client, ticket);
}

}  // namespace

using namespace boost::asio::experimental::awaitable_operators;

boost::asio::awaitable<std::optional<client_core::SessionSocket>> join_session(const client_core::ApiClient& client,
                                                                               std::string_view ticket, TrayStop& stop) {
  // Nothing is open yet, so abandoning the connection half-way loses nothing.
  auto joined = co_await (connect(client, ticket) || stop.until_chosen());
  if (joined.index() == 1) co_return std::nullopt;
  auto socket = std::move(*std::get<0>(joined));
  for (;;) {
    auto ready = co_await client_core::select(socket, stop);
    if (ready.index() == 1) break;
    if (client_core::message_type(std::get<0>(ready)) == "peer.ready") break;
  }
  co_return std::optional<client_core::SessionSocket>(std::move(socket));
}

}  // namespace lumanor::agent

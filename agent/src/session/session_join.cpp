/*
 * Joins the session socket unless Stop comes first, then reads messages until the controller's
 * peer.ready or Stop.
 */
#include "session/session_join.h"

#include <variant>

#include "lumanor/client_core/sockets/select.h"

namespace lumanor::agent {

boost::asio::awaitable<std::optional<client_core::SessionSocket>> join_session(const client_core::ApiClient& client,
                                                                               std::string_view ticket, TrayStop& stop) {
  // Nothing is open yet, so abandoning the connection half-way loses nothing.
  auto joined = co_await unless_stopped(client_core::connect_session_socket(client, ticket), stop);
  if (!joined) co_return std::nullopt;
  auto socket = std::move(*joined);
  for (;;) {
    auto ready = co_await client_core::select(socket, stop);
    // Index 1 is Stop: the open socket is still returned, and `stop` tells the caller.
    if (ready.index() == 1) break;
    // Any other message, a key signal included, is dropped and the loop reads on.
    if (client_core::message_type(std::get<0>(ready)) == "peer.ready") break;
  }
  co_return std::optional<client_core::SessionSocket>(std::move(socket));
}

}  // namespace lumanor::agent

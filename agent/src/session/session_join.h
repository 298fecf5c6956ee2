#pragma once
// The session task's first contact with its controller: the session socket joined with the
// ticket, then the wait for the controller to join too.

#include <optional>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "lumanor/client_core/plane/api_client.h"
#include "lumanor/client_core/sockets/session_socket.h"
#include "session/tray_stop.h"

namespace lumanor::agent {

// Connects with the ticket and waits for "ready" and then "peer.ready", dropping everything
// that comes before it (a "key" signal included). Neither wait has a time limit of its own:
// they last while the socket stays open, or until the user chooses Stop.
// Empty when Stop was chosen before the socket was open; when it was chosen afterwards the
// socket is returned and `stop` says so. Throws the socket's Errors ("session socket closed
// before ready", "session ticket was not accepted", "session socket closed", ...).
boost::asio::awaitable<std::optional<client_core::SessionSocket>> join_session(const client_core::ApiClient& client,
                                                                               std::string_view ticket, TrayStop& stop);

}  // namespace lumanor::agent

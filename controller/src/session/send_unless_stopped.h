#pragma once
// A send of a controller session that fails because the agent has just stopped the session in
// order. The agent's "stop" comes on the session socket just before the plane closes it, and a
// data channel that the agent closes after its stop can reach this side first; a send made in
// that moment (a keepalive, a fallback signal, input, this side's own "stop") fails on a session
// that ended in order. When the agent's "stop" is already waiting on the socket, the outcome is
// PeerStopped instead of the send's error. Shared by both controller session drivers.
//
//   if (co_await send_unless_stopped(socket, send_due_keepalive(socket, keepalives)) ==
//       SendOutcome::PeerStopped) { /* end as on the agent's "stop" */ }
//
// `send` starts only inside the call: the message it refers to must be a named value that
// outlives the call, not a temporary of the statement that made `send`.
//
// Run it on the session task's executor, which owns the socket. After a failed send it reads
// the socket's messages that are already there, without waiting, and drops them: the session
// ends either way.

#include <boost/asio/awaitable.hpp>

#include "lumanor/client_core/sockets/session_socket.h"

namespace lumanor::controller {

enum class SendOutcome { Sent, PeerStopped };

// Runs `send` (any send of the session: on the socket or on the data channel). Sent when it
// went out; PeerStopped when it threw Error and the socket already holds the peer's "stop";
// otherwise rethrows the send's error.
boost::asio::awaitable<SendOutcome> send_unless_stopped(client_core::SessionSocket& socket,
                                                        boost::asio::awaitable<void> send);

}  // namespace lumanor::controller

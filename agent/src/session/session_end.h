#pragma once
// The orderly end of a session: the controller's "stop" or the indicator's Stop.

#include <cstdint>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "lumanor/client_core/sockets/session_socket.h"

namespace lumanor::agent {

// Prints "session_stopped=<id>".
void end_stopped(std::string_view session_id);

// Tells the controller of the indicator's Stop: {"type":"stop","seq":seq,"payload":{}}. A
// failed send is the session's Error.
boost::asio::awaitable<void> send_stop(client_core::SessionSocket& socket, std::uint64_t seq);

}  // namespace lumanor::agent

/*
 * Prints the stopped line and sends the controller a stop message on the session socket.
 */
#include "session/session_end.h"

#include <iostream>

#include <nlohmann/json.hpp>

namespace lumanor::agent {

void end_stopped(std::string_view session_id) { std::cout << "session_stopped=" << session_id << std::endl; }

boost::asio::awaitable<void> send_stop(client_core::SessionSocket& socket, std::uint64_t seq) {
  // The payload is an empty object, not null.
  const nlohmann::json stop = {{"type", "stop"}, {"seq", seq}, {"payload", nlohmann::json::object()}};
  co_await client_core::send_session_message(socket, stop);
}

}  // namespace lumanor::agent

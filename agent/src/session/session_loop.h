#pragma once
// The streaming part of a session, from the agreed keys to a stop.

#include <cstdint>

#include <boost/asio/awaitable.hpp>

#include "lumanor/client_core/sockets/session_socket.h"
#include "lumanor/protocol/session_keys.h"
#include "session/tray_stop.h"

namespace lumanor::agent {

// What the session task owns once the keys are agreed.
struct SessionState {
  protocol::SessionKeys keys;
  bool input_allowed = false;
  bool synthetic = false;
  std::uint64_t message_seq = 1;  // of the next relay frame, the mid-session fallback signal and "stop"
  std::uint16_t selected_monitor = 0;
};

// Runs until the controller's "stop" on the session socket or the indicator's Stop (then
// `stop` is chosen); sends nothing to end the session. Throws the session's Errors.
boost::asio::awaitable<void> run_session_loop(client_core::SessionSocket& socket, SessionState& state, TrayStop& stop);

}  // namespace lumanor::agent

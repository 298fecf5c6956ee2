#pragma once
// When the controller's keepalives leave: the first at once, then one every 3 seconds, each
// with the next seq from FIRST_KEEPALIVE_SEQUENCE up (controller_messages.h). Shared by both
// controller session drivers; the agent does not look at keepalives, the control plane sees a
// session that is still alive.
//
// Use, on the session task, at the start of every pass of the session loop, before its wait:
//   KeepaliveSchedule keepalives(std::chrono::steady_clock::now());
//   for (;;) {
//     co_await send_due_keepalive(socket, keepalives);  // on the socket, whatever the transport
//     ... wait at most one tick, handle what came ...
//   }
// A steady stream of messages still lets a keepalive out every 3 s, late by at most one pass.

#include <chrono>
#include <cstdint>

#include <boost/asio/awaitable.hpp>

#include "lumanor/client_core/sockets/session_socket.h"
#include "session/controller_messages.h"

namespace lumanor::controller {

inline constexpr std::chrono::seconds KEEPALIVE_INTERVAL{3};

// A plain value owned by the session loop.
struct KeepaliveSchedule {
  explicit KeepaliveSchedule(std::chrono::steady_clock::time_point first_due) : next_due(first_due) {}

  std::uint64_t next_sequence = FIRST_KEEPALIVE_SEQUENCE;
  std::chrono::steady_clock::time_point next_due;
};

// When a keepalive is due: sends keepalive_signal(next_sequence) on the socket, then raises
// the seq by one and makes the next one due KEEPALIVE_INTERVAL from now. Otherwise sends
// nothing. Throws the socket's send error; the session then ends.
boost::asio::awaitable<void> send_due_keepalive(client_core::SessionSocket& socket, KeepaliveSchedule& schedule);

}  // namespace lumanor::controller

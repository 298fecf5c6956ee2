/*
 * Sends a keepalive only once its due time has come. The next due time counts from after the send,
 * so a slow send delays the following one.
 */
#include "session/keepalive_schedule.h"

namespace lumanor::controller {

boost::asio::awaitable<void> send_due_keepalive(client_core::SessionSocket& socket, KeepaliveSchedule& schedule) {
  if (std::chrono::steady_clock::now() < schedule.next_due) co_return;
  co_await client_core::send_session_message(socket, keepalive_signal(schedule.next_sequence));
  ++schedule.next_sequence;
  schedule.next_due = std::chrono::steady_clock::now() + KEEPALIVE_INTERVAL;
}

}  // namespace lumanor::controller

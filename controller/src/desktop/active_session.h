#pragma once
// The active part of a desktop session: keepalives, the operator's input sealed and forwarded,
// the target's frames opened and decoded for the window, the switch from the data channel to
// the relay, and the stop from either side.
//
// Each pass, at most `tick` apart: a due keepalive on the session socket (whatever the
// transport); the operator's Stop; every pending window command taken without blocking
// (SendInput forwarded: a monitor switch always, other input only when it was granted; every
// other command dropped); then one wait for a message on the session socket or the data
// channel. A failing data channel, or the target's "transport.fallback" on the socket, moves
// the session to the relay once, for good.
//
// Runs on the session driver's task; the socket, the keys, the command receiver and the event
// sender are the driver's and must outlive run().

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <nlohmann/json.hpp>

#include "desktop/desktop_messages.h"
#include "desktop/session_setup.h"
#include "lumanor/client_core/session/session_transport.h"
#include "lumanor/client_core/sockets/session_socket.h"
#include "lumanor/protocol/session_keys.h"
#include "session/keepalive_schedule.h"

namespace lumanor::controller {

// The seq of this side's "stop": above every other message it sends.
inline constexpr std::uint64_t DESKTOP_STOP_SEQUENCE = 9'007'199'254'740'991;  // 2^53 - 1

// Where the window's commands and the session's events go while the session is active.
struct WindowChannels {
  CommandReceiver& commands;
  EventSender& events;
  const std::atomic<bool>& stop_requested;
};

// Sends this side's "stop" with DESKTOP_STOP_SEQUENCE when the operator stopped; nothing when
// the target did. Returns `by`, or Target when the send failed after the target's own "stop"
// (send_unless_stopped). Throws the socket's send error otherwise.
boost::asio::awaitable<StoppedBy> announce_stop(client_core::SessionSocket& socket, StoppedBy by);

class ActiveSession {
 public:
  ActiveSession(client_core::SessionSocket& socket, client_core::SessionTransport transport,
                protocol::SessionKeys& keys, std::string session_id, bool input_granted, WindowChannels window,
                std::chrono::milliseconds tick);

  // Until either side stops in order: on the operator's Stop it sends "stop" with
  // DESKTOP_STOP_SEQUENCE first; a data channel is closed in both cases. A send that fails
  // while the target's "stop" already waits on the socket counts as the target's stop (the
  // target stops, then closes its data channel and its socket: a send made in between
  // fails). Throws Error for everything else, closing nothing: the socket's errors, "input
  // relay sequence exhausted", the errors of sealing, of a data-channel send, of reading,
  // opening and decoding a frame, and CLOSED_CHANNEL for an event the window can no longer
  // take (but for the fallback's "unavailable" status, whose failed send is ignored).
  boost::asio::awaitable<StoppedBy> run();

 private:
  boost::asio::awaitable<void> forward(const protocol::InputEvent& event);
  boost::asio::awaitable<std::optional<StoppedBy>> wait_once(boost::asio::steady_timer& tick);
  boost::asio::awaitable<std::optional<StoppedBy>> handle(const nlohmann::json& message);
  // These return false where a send failed after the target's "stop", which then ends the
  // session: the sends of the pending input, of the fallback signal, and `send` itself.
  boost::asio::awaitable<bool> forward_pending_input();
  boost::asio::awaitable<bool> switch_to_relay(std::string_view reason);
  boost::asio::awaitable<bool> sent(boost::asio::awaitable<void> send);
  boost::asio::awaitable<StoppedBy> stop(StoppedBy by);

  client_core::SessionSocket& socket_;
  client_core::SessionTransport transport_;
  protocol::SessionKeys& keys_;
  std::string session_id_;
  bool input_granted_;
  WindowChannels window_;
  std::chrono::milliseconds tick_;
  KeepaliveSchedule keepalives_;
  std::uint64_t input_sequence_ = 1;  // the seq of the next input message
  std::optional<std::string_view> fallback_reason_;
};

}  // namespace lumanor::controller

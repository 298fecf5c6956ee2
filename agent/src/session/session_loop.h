#pragma once
// The streaming part of a session, from the settled transport to a stop: frames out on a fixed
// cadence, input in between them. On WebRTC the task waits on the session socket, the data
// channel, the frame timer and the indicator; on the relay on the socket, the timer and the
// indicator. There is no way back from the relay to WebRTC.
//
// Cadence: a frame leaves every profile interval (200 ms on WebRTC, 500 ms on the relay): the
// next tick is the last tick plus the interval, never earlier than the end of the frame before,
// so input arriving faster than the interval cannot hold the picture back. At most one frame is
// in flight. Capture, sealing and injection run synchronously on the task's thread.

#include <cstdint>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "lumanor/client_core/session/session_transport.h"
#include "lumanor/client_core/sockets/session_socket.h"
#include "lumanor/protocol/session_keys.h"
#include "session/tray_stop.h"

namespace lumanor::agent {

inline constexpr std::string_view REASON_PEER_REQUESTED_FALLBACK = "peer requested encrypted WebSocket fallback";
inline constexpr std::string_view REASON_LOCAL_CHANNEL_UNAVAILABLE = "local WebRTC data channel became unavailable";

// What the session task owns once the keys are agreed and the transport settled.
struct SessionState {
  protocol::SessionKeys keys;
  client_core::SessionTransport transport;
  bool input_allowed = false;
  bool synthetic = false;
  std::uint64_t message_seq = 1;  // of the next relay frame, the mid-session fallback signal and "stop"
  std::uint16_t selected_monitor = 0;
};

// Runs until the controller's "stop" on the session socket or the indicator's Stop (then
// `stop` is chosen); sends nothing to end the session. A "stop" on the data channel is not
// the controller's word for the end and is ignored. A frame that cannot be sent on the data
// channel prints "local_webrtc_send_error=<chain>" and moves the session to the relay; the
// frame is dropped and `message_seq` kept. Throws the session's Errors: the socket's, the
// data channel's (its close included: that ends the session rather than switching), the
// capture's and the input's. Keys and buttons that input held down are released however it
// ends.
boost::asio::awaitable<void> run_session_loop(client_core::SessionSocket& socket, SessionState& state, TrayStop& stop);

// Leaves WebRTC for the relay: closes the data channel and the peer connection, sends the
// fallback signal with `message_seq` and `reason`, prints
// "transport_switched=encrypted_websocket_relay reason=<reason>" on standard error.
boost::asio::awaitable<void> switch_to_relay(client_core::SessionSocket& socket, SessionState& state,
                                             std::string reason);

}  // namespace lumanor::agent

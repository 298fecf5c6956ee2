#pragma once
// The channel one session's messages travel on, chosen once right after the key exchange: the
// WebRTC data channel, or, when that cannot be opened, the encrypted relay through the control
// plane's session socket. Frames and input are sealed end to end either way.
//
// The session stream (session_stream.h) is the one user in the programs; its calling order:
//   auto outcome = co_await negotiate_transport(socket, role, turn);
//   if (std::holds_alternative<PeerStopped>(outcome)) -> end the session as for any peer "stop"
//   auto transport = std::get<SessionTransport>(std::move(outcome));
//   report the route (connectivity_report.h), print transport_label(transport), then loop:
//   - WebRtc: send with send_json; wait with `select(socket, webrtc, TimerSource(tick))`
//     (select.h): the WebRtc is itself a source whose value is the next JSON value or the
//     error recv_json would throw, so a failing data channel (switch to the relay) is told apart
//     from a failing socket (select throws the socket's error). Keep reading the socket for
//     "stop" and fallback signals. On a switch or at the end: close_transport.
//   - Relay: send_session_message / next_session_message on the socket; nothing to close.
//
// Threads: everything on the session task's executor (one thread), the one the negotiation ran
// on; the data channel's pump fills the WebRtc's queue on that executor too. Never `||` a wait
// on the WebRtc with other waits: put every source into one `select`.
//
// Time: negotiate_transport takes at most its deadline (35 s by default), plus the release of
// an abandoned attempt's peer connection (see the data-channel layer's PeerConnection
// destructor) and one send on the session socket. send_json waits while the stack's send
// buffer is over its mark, for as long as the peer does not read: its caller bounds it (the
// stream watches buffered_amount() fall and gives the send up on a stop or a stall); it may be
// abandoned while it waits. recv_json waits for the peer without a limit of its own (the loops
// add timers). close_transport returns within
// milliseconds: it hands both closes to the stack's thread and waits only for that thread to
// take them, never for the network. Dropping a WebRtc releases its peer connection likewise.

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "lumanor/client_core/plane/records/session_records.h"
#include "lumanor/client_core/sockets/session_socket.h"
#include "lumanor/client_core/webrtc/webrtc_connection.h"
#include "lumanor/client_core/webrtc/webrtc_negotiation.h"
#include "lumanor/protocol/error.h"

namespace lumanor::client_core {

// How long the WebRTC attempt of a session may take before the relay is used instead.
inline constexpr std::chrono::milliseconds TRANSPORT_NEGOTIATION_DEADLINE{35'000};

// The four reasons a Relay carries when this file chose it.
inline constexpr std::string_view REASON_PEER_FALLBACK = "peer selected encrypted WebSocket fallback";
inline constexpr std::string_view REASON_PEER_STOPPED = "peer stopped during transport negotiation";
inline constexpr std::string_view REASON_TIMED_OUT = "WebRTC negotiation timed out";
inline constexpr std::string_view REASON_FAILED_LOCALLY = "WebRTC negotiation failed locally";

// Messages travel on the data channel. Owned by the session task alone; move-only.
//
// A source for `select`: poll() hands over the next message from the data channel parsed as
// JSON (whatever its JSON kind), or as an error value "WebRTC data channel closed" once the
// channel's pump has ended and every text it queued was taken (and on every poll after), or
// "invalid WebRTC data-channel JSON" with the JSON reader's error as cause. A text once taken
// is parsed and handed over in the same step; abandoning wait() loses nothing.
class WebRtc {
 public:
  using result_type = std::expected<nlohmann::json, Error>;

  // Empty, like a moved-from one (for Asio's results); only assigned to or dropped.
  WebRtc() = default;
  explicit WebRtc(WebRtcConnection connection) : connection_(std::move(connection)) {}

  std::optional<result_type> poll();
  boost::asio::awaitable<void> wait();

  WebRtcConnection& connection() { return connection_; }
  const WebRtcConnection& connection() const { return connection_; }

 private:
  WebRtcConnection connection_;
};

// Messages travel on the session socket; `reason` says why WebRTC is not used.
struct Relay {
  std::string reason;
};

using SessionTransport = std::variant<WebRtc, Relay>;

// The peer sent "stop" while the transport was negotiated: the session ends as for any peer
// stop, and no fallback signal was sent.
struct PeerStopped {};

using NegotiatedTransport = std::variant<SessionTransport, PeerStopped>;

// Runs negotiate_webrtc (webrtc_negotiation.h) with `options` under `deadline`. Success gives
// WebRtc. The peer's "stop" gives PeerStopped and sends nothing. Any other failure, and the
// deadline passing (the negotiation is abandoned and everything it made released), gives Relay
// with the reason (fallback_reason, or REASON_TIMED_OUT for the deadline) after the fallback
// signal with that reason was sent. Throws only the session socket's error when that signal
// cannot be sent: the error that ended its reading when it has ended (a socket that closed or
// broke during the negotiation), else the write's.
boost::asio::awaitable<NegotiatedTransport> negotiate_transport(
    SessionSocket& socket, NegotiationRole role, const TurnCredential& turn,
    std::chrono::milliseconds deadline = TRANSPORT_NEGOTIATION_DEADLINE, NegotiationOptions options = {});

// The reason for a failed negotiation, from the error's own message (its causes are not read):
// REASON_PEER_FALLBACK when the message contains that text, else REASON_PEER_STOPPED when it
// contains "stopped", else REASON_TIMED_OUT when it contains "timed out", else
// REASON_FAILED_LOCALLY. Pure; any thread.
std::string fallback_reason(const Error& error);

// Sends {"type":"signal","seq":2,"payload":{"kind":"transport.fallback","reason":reason,
// "transport":"encrypted-websocket-relay"}}. Errors of the socket pass up unchanged.
boost::asio::awaitable<void> send_fallback_signal(SessionSocket& socket, std::string_view reason);

// Sends the value as one compact text message and returns once the stack has taken it. Throws
// Error: the JSON writer's error; "WebRTC data-channel message exceeds the 1 MiB session limit"
// for a text longer than MAX_DATA_CHANNEL_MESSAGE (nothing is sent); "WebRTC data-channel send
// failed" with the stack's error as cause. Sends go one at a time. One abandoned while it
// waits for room sends nothing of its value: the stack takes each message whole.
boost::asio::awaitable<void> send_json(WebRtc& transport, const nlohmann::json& value);

// The next message from the data channel, waiting while none is queued; throws the error value
// that WebRtc::poll describes. May be abandoned without losing a message; to wait on other
// sources too, use `select` with the WebRtc itself.
boost::asio::awaitable<nlohmann::json> recv_json(WebRtc& transport);

// Closes the data channel, then the peer connection; the peer sees both close. Never fails;
// idempotent. The WebRtc stays to be dropped; recv_json then gives what was queued and the end.
void close_transport(WebRtc& transport);

}  // namespace lumanor::client_core

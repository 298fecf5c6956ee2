#pragma once
// One view-only remote session of the command line, from the accepted request to its end: the
// session socket, the key exchange (the frame key only: this side never sends input), the
// transport (WebRTC data channel or the encrypted relay), the route line and report, and the
// loop that shows the agent's frames, sends keepalives and switches to the relay when the data
// channel fails or the agent asks for it, until either side stops.
//
// Runs as one task on the program's runtime; it owns the session socket, the frame key and
// the transport and releases them when it returns. Progress lines go to `lines.out` (results)
// and `lines.err` (diagnostics), key=value each.

#include <chrono>
#include <iostream>
#include <ostream>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "lumanor/client_core/identity/device_record.h"
#include "lumanor/client_core/plane/api_client.h"
#include "lumanor/client_core/plane/records/session_records.h"
#include "lumanor/client_core/session/session_transport.h"
#include "session/frame_sink.h"

namespace lumanor::controller {

struct ConsoleLines {
  std::ostream& out = std::cout;
  std::ostream& err = std::cerr;
};

// The session's waits; the defaults are the program's values.
struct CliSessionTimings {
  // The longest wait of one loop pass for a message.
  std::chrono::milliseconds tick{250};
  // From the session socket's "ready" until the agent's key has arrived.
  std::chrono::milliseconds key_exchange{30'000};
  std::chrono::milliseconds negotiation = client_core::TRANSPORT_NEGOTIATION_DEADLINE;
  client_core::NegotiationOptions negotiation_options;
};

// Returns once the session ended in order: the agent's "stop" (also before its key or during
// the negotiation), or the operator's (the sink returned false; this side then sends "stop"
// with the shown frame's sequence + 1000). Throws Error for everything else, and then sends no
// "stop": the UUID parser's error for a malformed `session_id` (before any socket is opened);
// the session socket's errors ("session socket closed" when the agent or the plane closes it);
// "timed out waiting for the peer's session key"; "missing peer key", the base64url decoder's
// error, "peer key must be 32 bytes" and the key derivation's error; the errors of the
// negotiation's fallback signal, of reading a frame, of the sink, and of every send.
// Not fatal: a failed route report (a connectivity_telemetry_error line) and a failing data
// channel (a local_webrtc_receive_error line, then the relay).
boost::asio::awaitable<void> run_cli_session(const client_core::ApiClient& client, const client_core::DeviceRecord& record,
                                             const std::string& session_id, const std::string& ticket,
                                             const client_core::TurnCredential& turn, FrameSink& frames,
                                             const CliSessionTimings& timings = {}, ConsoleLines lines = {});

}  // namespace lumanor::controller

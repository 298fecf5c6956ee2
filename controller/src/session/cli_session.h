#pragma once
// One view-only remote session of the command line, from the accepted request to its end: the
// client core's session stream (session_stream.h) with the operator's role on a frame sink
// (operator_role.h, no input: the input key is wiped at once), the program's key=value lines
// and the command line's options: a 250 ms tick, "stop" with the shown frame's sequence +
// 1000, frames that come on the socket beside the data channel not shown.
//
// Runs as one task on the program's runtime; the stream owns the session socket, the frame key
// and the transport and releases them when it returns. Progress lines go to `lines.out`
// (results) and `lines.err` (diagnostics), key=value each.

#include <chrono>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "lumanor/client_core/identity/device_record.h"
#include "lumanor/client_core/plane/api_client.h"
#include "lumanor/client_core/plane/records/session_records.h"
#include "lumanor/client_core/session/session_lines.h"
#include "lumanor/client_core/session/session_stream.h"
#include "lumanor/client_core/session/session_stream_options.h"
#include "lumanor/client_core/sockets/stop_signal.h"
#include "session/frame_sink.h"

namespace lumanor::controller {

using client_core::ConsoleLines;

// The stop this side sends sits this far above the shown frame's sequence.
inline constexpr std::uint64_t STOP_SEQUENCE_OFFSET = 1000;

// The session's waits; the defaults are the program's values.
struct CliSessionTimings {
  // The longest wait of one loop pass for a message.
  std::chrono::milliseconds tick{250};
  client_core::SessionLimits limits;
};

// Returns once the session ended in order: the agent's "stop" (also before its key or during
// the negotiation), or the operator's (the sink returned false, or `stop` was raised; this
// side then sends "stop" with the shown frame's sequence + 1000). Throws Error for everything
// else, and then sends no "stop": the stream's errors (session_stream.h).
// Not fatal: a failed route report (a connectivity_telemetry_error line) and a failing data
// channel (a local_webrtc_receive_error line, then the relay).
boost::asio::awaitable<void> run_cli_session(const client_core::ApiClient& client,
                                             const client_core::DeviceRecord& record,
                                             const client_core::SessionTicket& ticket, FrameSink& frames,
                                             client_core::StopSignal& stop, const CliSessionTimings& timings = {},
                                             ConsoleLines lines = {});

}  // namespace lumanor::controller

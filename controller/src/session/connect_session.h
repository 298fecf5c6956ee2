#pragma once
// The command line's remote session as a whole: request a view-only session with a target,
// wait for its user's visible consent, run the session, and end it at the control plane when
// it ended in order.
//
// Runs as one task on the program's runtime; the presence socket stays open until it returns.

#include <chrono>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "lumanor/client_core/identity/device_record.h"
#include "lumanor/client_core/plane/api_client.h"
#include "lumanor/client_core/sockets/stop_signal.h"
#include "session/cli_session.h"
#include "session/frame_sink.h"

namespace lumanor::controller {

struct ConnectTimings {
  // How long one second of the consent wait lasts (consent_wait_length gives 6 to 305 of
  // them): a second in the program, shorter in tests.
  std::chrono::milliseconds consent_second{1000};
  CliSessionTimings session;
};

// The session flow of requested_session.h: asks for "screen_view" on `target_device_id`,
// prints "session_requested={id}; waiting for visible target consent", waits for consent and
// runs run_cli_session with `frames`; `stop` (raised by the viewer, or from any thread) ends
// either. Throws the flow's errors (requested_session.h).
boost::asio::awaitable<void> connect_to_target(const client_core::ApiClient& client,
                                               const client_core::DeviceRecord& record,
                                               const std::string& target_device_id, FrameSink& frames,
                                               client_core::StopSignal& stop, const ConnectTimings& timings = {},
                                               ConsoleLines lines = {});

}  // namespace lumanor::controller

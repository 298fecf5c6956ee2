#pragma once
// One pending session of a listen pass, from the local user's decision to the end request.

#include <boost/asio/awaitable.hpp>

#include "consent/yes_no_dialog.h"
#include "lumanor/client_core/identity/device_record.h"
#include "lumanor/client_core/plane/api_client.h"
#include "lumanor/client_core/plane/records/session_records.h"
#include "lumanor/client_core/termination_signals.h"

namespace lumanor::agent {

// Asks the local user (one dialog, or two when input was requested), then:
// - refused: rejects it and prints "session_rejected=<id>";
// - granted: accepts it, runs the session to its end, prints "session_error=<id> error=<chain>"
//   on standard error when it failed, and ends it at the control plane whatever happened,
//   ignoring that request's outcome.
// Input is allowed only when the user granted it and the accept reply grants "remote_input".
// An accept reply for another session than the one the user consented to runs nothing and is
// reported as that session's error. Throws the accept's and the reject's Errors: they end the
// listen loop. The session runs attached to `signals` (run_session).
boost::asio::awaitable<void> offer_session(const client_core::ApiClient& client,
                                           const client_core::DeviceRecord& record, YesNoDialog& dialog,
                                           const client_core::PendingSession& pending, bool synthetic_capture,
                                           client_core::TerminationSignals& signals);

}  // namespace lumanor::agent

#pragma once
// One accepted session, from the local user's consent to its end: the announcement and the
// tray indicator, the session socket, the key exchange, the transport and its route report,
// then frames out and input in until a stop.
//
// Awaited in place by the listen loop on the main thread; it spawns nothing of its own. It owns
// the indicator, the socket, the keys and the transport and releases them however it ends:
// the keys and any own X25519 secret not yet used are wiped, and keys or buttons that remote
// input held down are released.
//
// The session itself is the shared session stream (client-core session_stream.h) with the
// agent's role (screen_share.h), its printed lines and its options.
//
// Stop: the indicator's "Stop active session", and a termination signal, end the session
// within a second in every phase (joining, waiting for the controller, the key exchange,
// negotiation, streaming). Where the socket is open, "stop" is sent to the controller first. A
// second signal before the session is over lets go of the input it holds, and the process
// ends at once (termination_signals.h).

#include <string>

#include <boost/asio/awaitable.hpp>

#include "lumanor/client_core/identity/device_record.h"
#include "lumanor/client_core/plane/api_client.h"
#include "lumanor/client_core/plane/records/session_records.h"
#include "lumanor/client_core/session/session_stream_options.h"
#include "lumanor/client_core/termination_signals.h"

namespace lumanor::agent {

struct SessionGrant {
  std::string session_id;  // of the accept reply; must be a UUID
  std::string ticket;      // the session socket's bearer token; never printed
  client_core::TurnCredential turn;
  bool input_allowed = false;         // the local user and the control plane both granted input
  bool synthetic = false;             // the test pattern instead of the screen
  client_core::SessionLimits limits;  // the programs' values unless a test narrows them
};

// Returns after an orderly stop (the controller's "stop" on the session socket, or the
// indicator's Stop), having printed "session_stopped=<id>". Throws the session's Error
// otherwise ("invalid session id: expected a UUID", the tray's, the stream's, "controller
// stopped before key exchange"); the caller ends the session at the control plane either way.
// `client` signs the route report with `record`; both must outlive the await. The session is
// attached to `signals` while it runs.
boost::asio::awaitable<void> run_session(const SessionGrant& grant, const client_core::ApiClient& client,
                                         const client_core::DeviceRecord& record,
                                         client_core::TerminationSignals& signals);

}  // namespace lumanor::agent

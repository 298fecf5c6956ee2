#pragma once
// One remote session of the desktop program, from the operator's request to its end.
//
// Runs on the network thread, which clears the stop, starts it for a StartSession command and
// awaits it; nothing else runs meanwhile. It is the session flow of requested_session.h: it
// opens the presence socket, asks for the session ("Waiting for visible consent on {device}"),
// waits for the target's consent (400 ms passes; the operator's Stop ends it at once), and
// then runs the client core's session stream
// (session_stream.h) with the operator's role forwarding the window's input and sending the
// frames to the window (window_session.h), and the desktop's options: a 200 ms tick, "stop"
// with seq 2^53 - 1, frames shown whichever channel they come on, the peer named "target" in
// the key's errors. The window hears InputGranted at the consent, and "ACTIVE session {id} —
// {transport} ({route}) — {grant}" once the session streams.
//
// After the consent, a stop by either side ends the session in order, whatever step it comes
// in: the operator's sends the input queued before it and then "stop" where the socket is open
// (window_stop.h); then the session is ended at the control plane (its failure ignored),
// SessionEnded is sent and the address book refreshed. Throws Error otherwise (the network
// thread reports it), with no end call, no SessionEnded and no refresh: the flow's errors
// (requested_session.h), the stream's, and those of the sockets and endpoints. The presence
// socket, the session socket, the transport and the keys (wiped) are released on every exit.

#include <string>

#include <boost/asio/awaitable.hpp>

#include "desktop/desktop_messages.h"
#include "desktop/session_settings.h"
#include "lumanor/client_core/identity/device_record.h"
#include "lumanor/client_core/plane/api_client.h"

namespace lumanor::controller {

boost::asio::awaitable<void> run_desktop_session(const client_core::ApiClient& client,
                                                 const client_core::DeviceRecord& record, std::string device_id,
                                                 bool request_input, CommandReceiver& commands, EventSender& events,
                                                 const StopFlag& stop_requested,
                                                 const DesktopSessionSettings& settings = {});

}  // namespace lumanor::controller

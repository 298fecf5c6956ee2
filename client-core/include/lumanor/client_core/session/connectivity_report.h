#pragma once
// The route a session took, for the control plane's connectivity endpoint
// (report_connectivity, session_endpoints.h) and the programs' status lines.
//
// Call right after negotiate_transport (session_transport.h), on the session task. Neither call
// fails; connectivity_report asks the stack for its statistics and waits only for the stack's
// thread to answer (milliseconds).

#include <string_view>

#include "lumanor/client_core/plane/records/session_records.h"
#include "lumanor/client_core/session/session_transport.h"

namespace lumanor::client_core {

// Relay: "encrypted_websocket_relay" by "relay", nothing else. WebRtc: "webrtc" with the
// candidate pair that ICE selected (or, lacking that, the first nominated one): "relay" when
// either candidate is a relay candidate, otherwise "direct"; the candidates' types, the local
// candidate's protocol ("udp" or "tcp") and the round-trip time in whole milliseconds (at most
// 600000). Without a pair the route is "unknown"; statistics that are missing leave their
// fields absent.
ConnectivityReport connectivity_report(const SessionTransport& transport);

// "WebRTC ICE (direct or TURN)" or "encrypted WebSocket relay fallback".
std::string_view transport_label(const SessionTransport& transport);

}  // namespace lumanor::client_core

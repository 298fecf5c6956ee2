#pragma once
// The session's channel: the WebRTC data channel, or the encrypted relay through the session
// socket, chosen right after the key exchange; then the route is told to the control plane.

#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "lumanor/client_core/identity/device_record.h"
#include "lumanor/client_core/plane/api_client.h"
#include "lumanor/client_core/session/session_transport.h"
#include "session/tray_stop.h"

namespace lumanor::agent {

// Answers the controller's WebRTC offer under the negotiation deadline; a failed negotiation
// gives the relay after the fallback signal was sent. Prints "session_transport=<label>" and,
// for the relay, "transport_fallback_reason=<reason>" on standard error. Empty when the
// controller stopped (then nothing was sent) or the user chose Stop (then `stop` says so)
// during the negotiation. Throws only the socket's error when the fallback signal fails.
boost::asio::awaitable<std::optional<client_core::SessionTransport>> settle_transport(
    client_core::SessionSocket& socket, const client_core::TurnCredential& turn,
    const client_core::NegotiationOptions& options, TrayStop& stop);

// Prints "session_route=<route> protocol=<protocol or unknown>" and posts the route report
// once; a failed post prints "connectivity_telemetry_error=<chain>" on standard error and the
// session goes on.
boost::asio::awaitable<void> report_route(const client_core::ApiClient& client, const client_core::DeviceRecord& record,
                                          const std::string& session_id, const client_core::SessionTransport& transport);

}  // namespace lumanor::agent

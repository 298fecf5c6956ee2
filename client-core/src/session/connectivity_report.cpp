#include "lumanor/client_core/session/connectivity_report.h"

#include "session/webrtc_route_report.h"

namespace lumanor::client_core {

ConnectivityReport connectivity_report(const SessionTransport& transport) {
  if (const auto* webrtc = std::get_if<WebRtc>(&transport)) {
    return session::webrtc_route_report(webrtc->connection().stats_report());
  }
  return ConnectivityReport{"encrypted_websocket_relay", "relay", {}, {}, {}, {}};
}

std::string_view transport_label(const SessionTransport& transport) {
  return std::holds_alternative<WebRtc>(transport) ? "WebRTC ICE (direct or TURN)"
                                                   : "encrypted WebSocket relay fallback";
}

}  // namespace lumanor::client_core

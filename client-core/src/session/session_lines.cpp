#include "lumanor/client_core/session/session_lines.h"

#include <string>

#include "lumanor/client_core/session/connectivity_report.h"

namespace lumanor::client_core {

void PrintedSessionLines::transport_settled(const SessionTransport& transport) {
  lines_.out << "session_transport=" << transport_label(transport) << std::endl;
  if (const auto* relay = std::get_if<Relay>(&transport)) {
    lines_.err << "transport_fallback_reason=" << relay->reason << std::endl;
  }
}

void PrintedSessionLines::route_found(const ConnectivityReport& report) {
  lines_.out << "session_route=" << report.route << " protocol=" << report.protocol.value_or("unknown");
  if (route_line_ == RouteLine::WithRoundTrip) {
    lines_.out << " rtt_ms=" << (report.rtt_ms ? std::to_string(*report.rtt_ms) : "unknown");
  }
  lines_.out << std::endl;
}

void PrintedSessionLines::route_report_failed(const Error& error) {
  lines_.err << "connectivity_telemetry_error=" << one_line(error) << std::endl;
}

void PrintedSessionLines::data_channel_failed(const Error& error) {
  lines_.err << "local_webrtc_receive_error=" << one_line(error) << std::endl;
}

void PrintedSessionLines::data_channel_refused(const Error& error) {
  lines_.err << "local_webrtc_send_error=" << one_line(error) << std::endl;
}

void PrintedSessionLines::switched_to_relay(std::string_view reason) {
  lines_.err << "transport_switched=encrypted_websocket_relay reason=" << reason << std::endl;
}

}  // namespace lumanor::client_core

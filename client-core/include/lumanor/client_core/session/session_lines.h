#pragma once
// A session's progress as the programs print it: key=value lines, results on one stream and
// diagnostics on the other, one line per event, each flushed. The agent and the command line
// print the same lines; only the route line differs (RouteLine).

#include <iostream>
#include <ostream>
#include <string_view>

#include "lumanor/client_core/session/session_observer.h"

namespace lumanor::client_core {

struct ConsoleLines {
  std::ostream& out = std::cout;  // results
  std::ostream& err = std::cerr;  // diagnostics
};

// "session_route={route} protocol={protocol}", with " rtt_ms={ms}" after it or not.
enum class RouteLine { WithoutRoundTrip, WithRoundTrip };

// The lines, in the order they can come:
//   out "session_transport={label}"                     the transport is settled
//   err "transport_fallback_reason={reason}"            … and it is the relay
//   out "session_route=… protocol=…[ rtt_ms=…]"         before the route is reported;
//                                                       "unknown" for what the report lacks
//   err "connectivity_telemetry_error={chain}"          the report failed
//   err "local_webrtc_receive_error={chain}"            the data channel failed to read
//   err "local_webrtc_send_error={chain}"               the data channel refused a send
//   err "transport_switched=encrypted_websocket_relay reason={reason}"  after a switch
// where {chain} is the error and its causes joined by ": ".
class PrintedSessionLines : public SessionObserver {
 public:
  PrintedSessionLines(ConsoleLines lines, RouteLine route_line) : lines_(lines), route_line_(route_line) {}

  void transport_settled(const SessionTransport& transport) override;
  void route_found(const ConnectivityReport& report) override;
  void route_report_failed(const Error& error) override;
  void data_channel_failed(const Error& error) override;
  void data_channel_refused(const Error& error) override;
  void switched_to_relay(std::string_view reason) override;

 private:
  ConsoleLines lines_;
  RouteLine route_line_;
};

}  // namespace lumanor::client_core

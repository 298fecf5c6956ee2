#pragma once
// What a session stream (session_stream.h) tells the side's user: the programs print
// key=value lines (session_lines.h), the desktop turns it into its window's events. Called on
// the stream's executor; a method that throws ends the session with that error.

#include <string_view>

#include "lumanor/client_core/plane/records/session_records.h"
#include "lumanor/client_core/session/session_transport.h"
#include "lumanor/protocol/error.h"

namespace lumanor::client_core {

class SessionObserver {
 public:
  virtual ~SessionObserver() = default;
  // The negotiation chose the transport.
  virtual void transport_settled(const SessionTransport& transport);
  // The route found, before it is reported; and a report the control plane did not take (the
  // session goes on).
  virtual void route_found(const ConnectivityReport& report);
  virtual void route_report_failed(const Error& error);
  // The passes begin.
  virtual void streaming(const SessionTransport& transport);
  // Reading the data channel failed, or a send on it was refused; the session moves to the
  // relay (where the options say so).
  virtual void data_channel_failed(const Error& error);
  virtual void data_channel_refused(const Error& error);
  // The session now travels on the relay, for `reason`.
  virtual void switched_to_relay(std::string_view reason);
};

}  // namespace lumanor::client_core

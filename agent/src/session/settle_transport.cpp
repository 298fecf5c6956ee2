/*
 * Negotiates the session transport as the answerer under the negotiation deadline, prints which
 * transport settled, and reports the route to the control plane, where a report's Error is printed
 * rather than thrown.
 */
#include "session/settle_transport.h"

#include <iostream>

#include "lumanor/client_core/plane/endpoints/session_endpoints.h"
#include "lumanor/client_core/session/connectivity_report.h"
#include "lumanor/protocol/error.h"

namespace lumanor::agent {

boost::asio::awaitable<std::optional<client_core::SessionTransport>> settle_transport(
    client_core::SessionSocket& socket, const client_core::TurnCredential& turn,
    const client_core::NegotiationOptions& options, TrayStop& stop) {
  auto settled = co_await unless_stopped(
      client_core::negotiate_transport(socket, client_core::NegotiationRole::Answerer, turn,
                                       client_core::TRANSPORT_NEGOTIATION_DEADLINE, options),
      stop);
  // Empty when Stop was chosen during negotiation.
  if (!settled) co_return std::nullopt;
  auto& negotiated = *settled;
  // The controller's stop during negotiation also gives an empty result.
  if (std::holds_alternative<client_core::PeerStopped>(negotiated)) co_return std::nullopt;
  auto transport = std::get<client_core::SessionTransport>(std::move(negotiated));
  std::cout << "session_transport=" << client_core::transport_label(transport) << std::endl;
  // Only a relay carries a reason, printed on standard error beside the transport line on standard
  // output.
  if (const auto* relay = std::get_if<client_core::Relay>(&transport)) {
    std::cerr << "transport_fallback_reason=" << relay->reason << std::endl;
  }
  co_return std::optional<client_core::SessionTransport>(std::move(transport));
}

boost::asio::awaitable<void> report_route(const client_core::ApiClient& client, const client_core::DeviceRecord& record,
                                          const std::string& session_id, const client_core::SessionTransport& transport) {
  auto report = client_core::connectivity_report(transport);
  // A missing protocol prints as unknown.
  std::cout << "session_route=" << report.route << " protocol=" << report.protocol.value_or("unknown") << std::endl;
  // Telemetry is best effort: only an Error from the report is caught and printed, and other
  // exceptions still propagate.
  try {
    co_await client_core::report_connectivity(client, record, session_id, std::move(report));
  } catch (const Error& error) {
    std::cerr << "connectivity_telemetry_error=" << one_line(error) << std::endl;
  }
}

}  // namespace lumanor::agent

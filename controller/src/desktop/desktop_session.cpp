#include "desktop/desktop_session.h"

#include <optional>
#include <variant>

#include "desktop/active_session.h"
#include "desktop/desktop_actions.h"
#include "desktop/desktop_consent.h"
#include "desktop/session_setup.h"
#include "lumanor/client_core/plane/endpoints/session_endpoints.h"
#include "lumanor/client_core/session/connectivity_report.h"
#include "lumanor/client_core/sockets/presence_socket.h"
#include "lumanor/client_core/sockets/session_socket.h"
#include "lumanor/protocol/error.h"
#include "lumanor/protocol/uuid.h"
#include "session/controller_messages.h"

namespace lumanor::controller {
namespace {

namespace asio = boost::asio;
using client_core::ApiClient;
using client_core::DeviceRecord;
using client_core::SessionTransport;

std::string session_id_of(const nlohmann::json& reply) {
  if (reply.is_object()) {
    const auto found = reply.find("session_id");
    if (found != reply.end() && found->is_string()) return found->get<std::string>();
  }
  throw Error("session response has no id");
}

protocol::Uuid session_uuid(const std::string& session_id) {
  auto uuid = protocol::parse_uuid(session_id);
  if (!uuid) throw Error("invalid session id: expected a UUID");
  return *uuid;
}

// The route report; its failure is shown and the session goes on. Returns the route.
asio::awaitable<std::string> report_route(const ApiClient& client, const DeviceRecord& record,
                                          const std::string& session_id, const SessionTransport& transport,
                                          EventSender& events) {
  auto report = client_core::connectivity_report(transport);
  std::string route = report.route;
  try {
    co_await client_core::report_connectivity(client, record, session_id, std::move(report));
  } catch (const Error& error) {
    (void)events.send(
        {DesktopEvent::Status{"Secure channel active; connectivity telemetry was not recorded: " + error.message()}});
  }
  co_return route;
}

std::string active_status(const std::string& session_id, const SessionTransport& transport, const std::string& route,
                          bool input_granted) {
  return "ACTIVE session " + session_id + " — " + std::string(client_core::transport_label(transport)) + " (" + route +
         ") — " + (input_granted ? "screen + input granted locally" : "screen only");
}

// From the session socket's "ready" to a stop in order, whatever step it comes in.
asio::awaitable<StoppedBy> run_secure_session(const ApiClient& client, const DeviceRecord& record,
                                              const std::string& session_id, const protocol::Uuid& uuid,
                                              client_core::SessionSocket& socket, const DesktopConsent& consent,
                                              WindowChannels window, const DesktopSessionSettings& settings) {
  auto exchanged = co_await exchange_session_keys(socket, uuid, window.stop_requested, settings.tick);
  if (auto* stopped = std::get_if<StoppedBy>(&exchanged)) co_return co_await announce_stop(socket, *stopped);
  auto& keys = std::get<protocol::SessionKeys>(exchanged);

  auto negotiated = co_await negotiate_unless_stopped(socket, consent.turn, window.stop_requested, settings);
  if (auto* stopped = std::get_if<StoppedBy>(&negotiated)) co_return co_await announce_stop(socket, *stopped);
  auto transport = std::get<SessionTransport>(std::move(negotiated));

  const auto route = co_await report_route(client, record, session_id, transport, window.events);
  send_event(window.events, {DesktopEvent::InputGranted{consent.input_granted}});
  send_event(window.events, {DesktopEvent::Status{active_status(session_id, transport, route, consent.input_granted)}});
  ActiveSession active(socket, std::move(transport), keys, session_id, consent.input_granted, window, settings.tick);
  co_return co_await active.run();
}

}  // namespace

asio::awaitable<void> run_desktop_session(const ApiClient& client, const DeviceRecord& record, std::string device_id,
                                          bool request_input, CommandReceiver& commands, EventSender& events,
                                          const StopFlag& stop_requested, const DesktopSessionSettings& settings) {
  // Open before the request, so that no answer can be missed.
  auto presence = co_await client_core::connect_presence(client, record);
  const auto reply = co_await client_core::create_session(client, record, device_id, request_input);
  const auto session_id = session_id_of(reply);
  const auto deadline = std::chrono::steady_clock::now() + consent_wait_length(reply).count() * settings.consent_second;
  send_event(events, {DesktopEvent::Status{"Waiting for visible consent on " + device_id}});

  const auto consent =
      co_await wait_for_visible_consent(presence, session_id, deadline, *stop_requested, settings.consent_pass);
  const auto uuid = session_uuid(session_id);
  auto socket = co_await client_core::connect_session_socket(client, consent.ticket);
  const WindowChannels window{commands, events, *stop_requested};
  co_await run_secure_session(client, record, session_id, uuid, socket, consent, window, settings);

  try {
    co_await client_core::end_session(client, record, session_id);
  } catch (const Error&) {
    // Both ends have stopped already; a refused or failed end call changes nothing for them.
  }
  send_event(events, {DesktopEvent::SessionEnded{}});
  co_await refresh_task(client, record, events);
}

}  // namespace lumanor::controller

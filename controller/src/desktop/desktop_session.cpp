#include "desktop/desktop_session.h"

#include <cstdint>
#include <string>

#include "desktop/desktop_actions.h"
#include "desktop/desktop_consent.h"
#include "desktop/window_session.h"
#include "desktop/window_stop.h"
#include "lumanor/client_core/plane/endpoints/session_endpoints.h"
#include "lumanor/client_core/session/session_stream.h"
#include "lumanor/client_core/sockets/presence_socket.h"
#include "lumanor/protocol/error.h"
#include "lumanor/protocol/uuid.h"
#include "session/operator_role.h"
#include "session/operator_stream.h"

namespace lumanor::controller {
namespace {

namespace asio = boost::asio;
using client_core::ApiClient;
using client_core::DeviceRecord;

// The seq of this side's "stop": above every other message it sends.
constexpr std::uint64_t DESKTOP_STOP_SEQUENCE = 9'007'199'254'740'991;  // 2^53 - 1

// The operator's window names the other end "target".
constexpr client_core::PeerKeyTexts TARGET_KEY_TEXTS{.missing = "missing target public key",
                                                     .wrong_size = "target public key must be 32 bytes"};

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

client_core::SessionStreamOptions desktop_stream_options(const DesktopSessionSettings& settings) {
  auto options = operator_stream_options(settings.limits);
  options.tick = settings.tick;
  options.stop_sequence = client_core::fixed_sequence(DESKTOP_STOP_SEQUENCE);
  options.key_texts = TARGET_KEY_TEXTS;
  // What the target sends is shown, whichever channel it comes on.
  options.socket_payloads = client_core::SocketPayloadsBesideDataChannel::Handled;
  return options;
}

// From the session socket to a stop in order, whatever step it comes in.
asio::awaitable<void> run_window_session(const ApiClient& client, const DeviceRecord& record,
                                         const std::string& session_id, const DesktopConsent& consent,
                                         CommandReceiver& commands, EventSender& events,
                                         client_core::StopSignal& window_stop, const DesktopSessionSettings& settings) {
  const client_core::SessionTicket joining(session_id, session_uuid(session_id), consent.ticket, consent.turn);
  WindowStop stopping(window_stop, settings.stop_grace);
  WindowFrames frames(events);
  WindowInput input(commands, consent.input_granted, stopping);
  OperatorRole controlling(frames, stopping.session(), &input);
  WindowStatus status(events, session_id, consent.input_granted);
  const auto options = desktop_stream_options(settings);
  co_await stopping.carry(
      client_core::run_session_stream(client, record, joining, stopping.session(), controlling, status, options));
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
  // Known from here on: the window offers its Stop from now, whatever the target does next.
  send_event(events, {DesktopEvent::InputGranted{consent.input_granted}});
  co_await run_window_session(client, record, session_id, consent, commands, events, *stop_requested, settings);

  try {
    co_await client_core::end_session(client, record, session_id);
  } catch (const Error&) {
    // Both ends have stopped already; a refused or failed end call changes nothing for them.
  }
  co_await presence.close();
  send_event(events, {DesktopEvent::SessionEnded{}});
  co_await refresh_task(client, record, events);
}

}  // namespace lumanor::controller

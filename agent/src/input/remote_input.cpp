#include "input/remote_input.h"

#include <iostream>
#include <variant>

#include "input/text_controls.h"
#include "lumanor/client_core/sockets/session_message.h"
#include "lumanor/protocol/error.h"
#include "lumanor/protocol/input_sealing.h"
#include "lumanor/protocol/wire_record_readers.h"

namespace lumanor::agent {
namespace {

// The envelope of a relay input message, or null for every other message.
const nlohmann::json* envelope_of(const nlohmann::json& message) {
  try {
    return &client_core::input_envelope(message);
  } catch (const Error&) {
    return nullptr;
  }
}

MonitorRect receiving_monitor(const ListMonitors& list_monitors, std::uint16_t selected_monitor) {
  const std::vector<MonitorRect> monitors = list_monitors();
  if (monitors.empty()) throw Error("no screen monitor is available");
  return selected_monitor < monitors.size() ? monitors[selected_monitor] : monitors.front();
}

}  // namespace

void handle_remote_input(const nlohmann::json& message, protocol::SessionKeys& keys, bool input_allowed,
                         std::uint16_t& selected_monitor, const ListMonitors& list_monitors, SessionInput& input) {
  const nlohmann::json* envelope = envelope_of(message);
  if (envelope == nullptr) return;

  auto sealed = protocol::encrypted_input_from_json(*envelope);
  if (!sealed) throw Error(sealed.error().text());
  auto event = protocol::open_input(keys, *sealed);
  if (!event) throw to_error(event.error());
  if (const auto* text = std::get_if<protocol::InputEvent::Text>(&event->action);
      text != nullptr && holds_refused_control(text->text)) {
    throw to_error(protocol::ProtocolError(protocol::ProtocolErrorKind::InvalidInput));
  }

  if (const auto* select = std::get_if<protocol::InputEvent::SelectMonitor>(&event->action)) {
    selected_monitor = select->index;
    std::cout << "selected_monitor=" << select->index << std::endl;
    return;
  }
  if (!input_allowed) {
    std::cerr << "remote_input_discarded=permission_not_granted" << std::endl;
    return;
  }
  input.inject_input(*event, receiving_monitor(list_monitors, selected_monitor));
}

}  // namespace lumanor::agent

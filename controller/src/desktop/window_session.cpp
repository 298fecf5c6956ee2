#include "desktop/window_session.h"

#include <variant>

#include "lumanor/client_core/session/connectivity_report.h"
#include "lumanor/client_core/session/remote_frame.h"
#include "lumanor/protocol/error.h"

namespace lumanor::controller {

bool WindowFrames::present(const protocol::ChannelKey& frame_key, const protocol::EncryptedFrame& frame) {
  const auto picture = opener_.open_new_picture(frame_key, frame);
  if (!picture) return true;
  const auto& header = frame.header;
  send_event(events_, {DesktopEvent::FrameReady{header.width, header.height, header.monitor_index, header.monitor_count,
                                                client_core::decode_remote_frame(header, *picture)}});
  opener_.shown();
  return true;
}

std::optional<protocol::InputEvent> WindowInput::next() {
  while (auto command = commands_.try_receive()) {
    auto* input = std::get_if<DesktopCommand::SendInput>(&command->message);
    if (input == nullptr) continue;  // a Refresh, a second StartSession…: not while a session runs
    const bool monitor_switch = std::holds_alternative<protocol::InputEvent::SelectMonitor>(input->event.action);
    if (monitor_switch || input_granted_) return std::move(input->event);
  }
  return std::nullopt;
}

void WindowStatus::route_report_failed(const Error& error) {
  (void)events_.send(
      {DesktopEvent::Status{"Secure channel active; connectivity telemetry was not recorded: " + error.message()}});
}

void WindowStatus::streaming(const client_core::SessionTransport& transport) {
  send_event(events_,
             {DesktopEvent::Status{"ACTIVE session " + session_id_ + " — " +
                                   std::string(client_core::transport_label(transport)) + " (" + route_ + ") — " +
                                   (input_granted_ ? "screen + input granted locally" : "screen only")}});
}

void WindowStatus::data_channel_failed(const Error& error) {
  (void)events_.send({DesktopEvent::Status{"WebRTC channel unavailable locally: " + error.message()}});
}

void WindowStatus::switched_to_relay(std::string_view reason) {
  send_event(events_, {DesktopEvent::Status{"ACTIVE session " + session_id_ +
                                            " — encrypted WebSocket relay fallback (" + std::string(reason) + ")"}});
}

}  // namespace lumanor::controller

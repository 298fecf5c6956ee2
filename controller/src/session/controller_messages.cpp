/*
 * Builds the controller's keepalive, fallback and stop messages. The first two go through
 * client-core's signal_message with their kind; the stop is assembled here with an empty object
 * payload.
 */
#include "session/controller_messages.h"

#include "lumanor/client_core/session/session_transport.h"
#include "lumanor/client_core/sockets/session_message.h"

namespace lumanor::controller {

nlohmann::json keepalive_signal(std::uint64_t seq) {
  return client_core::signal_message(seq, "controller.keepalive");
}

// The seq is fixed, so every fallback signal carries the same one.
nlohmann::json switch_fallback_signal(std::string_view reason) {
  return client_core::signal_message(SWITCH_FALLBACK_SEQUENCE, "transport.fallback",
                                     {{"transport", client_core::FALLBACK_TRANSPORT}, {"reason", reason}});
}

nlohmann::json stop_message(std::uint64_t seq) {
  return {{"type", "stop"}, {"seq", seq}, {"payload", nlohmann::json::object()}};
}

}  // namespace lumanor::controller

#include "session/session_loop.h"

#include <iostream>
#include <optional>

#include "lumanor/client_core/sockets/select.h"
#include "lumanor/client_core/sockets/session_message.h"

namespace lumanor::agent {
namespace {

bool is_stop(const nlohmann::json& message) { return client_core::message_type(message) == "stop"; }

// One wait of the WebRTC mode. True when the session is to stop.
boost::asio::awaitable<bool> webrtc_pass(client_core::SessionSocket& socket, client_core::WebRtc& webrtc,
                                         SessionState& state, TrayStop& stop) {
  std::optional<std::string> switch_reason;
  auto ready = co_await client_core::select(socket, webrtc, stop);
  switch (ready.index()) {
    case 0: {
      const auto& message = std::get<0>(ready);
      if (is_stop(message)) co_return true;
      // Input travels on the data channel in this mode; the socket carries only the control.
      if (client_core::is_fallback_signal(message)) switch_reason = REASON_PEER_REQUESTED_FALLBACK;
      break;
    }
    case 1: {
      auto& received = std::get<1>(ready);
      if (!received) throw received.error();
      break;
    }
    default:
      co_return true;
  }
  if (switch_reason) co_await switch_to_relay(socket, state, *switch_reason);
  co_return false;
}

// One wait of the relay mode. True when the session is to stop.
boost::asio::awaitable<bool> relay_pass(client_core::SessionSocket& socket, TrayStop& stop) {
  auto ready = co_await client_core::select(socket, stop);
  if (ready.index() == 1) co_return true;
  co_return is_stop(std::get<0>(ready));
}

}  // namespace

boost::asio::awaitable<void> run_session_loop(client_core::SessionSocket& socket, SessionState& state, TrayStop& stop) {
  for (;;) {
    auto* webrtc = std::get_if<client_core::WebRtc>(&state.transport);
    const bool stopped = webrtc ? co_await webrtc_pass(socket, *webrtc, state, stop) : co_await relay_pass(socket, stop);
    if (stopped) co_return;
  }
}

boost::asio::awaitable<void> switch_to_relay(client_core::SessionSocket& socket, SessionState& state,
                                             std::string reason) {
  client_core::close_transport(std::get<client_core::WebRtc>(state.transport));
  const nlohmann::json signal =
      client_core::signal_message(state.message_seq, "transport.fallback",
                                  {{"reason", reason}, {"transport", client_core::FALLBACK_TRANSPORT}});
  co_await client_core::send_session_message(socket, signal);
  std::cerr << "transport_switched=encrypted_websocket_relay reason=" << reason << std::endl;
  state.transport = client_core::Relay{std::move(reason)};
}

}  // namespace lumanor::agent

#include "desktop/active_session.h"

#include <limits>
#include <utility>
#include <variant>

#include <boost/asio/this_coro.hpp>

#include "lumanor/client_core/session/remote_frame.h"
#include "lumanor/client_core/sockets/select.h"
#include "lumanor/client_core/sockets/session_message.h"
#include "lumanor/protocol/error.h"
#include "lumanor/protocol/frame_sealing.h"
#include "lumanor/protocol/input_sealing.h"
#include "lumanor/protocol/wire_record_readers.h"
#include "session/controller_messages.h"
#include "session/send_unless_stopped.h"
#include "session/session_select.h"

namespace lumanor::controller {
namespace {

namespace asio = boost::asio;
using client_core::Relay;
using client_core::WebRtc;

constexpr std::string_view PEER_REQUESTED_FALLBACK = "peer requested encrypted WebSocket fallback";
constexpr std::string_view LOCAL_CHANNEL_UNAVAILABLE = "local WebRTC data channel became unavailable";

bool is_frame_message(const nlohmann::json& message) {
  return client_core::message_type(message) == "relay" && client_core::payload_kind(message) == "frame";
}

// The opened and decoded frame of a relay frame message, for the window.
DesktopEvent frame_ready(const nlohmann::json& message, const protocol::ChannelKey& frame_key) {
  auto frame = protocol::encrypted_frame_from_json(client_core::frame_envelope(message));
  if (!frame) throw Error(frame.error().text());
  const auto opened = protocol::open_frame(frame_key, *frame);
  if (!opened) throw to_error(opened.error());
  const auto& header = frame->header;
  return {DesktopEvent::FrameReady{header.width, header.height, header.monitor_index, header.monitor_count,
                                   client_core::decode_remote_frame(header, *opened)}};
}

}  // namespace

asio::awaitable<StoppedBy> announce_stop(client_core::SessionSocket& socket, StoppedBy by) {
  if (by == StoppedBy::Operator) {
    const auto stop = stop_message(DESKTOP_STOP_SEQUENCE);
    const auto sent = co_await send_unless_stopped(socket, client_core::send_session_message(socket, stop));
    if (sent == SendOutcome::PeerStopped) co_return StoppedBy::Target;
  }
  co_return by;
}

ActiveSession::ActiveSession(client_core::SessionSocket& socket, client_core::SessionTransport transport,
                             protocol::SessionKeys& keys, std::string session_id, bool input_granted,
                             WindowChannels window, std::chrono::milliseconds tick)
    : socket_(socket),
      transport_(std::move(transport)),
      keys_(keys),
      session_id_(std::move(session_id)),
      input_granted_(input_granted),
      window_(window),
      tick_(tick),
      keepalives_(std::chrono::steady_clock::now()) {}

asio::awaitable<StoppedBy> ActiveSession::run() {
  asio::steady_timer tick(co_await asio::this_coro::executor);
  for (;;) {
    if (!co_await sent(send_due_keepalive(socket_, keepalives_))) co_return co_await stop(StoppedBy::Target);
    if (window_.stop_requested.load(std::memory_order_relaxed)) co_return co_await stop(StoppedBy::Operator);
    if (!co_await forward_pending_input()) co_return co_await stop(StoppedBy::Target);
    fallback_reason_.reset();
    tick.expires_after(tick_);
    if (const auto ended = co_await wait_once(tick)) co_return co_await stop(*ended);
    if (fallback_reason_ && !co_await switch_to_relay(*fallback_reason_)) co_return co_await stop(StoppedBy::Target);
  }
}

asio::awaitable<bool> ActiveSession::forward_pending_input() {
  // A closed channel counts as empty: the session goes on until it ends by itself.
  while (auto command = window_.commands.try_receive()) {
    const auto* input = std::get_if<DesktopCommand::SendInput>(&command->message);
    if (input == nullptr) continue;  // a Refresh, a second StartSession…: not while a session runs
    const bool monitor_switch = std::holds_alternative<protocol::InputEvent::SelectMonitor>(input->event.action);
    if ((monitor_switch || input_granted_) && !co_await sent(forward(input->event))) co_return false;
  }
  co_return true;
}

asio::awaitable<void> ActiveSession::forward(const protocol::InputEvent& event) {
  const auto sealed = protocol::seal_input(keys_, event);
  if (!sealed) throw to_error(sealed.error());
  const auto message = client_core::relay_input_message(input_sequence_, *sealed);
  if (input_sequence_ == std::numeric_limits<std::uint64_t>::max()) throw Error("input relay sequence exhausted");
  ++input_sequence_;
  if (auto* webrtc = std::get_if<WebRtc>(&transport_)) {
    co_await client_core::send_json(*webrtc, message);
  } else {
    co_await client_core::send_session_message(socket_, message);
  }
}

asio::awaitable<std::optional<StoppedBy>> ActiveSession::wait_once(asio::steady_timer& tick) {
  auto* webrtc = std::get_if<WebRtc>(&transport_);
  if (webrtc == nullptr) {
    auto ready = co_await client_core::select(socket_, client_core::TimerSource(tick));
    if (ready.index() == 1) co_return std::nullopt;
    co_return co_await handle(std::get<0>(ready));
  }
  auto ready = co_await session_select(socket_, *webrtc, tick);
  if (auto* from_socket = std::get_if<SocketMessage>(&ready)) {
    if (!from_socket->message) throw std::move(from_socket->message.error());
    if (client_core::is_fallback_signal(*from_socket->message)) {
      fallback_reason_ = PEER_REQUESTED_FALLBACK;
      co_return std::nullopt;
    }
    co_return co_await handle(*from_socket->message);
  }
  if (auto* from_channel = std::get_if<DataChannelMessage>(&ready)) {
    if (from_channel->message) co_return co_await handle(*from_channel->message);
    (void)window_.events.send(
        {DesktopEvent::Status{"WebRTC channel unavailable locally: " + from_channel->message.error().message()}});
    fallback_reason_ = LOCAL_CHANNEL_UNAVAILABLE;
  }
  co_return std::nullopt;
}

asio::awaitable<std::optional<StoppedBy>> ActiveSession::handle(const nlohmann::json& message) {
  if (client_core::message_type(message) == "stop") co_return StoppedBy::Target;
  if (is_frame_message(message)) send_event(window_.events, frame_ready(message, keys_.frame));
  co_return std::nullopt;
}

// There is no way back to WebRTC within a session.
asio::awaitable<bool> ActiveSession::switch_to_relay(std::string_view reason) {
  if (auto* webrtc = std::get_if<WebRtc>(&transport_)) client_core::close_transport(*webrtc);
  transport_ = Relay{std::string(reason)};
  const auto signal = switch_fallback_signal(reason);
  if (!co_await sent(client_core::send_session_message(socket_, signal))) co_return false;
  send_event(window_.events, {DesktopEvent::Status{"ACTIVE session " + session_id_ +
                                                   " — encrypted WebSocket relay fallback (" + std::string(reason) +
                                                   ")"}});
  co_return true;
}

asio::awaitable<bool> ActiveSession::sent(asio::awaitable<void> send) {
  co_return co_await send_unless_stopped(socket_, std::move(send)) == SendOutcome::Sent;
}

asio::awaitable<StoppedBy> ActiveSession::stop(StoppedBy by) {
  co_await announce_stop(socket_, by);
  if (auto* webrtc = std::get_if<WebRtc>(&transport_)) client_core::close_transport(*webrtc);
  co_return by;
}

}  // namespace lumanor::controller

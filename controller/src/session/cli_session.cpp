#include "session/cli_session.h"

#include <optional>
#include <string_view>
#include <variant>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "lumanor/client_core/plane/endpoints/session_endpoints.h"
#include "lumanor/client_core/session/connectivity_report.h"
#include "lumanor/client_core/sockets/session_message.h"
#include "lumanor/client_core/sockets/session_socket.h"
#include "lumanor/protocol/error.h"
#include "lumanor/protocol/wire_record_readers.h"
#include "session/controller_messages.h"
#include "session/frame_key_exchange.h"
#include "session/keepalive_schedule.h"
#include "session/send_unless_stopped.h"
#include "session/session_select.h"

namespace lumanor::controller {
namespace {

namespace asio = boost::asio;
using client_core::Relay;
using client_core::SessionSocket;
using client_core::SessionTransport;
using client_core::WebRtc;

constexpr std::string_view PEER_REQUESTED_FALLBACK = "peer requested encrypted WebSocket fallback";
constexpr std::string_view LOCAL_CHANNEL_UNAVAILABLE = "local WebRTC data channel became unavailable";

// The stop this side sends sits this far above the shown frame's sequence.
constexpr std::uint64_t STOP_SEQUENCE_OFFSET = 1000;

enum class Next { Continue, Stop };

class FrameStream {
 public:
  FrameStream(SessionSocket& socket, SessionTransport transport, const protocol::ChannelKey& frame_key,
              FrameSink& frames, const CliSessionTimings& timings, ConsoleLines lines)
      : socket_(socket), transport_(std::move(transport)), frame_key_(frame_key), frames_(frames),
        timings_(timings), lines_(lines) {}

  // Until either side stops in order; throws what ends the session otherwise.
  asio::awaitable<void> run() {
    asio::steady_timer tick(co_await asio::this_coro::executor);
    KeepaliveSchedule keepalives(std::chrono::steady_clock::now());
    for (;;) {
      auto next = co_await send_or_stop(send_due_keepalive(socket_, keepalives));
      fallback_reason_.reset();
      tick.expires_after(timings_.tick);
      if (next == Next::Continue) next = co_await pass(tick);
      if (next == Next::Continue && fallback_reason_) next = co_await switch_to_relay(*fallback_reason_);
      if (next == Next::Stop) {
        if (auto* webrtc = std::get_if<WebRtc>(&transport_)) client_core::close_transport(*webrtc);
        co_return;
      }
    }
  }

 private:
  // One wait of at most a tick, and what came.
  asio::awaitable<Next> pass(asio::steady_timer& tick) {
    auto* webrtc = std::get_if<WebRtc>(&transport_);
    if (webrtc == nullptr) {
      auto message = co_await next_session_message_before(socket_, tick);
      if (!message) co_return Next::Continue;
      co_return co_await handle(std::move(*message));
    }
    auto ready = co_await session_select(socket_, *webrtc, tick);
    if (auto* from_socket = std::get_if<SocketMessage>(&ready)) {
      if (!from_socket->message) throw std::move(from_socket->message.error());
      if (client_core::message_type(*from_socket->message) == "stop") co_return Next::Stop;
      // Frames on the socket are not shown while the data channel is in use.
      if (client_core::is_fallback_signal(*from_socket->message)) fallback_reason_ = PEER_REQUESTED_FALLBACK;
    } else if (auto* from_channel = std::get_if<DataChannelMessage>(&ready)) {
      if (from_channel->message) co_return co_await handle(std::move(*from_channel->message));
      lines_.err << "local_webrtc_receive_error=" << one_line(from_channel->message.error()) << std::endl;
      fallback_reason_ = LOCAL_CHANNEL_UNAVAILABLE;
    }
    co_return Next::Continue;
  }

  // A message of the channel that carries the frames: the data channel, or the relay.
  asio::awaitable<Next> handle(nlohmann::json message) {
    if (client_core::message_type(message) == "stop") co_return Next::Stop;
    if (client_core::message_type(message) != "relay" || client_core::payload_kind(message) != "frame")
      co_return Next::Continue;
    auto frame = protocol::encrypted_frame_from_json(client_core::frame_envelope(message));
    if (!frame) throw Error(frame.error().text());
    if (frames_.present(frame_key_, *frame)) co_return Next::Continue;
    const auto stop = stop_message(frame->header.sequence + STOP_SEQUENCE_OFFSET);
    co_await send_or_stop(client_core::send_session_message(socket_, stop));
    co_return Next::Stop;
  }

  // There is no way back to WebRTC within a session. Stop when the agent stopped meanwhile.
  asio::awaitable<Next> switch_to_relay(std::string_view reason) {
    if (auto* webrtc = std::get_if<WebRtc>(&transport_)) client_core::close_transport(*webrtc);
    transport_ = Relay{std::string(reason)};
    const auto signal = switch_fallback_signal(reason);
    if (co_await send_or_stop(client_core::send_session_message(socket_, signal)) == Next::Stop)
      co_return Next::Stop;
    lines_.err << "transport_switched=encrypted_websocket_relay reason=" << reason << std::endl;
    co_return Next::Continue;
  }

  // Stop instead of the send's error when the agent's "stop" already waits on the socket.
  asio::awaitable<Next> send_or_stop(asio::awaitable<void> send) {
    const auto sent = co_await send_unless_stopped(socket_, std::move(send));
    co_return sent == SendOutcome::Sent ? Next::Continue : Next::Stop;
  }

  SessionSocket& socket_;
  SessionTransport transport_;
  const protocol::ChannelKey& frame_key_;
  FrameSink& frames_;
  const CliSessionTimings& timings_;
  ConsoleLines lines_;
  std::optional<std::string_view> fallback_reason_;
};

protocol::Uuid session_uuid(const std::string& session_id) {
  auto uuid = protocol::parse_uuid(session_id);
  if (!uuid) throw Error("invalid session id: expected a UUID");
  return *uuid;
}

// The route line, then the report to the control plane; a failed report does not end the
// session.
asio::awaitable<void> report_route(const client_core::ApiClient& client, const client_core::DeviceRecord& record,
                                   const std::string& session_id, const SessionTransport& transport,
                                   ConsoleLines lines) {
  auto report = client_core::connectivity_report(transport);
  lines.out << "session_route=" << report.route << " protocol=" << report.protocol.value_or("unknown")
            << " rtt_ms=" << (report.rtt_ms ? std::to_string(*report.rtt_ms) : "unknown") << std::endl;
  try {
    co_await client_core::report_connectivity(client, record, session_id, std::move(report));
  } catch (const Error& error) {
    lines.err << "connectivity_telemetry_error=" << one_line(error) << std::endl;
  }
}

}  // namespace

asio::awaitable<void> run_cli_session(const client_core::ApiClient& client, const client_core::DeviceRecord& record,
                                      const std::string& session_id, const std::string& ticket,
                                      const client_core::TurnCredential& turn, FrameSink& frames,
                                      const CliSessionTimings& timings, ConsoleLines lines) {
  const auto uuid = session_uuid(session_id);
  auto socket = co_await client_core::connect_session_socket(client, ticket);

  asio::steady_timer key_deadline(co_await asio::this_coro::executor, timings.key_exchange);
  const auto frame_key = co_await exchange_frame_key(socket, uuid, key_deadline);
  if (!frame_key) co_return;  // the agent stopped first

  auto negotiated = co_await client_core::negotiate_transport(socket, client_core::NegotiationRole::Offerer, turn,
                                                              timings.negotiation, timings.negotiation_options);
  if (std::holds_alternative<client_core::PeerStopped>(negotiated)) co_return;
  auto transport = std::get<SessionTransport>(std::move(negotiated));
  lines.out << "session_transport=" << client_core::transport_label(transport) << std::endl;
  if (const auto* relay = std::get_if<Relay>(&transport))
    lines.err << "transport_fallback_reason=" << relay->reason << std::endl;

  co_await report_route(client, record, session_id, transport, lines);
  co_await FrameStream(socket, std::move(transport), *frame_key, frames, timings, lines).run();
}

}  // namespace lumanor::controller

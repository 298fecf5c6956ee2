#pragma once
// The agent's side of a session, played step by step by a test through the real client core
// against a LocalPlane: it accepts or rejects the pending request, joins the session socket,
// exchanges keys, answers or refuses the data channel, sends sealed frames and opens the
// controller's input. Each test composes the steps it needs, so it can stop, misbehave or leave
// at any point.
//
// Runs on the test's io_context, beside the controller's flow or while another thread runs the
// controller; one coroutine uses it at a time.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include "lumanor/client_core/plane/api_client.h"
#include "lumanor/client_core/plane/endpoints/session_endpoints.h"
#include "lumanor/client_core/session/session_transport.h"
#include "lumanor/client_core/sockets/session_message.h"
#include "lumanor/client_core/sockets/session_socket.h"
#include "lumanor/protocol/base64url.h"
#include "lumanor/protocol/frame_sealing.h"
#include "lumanor/protocol/input_sealing.h"
#include "lumanor/protocol/session_keys.h"
#include "lumanor/protocol/wire_record_readers.h"
#include "plane/plane_session.h"

namespace lumanor::controller::testing {

namespace asio = boost::asio;

inline asio::awaitable<void> pause(std::chrono::milliseconds length) {
  asio::steady_timer timer(co_await asio::this_coro::executor, length);
  co_await timer.async_wait(asio::use_awaitable);
}

// A solid picture of `width` x `height` RGBA pixels.
inline std::vector<std::uint8_t> solid_rgba(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g,
                                            std::uint8_t b) {
  std::vector<std::uint8_t> rgba;
  rgba.reserve(std::size_t{width} * height * 4);
  for (std::uint32_t i = 0; i < width * height; ++i) rgba.insert(rgba.end(), {r, g, b, 0xFF});
  return rgba;
}

// One input message as the agent opened it.
struct ReceivedInput {
  std::uint64_t relay_seq = 0;
  protocol::InputEvent event{protocol::InputEvent::SelectMonitor{}};
};

class ScriptedAgent {
 public:
  ScriptedAgent(const client_core::ApiClient& client, client_core::DeviceRecord record)
      : client_(client), record_(std::move(record)) {}

  // The newest pending request, once one shows up (polled for up to a minute): requests of
  // earlier sessions that failed at the controller stay pending.
  asio::awaitable<std::string> pending_session() {
    for (int attempt = 0; attempt < 1200; ++attempt) {
      const auto pending = co_await client_core::pending_sessions(client_, record_);
      if (!pending.empty()) co_return pending.back().session_id;
      co_await pause(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("no session request reached the agent");
  }

  // Gives consent to the newest request, with the local grant of input or without, and stays
  // away from its session socket.
  asio::awaitable<void> accept(bool grant_input = false) {
    session_id_ = co_await pending_session();
    const auto accepted = co_await client_core::accept_session(client_, record_, session_id_, grant_input);
    turn_ = accepted.turn;
    ticket_ = accepted.ticket;
  }

  // Refuses the newest request.
  asio::awaitable<void> reject() {
    session_id_ = co_await pending_session();
    co_await client_core::reject_session(client_, record_, session_id_);
  }

  // Joins the accepted session's socket and waits there for the controller.
  asio::awaitable<void> join() {
    socket_.emplace(co_await client_core::connect_session_socket(client_, ticket_));
    co_await client_core::wait_for_peer_ready(*socket_);
  }

  asio::awaitable<void> accept_and_join() {
    co_await accept();
    co_await join();
  }

  // Sends the agent's key signal, reads the controller's and derives the session keys; returns
  // the controller's key signal. A forged key signal of the agent's is sent with send().
  asio::awaitable<nlohmann::json> exchange_keys() {
    auto secret = protocol::new_x25519_secret();
    co_await send(key_signal_of(secret));
    auto message = co_await next_where([](const nlohmann::json& m) { return client_core::payload_kind(m) == "key"; });
    keys_.emplace(derive(std::move(secret), message));
    co_return message;
  }

  // Answers the controller's offer; the data channel then carries the frames.
  asio::awaitable<void> answer_data_channel() {
    auto negotiated = co_await client_core::negotiate_transport(*socket_, client_core::NegotiationRole::Answerer, turn_,
                                                                client_core::TRANSPORT_NEGOTIATION_DEADLINE,
                                                                client_core::testing::loopback_options());
    transport_ = std::get<client_core::SessionTransport>(std::move(negotiated));
    if (!std::holds_alternative<client_core::WebRtc>(transport_)) throw std::runtime_error("no data channel");
  }

  // Accepts, joins, exchanges keys and answers the data channel: a session ready to stream.
  asio::awaitable<void> join_over_data_channel() {
    co_await accept_and_join();
    co_await exchange_keys();
    co_await answer_data_channel();
  }

  // Refuses WebRTC: the controller's negotiation takes the relay.
  asio::awaitable<void> refuse_data_channel() {
    co_await client_core::send_fallback_signal(*socket_, client_core::REASON_FAILED_LOCALLY);
    transport_ = client_core::Relay{std::string(client_core::REASON_FAILED_LOCALLY)};
  }

  // Seals a solid frame with the given sequence and sends it on the session's transport.
  asio::awaitable<void> send_frame(std::uint64_t sequence, std::uint32_t width = 16, std::uint32_t height = 8,
                                   std::vector<std::uint8_t> rgba = {}) {
    co_await send_encoded_frame(sequence, raw_frame(width, height), picture(width, height, std::move(rgba)));
  }

  // Seals `content`, the frame's bytes as `metadata` says they are encoded (whatever its
  // numbers claim), with the given sequence and sends it on the session's transport.
  asio::awaitable<void> send_encoded_frame(std::uint64_t sequence, protocol::FrameMetadata metadata,
                                           std::vector<std::uint8_t> content) {
    const auto message = frame_message(keys_->frame, sequence, std::move(metadata), std::move(content));
    co_await send_on_transport(message);
  }

  // The same as send_frame on the session socket, whatever the transport.
  asio::awaitable<void> send_frame_on_socket(std::uint64_t sequence, std::uint32_t width = 16, std::uint32_t height = 8,
                                             std::vector<std::uint8_t> rgba = {}) {
    const auto message =
        frame_message(keys_->frame, sequence, raw_frame(width, height), picture(width, height, std::move(rgba)));
    co_await send(message);
  }

  // A solid frame sealed under the keys of another session, which the controller cannot open,
  // on the session's transport.
  asio::awaitable<void> send_frame_under_other_keys(std::uint64_t sequence) {
    auto other = protocol::derive_session_keys(protocol::new_x25519_secret(),
                                               protocol::x25519_public_key(protocol::new_x25519_secret()),
                                               protocol::parse_uuid(session_id_).value())
                     .value();
    const auto message = frame_message(other.frame, sequence, raw_frame(16, 8), picture(16, 8, {}));
    co_await send_on_transport(message);
  }

  asio::awaitable<void> send_on_transport(const nlohmann::json& message) {
    if (auto* webrtc = std::get_if<client_core::WebRtc>(&transport_)) {
      co_await client_core::send_json(*webrtc, message);
    } else {
      co_await send(message);
    }
  }

  asio::awaitable<void> send(const nlohmann::json& message) {
    co_await client_core::send_session_message(*socket_, message);
  }

  // The next session-socket message that is neither a keepalive nor in `skipped_kinds`.
  asio::awaitable<nlohmann::json> next_message(const std::vector<std::string>& skipped_kinds = {}) {
    for (;;) {
      auto message = co_await client_core::next_session_message(*socket_);
      const auto kind = client_core::payload_kind(message);
      if (kind == "controller.keepalive") continue;
      if (kind && std::find(skipped_kinds.begin(), skipped_kinds.end(), *kind) != skipped_kinds.end()) continue;
      co_return message;
    }
  }

  // The next keepalive on the session socket; other messages are dropped.
  asio::awaitable<nlohmann::json> next_keepalive() {
    co_return co_await next_where(
        [](const nlohmann::json& m) { return client_core::payload_kind(m) == "controller.keepalive"; });
  }

  // The controller's signal that it moved to the relay; other messages are dropped.
  asio::awaitable<nlohmann::json> next_fallback_signal() {
    co_return co_await next_where(client_core::is_fallback_signal);
  }

  // The next input message on the session's transport, opened with the session's input key;
  // other messages are dropped.
  asio::awaitable<ReceivedInput> next_input() {
    const auto is_input = [](const nlohmann::json& m) { return client_core::payload_kind(m) == "input"; };
    nlohmann::json message;
    if (auto* webrtc = std::get_if<client_core::WebRtc>(&transport_)) {
      do {
        message = co_await client_core::recv_json(*webrtc);
      } while (!is_input(message));
    } else {
      message = co_await next_where(is_input);
    }
    auto sealed = protocol::encrypted_input_from_json(client_core::input_envelope(message)).value();
    co_return ReceivedInput{message["seq"], protocol::open_input(*keys_, sealed).value()};
  }

  // Whether the plane closes the session socket within `limit`, as it does once the controller
  // has left; what arrives meanwhile is dropped.
  asio::awaitable<bool> closed_within(std::chrono::milliseconds limit) {
    using namespace asio::experimental::awaitable_operators;
    const auto ended = co_await (until_closed() || pause(limit));
    co_return ended.index() == 0;
  }

  // From now on frames go on the session socket, as after a switch to the relay.
  void use_relay() { transport_ = client_core::Relay{}; }

  // Closes the data channel, which the controller sees close; frames and input then go on the
  // session socket.
  void close_data_channel() {
    client_core::close_transport(webrtc());
    transport_ = client_core::Relay{"the test closed it"};
  }

  // Leaves the session socket (the data channel stays): the plane closes the controller's.
  void leave() { socket_.reset(); }

  const std::string& session_id() const { return session_id_; }
  client_core::WebRtc& webrtc() { return std::get<client_core::WebRtc>(transport_); }

 private:
  // Outside the coroutines: its braced list would otherwise stand in a co_await
  // (client-core/README.md, "g++ 12 and coroutines").
  static nlohmann::json key_signal_of(const protocol::X25519Secret& secret) {
    const auto public_key = protocol::x25519_public_key(secret);
    return client_core::signal_message(0, "key", {{"public_key", protocol::base64url_encode(public_key)}});
  }

  static nlohmann::json frame_message(protocol::ChannelKey& key, std::uint64_t sequence,
                                      protocol::FrameMetadata metadata, std::vector<std::uint8_t> content) {
    key.next_sequence = sequence;
    auto frame = protocol::seal_frame(key, std::move(metadata), content).value();
    return client_core::relay_frame_message(sequence, std::move(frame));
  }

  // One raw picture, the first of one monitor.
  static protocol::FrameMetadata raw_frame(std::uint32_t width, std::uint32_t height) {
    return {"rgba8", width, height, 0, 1, false};
  }
  // `rgba`, or a solid picture where it is empty.
  static std::vector<std::uint8_t> picture(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> rgba) {
    if (rgba.empty()) return solid_rgba(width, height, 0x12, 0x34, 0x56);
    return rgba;
  }

  protocol::SessionKeys derive(protocol::X25519Secret secret, const nlohmann::json& key_signal) const {
    const auto peer = protocol::base64url_decode(key_signal["payload"]["public_key"].get<std::string>()).value();
    protocol::X25519PublicKey peer_key;
    std::copy(peer.begin(), peer.end(), peer_key.begin());
    return protocol::derive_session_keys(std::move(secret), peer_key, protocol::parse_uuid(session_id_).value())
        .value();
  }

  // The next session-socket message that `wanted` accepts; the others are dropped.
  template <class Wanted>
  asio::awaitable<nlohmann::json> next_where(Wanted wanted) {
    for (;;) {
      auto message = co_await client_core::next_session_message(*socket_);
      if (wanted(message)) co_return message;
    }
  }

  // Returns (never throws) once the socket fails: the operator `||` above waits for a branch
  // that returns.
  asio::awaitable<void> until_closed() {
    try {
      for (;;) co_await client_core::next_session_message(*socket_);
    } catch (const std::exception&) {
    }
  }

  const client_core::ApiClient& client_;
  client_core::DeviceRecord record_;
  std::string session_id_;
  std::string ticket_;
  client_core::TurnCredential turn_;
  std::optional<client_core::SessionSocket> socket_;
  std::optional<protocol::SessionKeys> keys_;
  client_core::SessionTransport transport_;
};

}  // namespace lumanor::controller::testing

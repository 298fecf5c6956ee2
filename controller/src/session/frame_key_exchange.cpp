/*
 * Runs the frame key exchange on the session socket in two phases under one shared deadline.
 * First, every message up to the agent's peer.ready is discarded. Then this side's key signal goes
 * out, and messages are read until the agent's key signal or a stop arrives. The secret is moved
 * into derive_frame_keys together with the peer's public key and the session id.
 */
#include "session/frame_key_exchange.h"

#include <vector>

#include "lumanor/client_core/session/key_signal.h"
#include "lumanor/client_core/sockets/session_message.h"
#include "lumanor/protocol/error.h"
#include "session/session_select.h"

namespace lumanor::controller {
namespace {

namespace asio = boost::asio;

// The next message before the deadline.
asio::awaitable<nlohmann::json> next_before(client_core::SessionSocket& socket, asio::steady_timer& deadline) {
  // Nullopt means the deadline passed. Both phases share it, so time spent waiting for peer.ready
  // shortens the wait for the key.
  auto message = co_await next_session_message_before(socket, deadline);
  if (!message) throw Error("timed out waiting for the peer's session key");
  co_return std::move(*message);
}

}  // namespace

asio::awaitable<std::optional<protocol::ChannelKey>> exchange_frame_key(client_core::SessionSocket& socket,
                                                                        const protocol::Uuid& session_id,
                                                                        asio::steady_timer& deadline) {
  for (;;) {
    const auto message = co_await next_before(socket, deadline);
    if (client_core::message_type(message) == "peer.ready") break;
  }
  // Made only after peer.ready, once the agent has joined.
  auto secret = protocol::new_x25519_secret();
  co_await client_core::send_session_message(socket, client_core::key_signal(secret));
  for (;;) {
    const auto message = co_await next_before(socket, deadline);
    const auto type = client_core::message_type(message);
    // An agent that stops before it has sent its key ends the session in order.
    if (type == "stop") co_return std::nullopt;
    // Other signals and message types are read past; the deadline keeps running.
    if (type != "signal" || client_core::payload_kind(message) != "key") continue;
    auto frame_key = protocol::derive_frame_keys(std::move(secret), client_core::peer_public_key(message), session_id);
    if (!frame_key) throw to_error(frame_key.error());
    co_return std::move(*frame_key);
  }
}

}  // namespace lumanor::controller

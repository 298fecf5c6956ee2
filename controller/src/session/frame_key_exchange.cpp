#include "session/frame_key_exchange.h"

#include <vector>

#include "lumanor/client_core/sockets/session_message.h"
#include "lumanor/protocol/base64url.h"
#include "lumanor/protocol/error.h"
#include "session/session_select.h"

namespace lumanor::controller {
namespace {

namespace asio = boost::asio;

// The next message before the deadline.
asio::awaitable<nlohmann::json> next_before(client_core::SessionSocket& socket, asio::steady_timer& deadline) {
  auto message = co_await next_session_message_before(socket, deadline);
  if (!message) throw Error("timed out waiting for the peer's session key");
  co_return std::move(*message);
}

// Outside the coroutine: g++ 12 cannot keep a std::array in a coroutine frame.
nlohmann::json key_signal(const protocol::X25519Secret& secret) {
  const auto public_key = protocol::x25519_public_key(secret);
  return client_core::signal_message(0, "key", {{"public_key", protocol::base64url_encode(public_key)}});
}

protocol::X25519PublicKey peer_public_key(const nlohmann::json& key_signal) {
  const auto& payload = key_signal.at("payload");  // an object: its kind was "key"
  const auto found = payload.find("public_key");
  if (found == payload.end() || !found->is_string()) throw Error("missing peer key");
  auto bytes = protocol::base64url_decode(found->get_ref<const std::string&>());
  if (!bytes) throw to_error(protocol::ProtocolError::invalid_base64(bytes.error()));
  protocol::X25519PublicKey key;
  if (bytes->size() != key.size()) throw Error("peer key must be 32 bytes");
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return key;
}

}  // namespace

asio::awaitable<std::optional<protocol::ChannelKey>> exchange_frame_key(client_core::SessionSocket& socket,
                                                                        const protocol::Uuid& session_id,
                                                                        asio::steady_timer& deadline) {
  for (;;) {
    const auto message = co_await next_before(socket, deadline);
    if (client_core::message_type(message) == "peer.ready") break;
  }
  auto secret = protocol::new_x25519_secret();
  co_await client_core::send_session_message(socket, key_signal(secret));
  for (;;) {
    const auto message = co_await next_before(socket, deadline);
    const auto type = client_core::message_type(message);
    // An agent that stops before it has sent its key ends the session in order.
    if (type == "stop") co_return std::nullopt;
    if (type != "signal" || client_core::payload_kind(message) != "key") continue;
    auto frame_key = protocol::derive_frame_keys(std::move(secret), peer_public_key(message), session_id);
    if (!frame_key) throw to_error(frame_key.error());
    co_return std::move(*frame_key);
  }
}

}  // namespace lumanor::controller

#include "session/key_exchange.h"

#include <algorithm>

#include "lumanor/client_core/sockets/select.h"
#include "lumanor/client_core/sockets/session_message.h"
#include "lumanor/protocol/base64url.h"
#include "lumanor/protocol/error.h"

namespace lumanor::agent {

protocol::X25519PublicKey peer_public_key(const nlohmann::json& key_signal) {
  const auto& payload = key_signal.at("payload");
  const auto found = payload.find("public_key");
  if (found == payload.end() || !found->is_string()) throw Error("missing peer key");
  const auto bytes = protocol::base64url_decode(found->get_ref<const std::string&>());
  if (!bytes) throw Error(bytes.error().text());
  protocol::X25519PublicKey key{};
  if (bytes->size() != key.size()) throw Error("peer key must be 32 bytes");
  std::ranges::copy(*bytes, key.begin());
  return key;
}

boost::asio::awaitable<std::optional<protocol::SessionKeys>> exchange_keys(client_core::SessionSocket& socket,
                                                                           const protocol::Uuid& session_id,
                                                                           TrayStop& stop) {
  auto secret = protocol::new_x25519_secret();
  const auto public_key = protocol::x25519_public_key(secret);
  const nlohmann::json own_key = client_core::signal_message(
      0, "key", nlohmann::json::object({{"public_key", protocol::base64url_encode(public_key)}}));
  co_await client_core::send_session_message(socket, own_key);
  for (;;) {
    auto ready = co_await client_core::select(socket, stop);
    if (ready.index() == 1) co_return std::nullopt;
    const auto& message = std::get<0>(ready);
    if (client_core::message_type(message) == "stop") throw Error("controller stopped before key exchange");
    if (client_core::message_type(message) != "signal" || client_core::payload_kind(message) != "key") continue;
    auto keys = protocol::derive_session_keys(std::move(secret), peer_public_key(message), session_id);
    if (!keys) throw to_error(keys.error());
    co_return std::optional<protocol::SessionKeys>(std::move(*keys));
  }
}

}  // namespace lumanor::agent

#include "lumanor/client_core/session/key_signal.h"

#include <algorithm>
#include <string>

#include "lumanor/client_core/sockets/session_message.h"
#include "lumanor/protocol/base64url.h"
#include "lumanor/protocol/error.h"

namespace lumanor::client_core {

nlohmann::json key_signal(const protocol::X25519Secret& own_secret) {
  const auto public_key = protocol::x25519_public_key(own_secret);
  return signal_message(0, "key", nlohmann::json::object({{"public_key", protocol::base64url_encode(public_key)}}));
}

protocol::X25519PublicKey peer_public_key(const nlohmann::json& key_signal, const PeerKeyTexts& texts) {
  const auto& payload = key_signal.at("payload");  // an object: its kind was "key"
  const auto found = payload.find("public_key");
  if (found == payload.end() || !found->is_string()) throw Error(std::string(texts.missing));
  const auto bytes = protocol::base64url_decode(found->get_ref<const std::string&>());
  if (!bytes) throw Error(bytes.error().text());
  protocol::X25519PublicKey key{};
  if (bytes->size() != key.size()) throw Error(std::string(texts.wrong_size));
  std::ranges::copy(*bytes, key.begin());
  return key;
}

}  // namespace lumanor::client_core

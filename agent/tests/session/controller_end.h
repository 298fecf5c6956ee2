#pragma once
// The controller's part in the session tests, played by the test itself: reading what the
// agent sent and agreeing the session keys with it.

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "lumanor/client_core/sockets/session_message.h"
#include "lumanor/client_core/sockets/session_socket.h"
#include "lumanor/protocol/base64url.h"
#include "lumanor/protocol/session_keys.h"
#include "lumanor/protocol/uuid.h"

namespace lumanor::agent::testing {

// The next message the agent sent whose type (and, for signals, kind) is `what`.
inline boost::asio::awaitable<nlohmann::json> next_of(client_core::SessionSocket& socket, std::string_view what) {
  for (;;) {
    nlohmann::json message = co_await client_core::next_session_message(socket);
    if (client_core::message_type(message) == what || client_core::payload_kind(message) == what) co_return message;
  }
}

inline nlohmann::json key_signal(nlohmann::json public_key) {
  return client_core::signal_message(0, "key", nlohmann::json{{"public_key", std::move(public_key)}});
}

// A fresh controller key pair: the key signal to send and the secret to derive with.
struct ControllerKey {
  protocol::X25519Secret secret = protocol::new_x25519_secret();
  nlohmann::json signal() const { return key_signal(protocol::base64url_encode(protocol::x25519_public_key(secret))); }

  // The controller's keys, from the agent's key signal; uses the secret up.
  protocol::SessionKeys session_keys(const nlohmann::json& agent_key, const std::string& session_id) {
    const auto agent_public = protocol::base64url_decode(agent_key["payload"]["public_key"].get<std::string>()).value();
    protocol::X25519PublicKey peer{};
    std::copy(agent_public.begin(), agent_public.end(), peer.begin());
    return protocol::derive_session_keys(std::move(secret), peer, *protocol::parse_uuid(session_id)).value();
  }
};

}  // namespace lumanor::agent::testing

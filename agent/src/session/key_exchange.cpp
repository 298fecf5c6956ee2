/*
 * Sends this side's X25519 key signal, then waits on the socket or the tray stop until the peer's
 * key signal arrives, and derives the session keys from it and the session id. A tray stop yields
 * no keys. A controller stop or a failed derivation throws. Any other message is skipped.
 */
#include "session/key_exchange.h"


#include "lumanor/client_core/sockets/select.h"
#include "lumanor/client_core/session/key_signal.h"
#include "lumanor/client_core/sockets/session_message.h"
#include "lumanor/protocol/error.h"

namespace lumanor::agent {

boost::asio::awaitable<std::optional<protocol::SessionKeys>> exchange_keys(client_core::SessionSocket& socket,
                                                                           const protocol::Uuid& session_id,
                                                                           TrayStop& stop) {
  auto secret = protocol::new_x25519_secret();
  co_await client_core::send_session_message(socket, client_core::key_signal(secret));
  for (;;) {
    auto ready = co_await client_core::select(socket, stop);
    // Index 1 of the select result is the tray stop, which ends the wait without keys.
    if (ready.index() == 1) co_return std::nullopt;
    const auto& message = std::get<0>(ready);
    if (client_core::message_type(message) == "stop") throw Error("controller stopped before key exchange");
    if (client_core::message_type(message) != "signal" || client_core::payload_kind(message) != "key") continue;
    // The secret is moved into this single derivation.
    auto keys = protocol::derive_session_keys(std::move(secret), client_core::peer_public_key(message), session_id);
    if (!keys) throw to_error(keys.error());
    co_return std::optional<protocol::SessionKeys>(std::move(*keys));
  }
}

}  // namespace lumanor::agent

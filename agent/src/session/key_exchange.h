#pragma once
// The session keys, agreed with the controller by X25519 over the session socket: each end
// sends its public key in a "key" signal and derives the frame and input keys from the shared
// secret, with the session id's 16 bytes as salt.

#include <optional>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "lumanor/client_core/sockets/session_socket.h"
#include "lumanor/protocol/session_keys.h"
#include "lumanor/protocol/uuid.h"
#include "session/tray_stop.h"

namespace lumanor::agent {

// Sends the own key ({"type":"signal","seq":0,"payload":{"kind":"key","public_key":…}}), then
// reads until the peer's "key" signal, dropping every other message, and derives the keys.
// The own secret is wiped once used and on every way out. Empty when the user chose Stop
// first. Throws the socket's Errors, "controller stopped before key exchange" for a "stop",
// the peer key's Errors and a failed derivation as its protocol error. No time limit: the wait
// lasts while the socket stays open.
boost::asio::awaitable<std::optional<protocol::SessionKeys>> exchange_keys(client_core::SessionSocket& socket,
                                                                           const protocol::Uuid& session_id,
                                                                           TrayStop& stop);

}  // namespace lumanor::agent

#pragma once
// The key exchange of a view-only session: wait for the agent to join, send this side's X25519
// public key (the key signal, seq 0), read the agent's and derive the frame key. The input key
// is wiped at once: the command line never sends input.
//
// Runs on the session task right after the session socket's "ready", as the socket's only user.

#include <optional>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include "lumanor/client_core/sockets/session_socket.h"
#include "lumanor/protocol/session_keys.h"
#include "lumanor/protocol/uuid.h"

namespace lumanor::controller {

// The frame key, or nullopt when the agent sent "stop" before its key (the session then ends
// in order). Messages other than the agent's key signal and "stop" are dropped. Throws Error:
// "timed out waiting for the peer's session key" once `deadline` expires before the key;
// "missing peer key" (no text); the base64url decoder's error; "peer key must be 32 bytes";
// the derivation's error (a low-order key); the socket's errors.
boost::asio::awaitable<std::optional<protocol::ChannelKey>> exchange_frame_key(client_core::SessionSocket& socket,
                                                                               const protocol::Uuid& session_id,
                                                                               boost::asio::steady_timer& deadline);

}  // namespace lumanor::controller

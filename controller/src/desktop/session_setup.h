#pragma once
// The desktop session's steps between the session socket's "ready" and the active loop: the
// target's arrival, the key exchange and the transport negotiation. Each ends early, in order,
// when the operator presses "Stop session" (looked at once every `tick`) or when the target
// sends "stop", so that neither has to wait for the active loop.
//
// Runs on the session driver's task, the session socket's only user meanwhile.

#include <atomic>
#include <chrono>
#include <optional>
#include <variant>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "desktop/session_settings.h"
#include "lumanor/client_core/plane/records/session_records.h"
#include "lumanor/client_core/session/session_transport.h"
#include "lumanor/client_core/sockets/session_socket.h"
#include "lumanor/protocol/session_keys.h"
#include "lumanor/protocol/uuid.h"

namespace lumanor::controller {

// Who ended a session in order.
enum class StoppedBy { Operator, Target };

// The next session-socket message, or nullopt once `stop_requested` was seen true; looks at it
// before every wait of at most `tick`. Throws the socket's errors.
boost::asio::awaitable<std::optional<nlohmann::json>> next_message_unless_stopped(
    client_core::SessionSocket& socket, const std::atomic<bool>& stop_requested, std::chrono::milliseconds tick);

// Waits for "peer.ready", sends this side's key signal (seq 0) and reads the target's, then
// derives both channel keys; the ephemeral secret is wiped in every case. Messages other than
// the target's key signal and "stop" are dropped. Throws Error: "missing target public key"
// (no text), the base64url decoder's error, "target public key must be 32 bytes", the
// derivation's error (a low-order key), and the socket's errors.
boost::asio::awaitable<std::variant<protocol::SessionKeys, StoppedBy>> exchange_session_keys(
    client_core::SessionSocket& socket, const protocol::Uuid& session_id, const std::atomic<bool>& stop_requested,
    std::chrono::milliseconds tick);

// negotiate_transport as the offering side, abandoned (everything it made released) when the
// operator stops first. The target's "stop" during the negotiation gives StoppedBy::Target.
// Throws what negotiate_transport throws.
boost::asio::awaitable<std::variant<client_core::SessionTransport, StoppedBy>> negotiate_unless_stopped(
    client_core::SessionSocket& socket, const client_core::TurnCredential& turn,
    const std::atomic<bool>& stop_requested, const DesktopSessionSettings& settings);

}  // namespace lumanor::controller

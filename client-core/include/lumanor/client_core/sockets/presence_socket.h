#pragma once
// The presence socket: the control plane's WebSocket "/v1/ws/presence", on which a controller
// learns whether the target accepted or rejected its session request. The controller signs in
// with a signed first message instead of request headers, then only reads events.
//
// Owned by the controller's session-request flow, which alone reads it, on its own executor
// (one thread); dropping it drops the connection, and `close` ends it in order first. Drop it
// before its executor's io_context is destroyed. To wait on it together with a timer or a
// stop flag, use `select(socket, ...)` (select.h), never `||`.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "lumanor/client_core/plane/api_client.h"
#include "lumanor/client_core/identity/device_record.h"
#include "lumanor/client_core/sockets/websocket_handle.h"

namespace lumanor::client_core {

// One event: its "type" and every other member as it came. A "session.accepted" event carries
// the session ticket among its fields: never print or log the fields.
struct PresenceEvent {
  std::string type;
  std::map<std::string, nlohmann::json> fields;
};

class PresenceSocket {
 public:
  using result_type = PresenceEvent;

  // For select: the next event if one is ready (non-text messages are skipped). Throws Error
  // "presence socket closed" at the end of the stream, the read error, or the JSON reader's
  // error for the event text.
  std::optional<PresenceEvent> poll();
  // For select: returns when poll may have something; abandoning it loses nothing.
  boost::asio::awaitable<void> wait();

  // Ends the connection with a close frame (1000, normal) where it still works, waiting at most
  // CLOSE_LIMIT for the server's answer; dropped either way.
  boost::asio::awaitable<void> close() { return client_.close_in_order(); }

 private:
  friend boost::asio::awaitable<PresenceSocket> connect_presence(const ApiClient&, const DeviceRecord&,
                                                                 std::chrono::milliseconds);
  explicit PresenceSocket(WebSocketHandle client) : client_(std::move(client)) {}

  WebSocketHandle client_;
};

// How long a joined socket waits for the server's answer to the sign-in.
inline constexpr std::chrono::milliseconds PRESENCE_AUTH_LIMIT{30'000};

// Connects to the client's base URL (TLS for an "https" base), signs in with
// presence_auth_message and returns once the server answered "authenticated". Throws Error:
// "device is not registered" (before anything is dialled), the connection's error, "presence
// socket closed before authentication", "timed out waiting for presence authentication" (no
// answer within `auth_limit` of the sign-in), the JSON reader's error, or "presence
// authentication failed". A failure leaves nothing open.
boost::asio::awaitable<PresenceSocket> connect_presence(const ApiClient& client, const DeviceRecord& record,
                                                        std::chrono::milliseconds auth_limit = PRESENCE_AUTH_LIMIT);

// {"type": "authenticate", "device_id", "timestamp", "nonce", "signature"}: the device key's
// signature over the signed-request text of GET /v1/ws/presence with a fresh timestamp and nonce
// and the body null. Throws Error "device is not registered" for a record without a device id.
nlohmann::json presence_auth_message(const DeviceRecord& record);

// The next event; errors as PresenceSocket::poll.
boost::asio::awaitable<PresenceEvent> next_presence_event(PresenceSocket& socket);

// Reads one event text: a JSON object with exactly one text member "type". Throws Error with
// the JSON reader's message otherwise.
PresenceEvent presence_event_from_json(std::string_view text);

}  // namespace lumanor::client_core

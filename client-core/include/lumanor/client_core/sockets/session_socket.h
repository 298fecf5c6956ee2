#pragma once
// The session socket: the control plane's WebSocket "/v1/ws/session", joined with the session
// ticket as a bearer token. The server answers "ready", later "peer.ready" when the other end
// has joined, and from then on passes every text message to the other end of the session.
//
// Calling order: connect_session_socket, wait_for_peer_ready, then send_session_message and
// next_session_message (or `select` with the socket among its sources) until "stop" or an
// error. The session task that connected owns the socket alone and runs every call on its own
// executor (one thread); dropping the socket drops the connection, and the peer's socket then
// ends with "session socket closed". A session that ends closes it first (`close`), so that the
// server sees an orderly end rather than a lost connection. Drop it before its executor's
// io_context is destroyed.
//
// Waiting: next_session_message may be abandoned before a message arrives without losing one,
// but to wait on the socket together with timers, the data channel or a stop flag, use
// `select(socket, ...)` (select.h), never `||`: only select guarantees that a message taken
// from the socket is returned. Messages longer than MAX_SESSION_MESSAGE end the socket with an
// error. Sends go out whole and in the order they were made; a send may be abandoned (a
// deadline, `||`): a message whose write had begun still goes out whole, one that had not
// begun is not sent. A write that gets nothing out for its stall limit ends the socket.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "lumanor/client_core/plane/api_client.h"
#include "lumanor/client_core/sockets/session_message.h"  // MAX_SESSION_MESSAGE
#include "lumanor/client_core/sockets/websocket_handle.h"
#include "lumanor/protocol/error.h"

namespace lumanor::client_core {

// The socket URL for a control-plane base URL: "wss" for a base beginning with "https://",
// otherwise "ws", followed by everything after the base's first "://" and then `path`.
std::string websocket_url(std::string_view base_url, std::string_view path);

class SessionSocket {
 public:
  using result_type = nlohmann::json;

  // For select: the next text message parsed as JSON if one is ready (other kinds are
  // skipped). Throws Error "session socket closed" at the end of the stream, the read error
  // after a failed read and the JSON reader's error for a text that is not JSON.
  std::optional<nlohmann::json> poll();
  // For select: returns when poll may have something; abandoning it loses nothing.
  boost::asio::awaitable<void> wait();

  // The error that ended the socket's reading ("session socket closed", a read error, the size
  // limit), as soon as the reader met it, even while messages before it wait to be read.
  std::optional<Error> read_failure() const;

  // Ends the connection with a close frame (1000, normal) where it still works, after a message
  // being written, waiting at most CLOSE_LIMIT for the server's answer; dropped either way.
  boost::asio::awaitable<void> close() { return client_.close_in_order(); }

 private:
  friend boost::asio::awaitable<SessionSocket> connect_session_socket(const ApiClient&, std::string_view,
                                                                      std::chrono::milliseconds,
                                                                      std::chrono::milliseconds);
  friend boost::asio::awaitable<void> send_session_message(SessionSocket&, const nlohmann::json&);
  explicit SessionSocket(WebSocketHandle client) : client_(std::move(client)) {}

  WebSocketHandle client_;
};

// How long a joined socket waits for the server's first message.
inline constexpr std::chrono::milliseconds SESSION_READY_LIMIT{30'000};

// Joins the session at the client's base URL: checks the ticket as an HTTP header value before
// anything is dialled, connects (TLS for "wss") and returns once the server's first message is
// "ready". Throws Error: the header check's error, the connection's error, "session socket
// closed before ready", "timed out waiting for the session socket to be ready" (no first message
// within `ready_limit` of the upgrade), the JSON reader's error, or "session ticket was not
// accepted". The ticket never appears in an error. Each later write may go `send_stall`
// without progress.
boost::asio::awaitable<SessionSocket> connect_session_socket(
    const ApiClient& client, std::string_view ticket, std::chrono::milliseconds ready_limit = SESSION_READY_LIMIT,
    std::chrono::milliseconds send_stall = SEND_STALL_LIMIT);

// Reads until "peer.ready"; every other message read meanwhile is dropped.
boost::asio::awaitable<void> wait_for_peer_ready(SessionSocket& socket);

// The next text message parsed as JSON, whatever its JSON kind; errors as SessionSocket::poll.
boost::asio::awaitable<nlohmann::json> next_session_message(SessionSocket& socket);

// Sends the value as one compact text message. Throws Error when the text is longer than
// MAX_SESSION_MESSAGE (nothing is sent); when the socket's reading has ended, that first
// cause (read_failure) instead of writing; otherwise the error of this message's own write,
// or the first cause when reading ended meanwhile.
boost::asio::awaitable<void> send_session_message(SessionSocket& socket, const nlohmann::json& message);

}  // namespace lumanor::client_core

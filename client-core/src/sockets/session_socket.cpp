#include "lumanor/client_core/sockets/session_socket.h"

#include <utility>

#include "lumanor/client_core/plane/http_exchange.h"
#include "lumanor/client_core/sockets/select.h"
#include "lumanor/client_core/sockets/session_message.h"
#include "lumanor/protocol/error.h"
#include "lumanor/protocol/secret.h"
#include "net/websocket_client.h"

namespace lumanor::client_core {
namespace {

constexpr std::string_view SESSION_PATH = "/v1/ws/session";
constexpr std::string_view SOCKET_CLOSED = "session socket closed";

}  // namespace

std::string websocket_url(std::string_view base_url, std::string_view path) {
  const bool tls = base_url.size() >= 8 && base_url.starts_with("https://");
  const auto separator = base_url.find("://");
  const auto rest = separator == std::string_view::npos ? base_url : base_url.substr(separator + 3);
  return (tls ? "wss://" : "ws://") + std::string(rest) + std::string(path);
}

std::optional<nlohmann::json> SessionSocket::poll() {
  auto text = client_->poll_text(SOCKET_CLOSED);
  if (!text) return std::nullopt;
  return net::parse_json_message(*text);
}

boost::asio::awaitable<void> SessionSocket::wait() { return client_->wait(); }

std::optional<Error> SessionSocket::read_failure() const { return client_->read_failure(SOCKET_CLOSED); }

boost::asio::awaitable<SessionSocket> connect_session_socket(const ApiClient& client, std::string_view ticket,
                                                             std::chrono::milliseconds ready_limit,
                                                             std::chrono::milliseconds send_stall) {
  protocol::SecretString authorization("Bearer ");
  authorization.append(ticket);
  if (!is_valid_header_value(std::string_view(authorization.data(), authorization.size()))) {
    throw Error("invalid value for HTTP header authorization");
  }
  net::HeaderList headers;
  headers.emplace_back("authorization", std::move(authorization));
  // Owned by the socket from here, so a failure below drops the connection.
  auto connection = co_await net::WebSocketClient::connect(websocket_url(client.base_url(), SESSION_PATH), headers,
                                                           MAX_SESSION_MESSAGE, send_stall);
  SessionSocket socket(WebSocketHandle(std::move(connection)));

  // Built outside the co_await (client-core/README.md, "g++ 12 and coroutines").
  const net::WebSocketClient::FirstMessageWait ready{ready_limit, "session socket closed before ready",
                                                     "timed out waiting for the session socket to be ready"};
  const auto first = co_await socket.client_->first_message(ready);
  if (message_type(first) != "ready") throw Error("session ticket was not accepted");
  co_return socket;
}

boost::asio::awaitable<void> wait_for_peer_ready(SessionSocket& socket) {
  for (;;) {
    const auto message = co_await next_session_message(socket);
    if (message_type(message) == "peer.ready") co_return;
  }
}

boost::asio::awaitable<nlohmann::json> next_session_message(SessionSocket& socket) { return receive(socket); }

boost::asio::awaitable<void> send_session_message(SessionSocket& socket, const nlohmann::json& message) {
  std::string text;
  try {
    text = message.dump();
  } catch (const nlohmann::json::exception& error) {
    throw Error(error.what());
  }
  if (text.size() > MAX_SESSION_MESSAGE) throw Error("session message exceeds the 1 MiB session limit");
  // A socket that can no longer read can no longer write either: its reader's error is the
  // cause worth reporting, not what writing to the dead connection says.
  if (auto failure = socket.read_failure()) throw std::move(*failure);
  try {
    co_await socket.client_->write_text(std::move(text));
  } catch (const Error&) {
    if (auto failure = socket.read_failure()) throw std::move(*failure);
    throw;
  }
}

}  // namespace lumanor::client_core

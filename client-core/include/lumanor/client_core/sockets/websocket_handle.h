#pragma once
// The one owner of a control-plane WebSocket connection inside SessionSocket and
// PresenceSocket: dropping or replacing the handle drops the connection, and its reader ends,
// as a program that crashed would; `close_in_order` ends it as a program that is done does.
// Move-only; used on the connection's executor.

#include <chrono>
#include <memory>

#include <boost/asio/awaitable.hpp>

namespace lumanor::client_core {

// How long a write on a control-plane socket may go without getting a byte out before the
// connection is given up: a peer that reads nothing must not hold its writer for ever.
inline constexpr std::chrono::milliseconds SEND_STALL_LIMIT{10'000};

// How long an orderly close waits for the server's answering close frame: a server that is
// gone must not hold up the end of a session or a program.
inline constexpr std::chrono::milliseconds CLOSE_LIMIT{1'000};

namespace net {
class WebSocketClient;
}

class WebSocketHandle {
 public:
  explicit WebSocketHandle(std::shared_ptr<net::WebSocketClient> client);
  WebSocketHandle(WebSocketHandle&&) noexcept;
  WebSocketHandle& operator=(WebSocketHandle&&) noexcept;
  ~WebSocketHandle();

  // Sends a close frame (1000, normal) where the connection still works and waits up to
  // CLOSE_LIMIT for the answer, then drops the connection. Throws nothing of its own.
  boost::asio::awaitable<void> close_in_order();

  net::WebSocketClient& operator*() const { return *client_; }
  net::WebSocketClient* operator->() const { return client_.get(); }

 private:
  std::shared_ptr<net::WebSocketClient> client_;
};

}  // namespace lumanor::client_core

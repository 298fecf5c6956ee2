#pragma once
// The one owner of a control-plane WebSocket connection inside SessionSocket and
// PresenceSocket: dropping or replacing the handle drops the connection, and its reader ends.
// Move-only; used on the connection's executor.

#include <chrono>
#include <memory>

namespace lumanor::client_core {

// How long a write on a control-plane socket may go without getting a byte out before the
// connection is given up: a peer that reads nothing must not hold its writer for ever.
inline constexpr std::chrono::milliseconds SEND_STALL_LIMIT{10'000};

namespace net {
class WebSocketClient;
}

class WebSocketHandle {
 public:
  explicit WebSocketHandle(std::shared_ptr<net::WebSocketClient> client);
  WebSocketHandle(WebSocketHandle&&) noexcept;
  WebSocketHandle& operator=(WebSocketHandle&&) noexcept;
  ~WebSocketHandle();

  net::WebSocketClient& operator*() const { return *client_; }
  net::WebSocketClient* operator->() const { return client_.get(); }

 private:
  std::shared_ptr<net::WebSocketClient> client_;
};

}  // namespace lumanor::client_core

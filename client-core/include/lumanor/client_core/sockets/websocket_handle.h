#pragma once
// The one owner of a control-plane WebSocket connection inside SessionSocket and
// PresenceSocket: dropping or replacing the handle drops the connection, and its reader ends.
// Move-only; used on the connection's executor.

#include <memory>

namespace lumanor::client_core {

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

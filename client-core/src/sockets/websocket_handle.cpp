#include "lumanor/client_core/sockets/websocket_handle.h"

#include <utility>

#include "net/websocket_client.h"

namespace lumanor::client_core {

WebSocketHandle::WebSocketHandle(std::shared_ptr<net::WebSocketClient> client) : client_(std::move(client)) {}
WebSocketHandle::WebSocketHandle(WebSocketHandle&&) noexcept = default;

WebSocketHandle& WebSocketHandle::operator=(WebSocketHandle&& other) noexcept {
  if (this != &other) {
    if (client_) client_->close();
    client_ = std::move(other.client_);
  }
  return *this;
}

boost::asio::awaitable<void> WebSocketHandle::close_in_order() { return client_->close_in_order(CLOSE_LIMIT); }

WebSocketHandle::~WebSocketHandle() {
  if (client_) client_->close();
}

}  // namespace lumanor::client_core

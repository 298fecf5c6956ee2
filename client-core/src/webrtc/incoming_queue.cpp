#include "lumanor/client_core/webrtc/incoming_queue.h"

#include <utility>

namespace lumanor::client_core {

IncomingQueue& IncomingQueue::operator=(IncomingQueue&& other) noexcept {
  if (this != &other) {
    if (inbox_) inbox_->close();
    inbox_ = std::move(other.inbox_);
  }
  return *this;
}

IncomingQueue::~IncomingQueue() {
  if (inbox_) inbox_->close();
}

}  // namespace lumanor::client_core

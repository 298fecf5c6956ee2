#pragma once
// The receiving end of a data channel's incoming queue: the texts the peer sent, in order,
// filled by the channel's pump (a task of the negotiation) and read by the session task.
//
// A source for `select` (select.h): a receive gives the next text, or nullopt once the pump
// has ended and every text it queued was taken; abandoning a wait loses nothing. Dropping the
// receiving end closes the queue, so a pump waiting for room ends. Move-only; used on the
// executor the negotiation ran on.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "lumanor/client_core/sockets/inbox.h"

namespace lumanor::client_core {

// The longest text accepted from the data channel: 1 MiB.
inline constexpr std::size_t MAX_DATA_CHANNEL_MESSAGE = 1'048'576;
// Texts held for a session task that falls behind; with the limit above about 16 MiB at most.
inline constexpr std::size_t INCOMING_QUEUE_CAPACITY = 16;

using TextInbox = Inbox<std::string>;

class IncomingQueue {
 public:
  using result_type = std::optional<std::string>;

  // Empty, like a moved-from queue: only assigned to or dropped, never waited on.
  IncomingQueue() = default;
  explicit IncomingQueue(std::shared_ptr<TextInbox> inbox) : inbox_(std::move(inbox)) {}
  IncomingQueue(IncomingQueue&&) noexcept = default;
  IncomingQueue& operator=(IncomingQueue&& other) noexcept;
  ~IncomingQueue();

  std::optional<result_type> poll() { return inbox_->poll(); }
  boost::asio::awaitable<void> wait() { return inbox_->wait(); }

 private:
  std::shared_ptr<TextInbox> inbox_;
};

}  // namespace lumanor::client_core

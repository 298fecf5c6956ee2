// One WebRTC data channel of a PeerConnection: ordered, reliable messages of up to the peer's
// advertised size, text or binary.
//
// Ownership: handed out as std::shared_ptr by PeerConnection::create_data_channel() or inside a
// RemoteDataChannel event. The handle keeps only the channel's own queues alive; when its
// PeerConnection is gone the channel reports ChannelClosed and refuses to send. Dropping the
// handle closes the channel: nobody could read it, and its unread messages must not hold up the
// connection's other channels.
//
// Threads: every member may be called from any thread; completions of next_event() and
// async_send() run on the executor of the awaiting coroutine. The stack never waits for the
// caller: received messages wait in the channel's inbox, and while the inbox is full the stack
// stops reading, which closes the SCTP receive window towards the sender.
//
// Call order: events arrive as ChannelOpen, then ChannelMessage in the order sent, then exactly
// one ChannelClosed or ChannelError; after that next_event() keeps returning ChannelClosed.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <variant>

#include <boost/asio/awaitable.hpp>

namespace lumanor::datachannel {

struct ChannelOpen {};
struct ChannelMessage {
  std::string data;
  bool binary = false;
};
struct ChannelClosed {};
struct ChannelError {
  std::string reason;
};
using DataChannelEvent = std::variant<ChannelOpen, ChannelMessage, ChannelClosed, ChannelError>;

class ChannelState;

class DataChannel {
 public:
  explicit DataChannel(std::shared_ptr<ChannelState> state);
  ~DataChannel();
  DataChannel(const DataChannel&) = delete;
  DataChannel& operator=(const DataChannel&) = delete;

  const std::string& label() const;

  // Waits for the next event. Cancellation (for example by an awaitable `||`) ends the wait
  // with boost::asio::error::operation_aborted and loses no event.
  boost::asio::awaitable<DataChannelEvent> next_event();

  // Waits while more than buffered_amount_low_threshold() bytes are queued, then queues the
  // message and returns: the stack has taken it. Throws Error when the channel is not open or
  // the message exceeds max_message_size(); nothing is queued then.
  boost::asio::awaitable<void> async_send(std::string message, bool binary = false);

  // Bytes queued by async_send that the SCTP association has not yet accepted.
  std::size_t buffered_amount() const;
  std::size_t buffered_amount_low_threshold() const;

  // The largest message the peer accepts (its "a=max-message-size", capped by our send buffer);
  // 0 before the peer's description is known.
  std::size_t max_message_size() const;

  // Closes the channel: sending ends and local events end with ChannelClosed at once (messages
  // received but not yet taken are dropped); messages
  // already queued still reach the peer, and then the SCTP stream is reset, which the peer sees
  // as its channel closing. Idempotent, never throws.
  void close();

 private:
  std::shared_ptr<ChannelState> state_;
};

}  // namespace lumanor::datachannel

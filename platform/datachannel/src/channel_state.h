// The shared state behind one DataChannel handle: its event inbox, its send queue with the
// buffered amount, and its lifecycle. The connection core drives the stack side; the public
// DataChannel drives the caller side.
//
// Ownership: shared by the DataChannel handle and the connection core; the core is reached
// through a weak_ptr so that a channel never keeps its connection alive.
// Threads: the caller-side members from any thread; the stack-side members from the loop thread.
// One mutex guards the queue and the lifecycle; it is never held while calling out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "async_wait.h"
#include "event_inbox.h"
#include "lumanor/datachannel/data_channel.h"

namespace lumanor::datachannel {

// What a channel asks of its connection.
class ChannelOwner {
 public:
  virtual void flush_channels() = 0;
  virtual void close_channel(const std::shared_ptr<ChannelState>& channel) = 0;

 protected:
  ~ChannelOwner() = default;
};

struct OutgoingMessage {
  std::uint32_t ppid = 0;
  std::string data;
  std::size_t counted = 0;  // bytes this message adds to the buffered amount
};

// Messages the stack may hold for a consumer that falls behind before it stops reading SCTP.
inline constexpr std::size_t channel_inbox_capacity = 8;
inline constexpr std::size_t buffered_amount_low_threshold_bytes = 1024 * 1024;

class ChannelState : public std::enable_shared_from_this<ChannelState> {
 public:
  using Inbox = EventInbox<DataChannelEvent>;
  using RoomWait = AsyncWait<>;

  ChannelState(std::string label, std::weak_ptr<ChannelOwner> owner);

  const std::string& label() const { return label_; }
  const std::shared_ptr<Inbox>& inbox() const { return inbox_; }

  // Caller side.
  // Queues the message, or returns false when the caller must wait for room first. Throws Error
  // when the channel is not open or the message is too long.
  bool try_enqueue(std::string& message, bool binary);
  void async_wait_room(RoomWait::Waiter handler);
  std::size_t buffered_amount() const;
  std::size_t max_message_size() const;
  // Ends the caller's side at once; what is already queued still goes out before the stream is
  // reset (see closed_and_drained()).
  void close();

  // Stack side.
  std::optional<std::uint16_t> stream;
  void set_max_message_size(std::size_t bytes);
  void enqueue_control(OutgoingMessage message);
  void open();
  bool deliver(ChannelMessage message);
  void end(DataChannelEvent last);
  std::optional<OutgoingMessage> next_outgoing();
  void put_back(OutgoingMessage message);
  void sent(const OutgoingMessage& message);
  // Ended, or closed by the caller with everything it queued taken: the stream may be reset.
  bool done_sending() const;

 private:
  enum class Lifecycle { connecting, open, closing, closed };
  bool accepts_no_more_locked() const { return lifecycle_ == Lifecycle::closing || lifecycle_ == Lifecycle::closed; }
  // A waiting sender goes on when there is room, or to learn that sending has ended.
  bool sender_may_go_on_locked() const {
    return accepts_no_more_locked() || buffered_ <= buffered_amount_low_threshold_bytes;
  }
  void cancel_room_wait();
  std::optional<RoomWait::Waiter> take_room_wait_if_ready_locked();

  const std::string label_;
  const std::weak_ptr<ChannelOwner> owner_;
  const std::shared_ptr<Inbox> inbox_;
  mutable std::mutex mutex_;
  Lifecycle lifecycle_ = Lifecycle::connecting;
  std::deque<OutgoingMessage> queue_;
  std::size_t buffered_ = 0;
  std::size_t max_message_size_ = 0;
  RoomWait room_wait_;
};

}  // namespace lumanor::datachannel

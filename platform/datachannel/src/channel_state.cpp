/*
 * Holds one data channel's shared state. Caller threads queue messages under one mutex and ask the
 * owning connection to flush. The stack side pulls messages with next_outgoing, returns unsent
 * ones with put_back and reports sent ones with sent, which lowers the buffered amount and may
 * release a parked room waiter. The lifecycle moves from connecting to open to closing to closed.
 * Waiters and the inbox are completed only after the mutex is released.
 */
#include "channel_state.h"

#include "dcep.h"
#include "lumanor/datachannel/error.h"

namespace lumanor::datachannel {

ChannelState::ChannelState(std::string label, std::weak_ptr<ChannelOwner> owner)
    : label_(std::move(label)),
      owner_(std::move(owner)),
      inbox_(std::make_shared<Inbox>(ChannelClosed{}, channel_inbox_capacity)) {}

bool ChannelState::try_enqueue(std::string& message, bool binary) {
  {
    std::lock_guard lock(mutex_);
    if (lifecycle_ != Lifecycle::open) throw Error("the data channel is not open");
    if (max_message_size_ != 0 && message.size() > max_message_size_) {
      throw Error("a message of " + std::to_string(message.size()) + " bytes exceeds the peer's limit of " +
                  std::to_string(max_message_size_) + " bytes");
    }
    // The test is strictly greater, so a send at exactly the threshold is still accepted: with 1
    // MiB buffered, a 64 KiB message brings it to 1088 KiB, and later sends return false until
    // sent() brings it back to 1 MiB or less.
    if (buffered_ > buffered_amount_low_threshold_bytes) return false;
    OutgoingMessage outgoing;
    // This is the caller's size, so an empty message counts 0 bytes even though one byte travels.
    outgoing.counted = message.size();
    if (message.empty()) {
      // RFC 8831 section 6.6: an empty message travels as one zero byte with its own PPID.
      outgoing.ppid = static_cast<std::uint32_t>(binary ? Ppid::binary_empty : Ppid::text_empty);
      outgoing.data = std::string(1, '\0');
    } else {
      outgoing.ppid = static_cast<std::uint32_t>(binary ? Ppid::binary : Ppid::text);
      outgoing.data = std::move(message);
    }
    buffered_ += outgoing.counted;
    queue_.push_back(std::move(outgoing));
  }
  // Called after the lock is released, because the owner's flush reads this queue through
  // next_outgoing, which takes the same mutex.
  if (auto owner = owner_.lock()) owner->flush_channels();
  return true;
}

void ChannelState::async_wait_room(RoomWait::Waiter handler) {
  std::unique_lock lock(mutex_);
  // The check and park() happen under the same lock as sent() and end(), so a wake-up that comes
  // after the check still finds the parked waiter.
  if (sender_may_go_on_locked()) {
    lock.unlock();
    RoomWait::complete(std::move(handler), {});
    return;
  }
  // Weak, so a parked waiter's cancel callback never keeps this state alive; shared_from_this
  // requires the state to be held by a shared_ptr.
  std::weak_ptr<ChannelState> weak = shared_from_this();
  room_wait_.park(std::move(handler), [weak] {
    if (auto self = weak.lock()) self->cancel_room_wait();
  });
}

void ChannelState::cancel_room_wait() {
  std::unique_lock lock(mutex_);
  auto waiter = room_wait_.take();
  lock.unlock();
  if (waiter) RoomWait::complete(std::move(*waiter), boost::asio::error::operation_aborted);
}

std::optional<ChannelState::RoomWait::Waiter> ChannelState::take_room_wait_if_ready_locked() {
  if (sender_may_go_on_locked()) return room_wait_.take();
  return std::nullopt;
}

std::size_t ChannelState::buffered_amount() const {
  std::lock_guard lock(mutex_);
  return buffered_;
}

std::size_t ChannelState::max_message_size() const {
  std::lock_guard lock(mutex_);
  return max_message_size_;
}

void ChannelState::close() {
  std::unique_lock lock(mutex_);
  if (accepts_no_more_locked()) return;
  if (lifecycle_ == Lifecycle::connecting) {
    // Nothing of the caller's can be queued before the channel opens.
    lock.unlock();
    // end() locks the mutex itself, which is why the lock is released first.
    end(ChannelClosed{});
  } else {
    lifecycle_ = Lifecycle::closing;
    auto waiter = room_wait_.take();
    lock.unlock();
    inbox_->finish(ChannelClosed{}, true);
    // Completing without error lets the sender go on, and its next try_enqueue then throws because
    // the channel is not open.
    if (waiter) RoomWait::complete(std::move(*waiter), {});
  }
  if (auto owner = owner_.lock()) {
    owner->close_channel(shared_from_this());
  } else {
    // With no connection left, nothing would flush the queue or reset the stream, so the channel
    // ends here.
    end(ChannelClosed{});
  }
}

void ChannelState::set_max_message_size(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  max_message_size_ = bytes;
}

void ChannelState::enqueue_control(OutgoingMessage message) {
  std::lock_guard lock(mutex_);
  // Pushed to the front so the DCEP message goes ahead of caller data already queued; its counted
  // of 0 leaves the buffered amount unchanged.
  queue_.push_front(std::move(message));
}

void ChannelState::open() {
  {
    std::lock_guard lock(mutex_);
    // Only a connecting channel opens, so a repeated DCEP ack, or one that arrives after close, is
    // ignored.
    if (lifecycle_ != Lifecycle::connecting) return;
    lifecycle_ = Lifecycle::open;
  }
  inbox_->push(ChannelOpen{});
}

bool ChannelState::deliver(ChannelMessage message) { return inbox_->push(std::move(message)); }

void ChannelState::end(DataChannelEvent last) {
  std::unique_lock lock(mutex_);
  if (lifecycle_ == Lifecycle::closed) return;
  lifecycle_ = Lifecycle::closed;
  queue_.clear();
  buffered_ = 0;
  auto waiter = room_wait_.take();
  lock.unlock();
  inbox_->finish(std::move(last));
  if (waiter) RoomWait::complete(std::move(*waiter), {});
}

std::optional<OutgoingMessage> ChannelState::next_outgoing() {
  std::lock_guard lock(mutex_);
  if (queue_.empty()) return std::nullopt;
  OutgoingMessage message = std::move(queue_.front());
  queue_.pop_front();
  return message;
}

void ChannelState::put_back(OutgoingMessage message) {
  std::lock_guard lock(mutex_);
  // After end() the queue has been cleared, so the message is dropped rather than revived.
  if (lifecycle_ != Lifecycle::closed) queue_.push_front(std::move(message));
}

void ChannelState::sent(const OutgoingMessage& message) {
  std::unique_lock lock(mutex_);
  // Clamped because end() may have reset buffered_ to 0 while this message was with SCTP, which
  // would otherwise underflow.
  buffered_ -= std::min(buffered_, message.counted);
  auto waiter = take_room_wait_if_ready_locked();
  lock.unlock();
  if (waiter) RoomWait::complete(std::move(*waiter), {});
}

bool ChannelState::done_sending() const {
  std::lock_guard lock(mutex_);
  return lifecycle_ == Lifecycle::closed || (lifecycle_ == Lifecycle::closing && queue_.empty());
}

}  // namespace lumanor::datachannel

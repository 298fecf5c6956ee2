// The ordered event queue between a stack thread (the producer) and one awaiting consumer.
//
// A channel's inbox is bounded: push() reports when it is full so that the stack stops reading
// from SCTP, and `on_room` is called (from the consumer's thread) once the consumer has made room.
// Terminal events are always queued, whatever the bound, so an end is never lost, and an event
// taken for a wait that is cancelled before it runs goes back to the front of the queue.
// on_room may be called from any thread and must only schedule work.
//
// Ownership: held by std::shared_ptr by the stack and by the public handle.
// Threads: push() and finish() from any thread; async_take() from the consumer.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>

#include "async_wait.h"

namespace lumanor::datachannel {

template <class Event>
class EventInbox : public std::enable_shared_from_this<EventInbox<Event>> {
 public:
  using Wait = AsyncWait<Event>;

  EventInbox(Event end_of_stream, std::size_t capacity = std::numeric_limits<std::size_t>::max())
      : end_of_stream_(std::move(end_of_stream)), capacity_(capacity) {}

  void set_on_room(std::function<void()> on_room) {
    std::lock_guard lock(mutex_);
    on_room_ = std::move(on_room);
  }

  // Queues an event; returns false when the inbox is now full and the producer should pause
  // until on_room is called. Events after finish() are dropped.
  bool push(Event event) {
    std::unique_lock lock(mutex_);
    if (finished_) return true;
    if (auto waiter = wait_.take()) {
      lock.unlock();
      Wait::complete_or_give_back(std::move(*waiter), give_back(), {}, std::move(event));
      return true;
    }
    events_.push_back(std::move(event));
    if (events_.size() < capacity_) return true;
    producer_paused_ = true;
    return false;
  }

  // Queues the last event; every later take after the queue drains yields end_of_stream. With
  // `discard_pending`, events not yet taken are dropped and `last` comes next. A producer paused
  // on this inbox is let go (on_room), since what it pushes from now on is dropped: an ended
  // inbox must never hold up the stack.
  void finish(Event last, bool discard_pending = false) {
    std::unique_lock lock(mutex_);
    if (finished_) return;
    finished_ = true;
    if (discard_pending) events_.clear();
    std::function<void()> room = std::exchange(on_room_, nullptr);
    if (!std::exchange(producer_paused_, false)) room = nullptr;
    if (auto waiter = wait_.take()) {
      lock.unlock();
      Wait::complete_or_give_back(std::move(*waiter), give_back(), {}, std::move(last));
    } else {
      events_.push_back(std::move(last));
      lock.unlock();
    }
    if (room) room();
  }

  bool finished() const {
    std::lock_guard lock(mutex_);
    return finished_;
  }

  void async_take(typename Wait::Waiter handler) {
    std::unique_lock lock(mutex_);
    if (events_.empty() && !finished_) {
      std::weak_ptr<EventInbox> weak = this->shared_from_this();
      wait_.park(std::move(handler), [weak] {
        if (auto self = weak.lock()) self->cancel_wait();
      });
      return;
    }
    Event event = end_of_stream_;
    std::function<void()> room;
    if (!events_.empty()) {
      event = std::move(events_.front());
      events_.pop_front();
      if (producer_paused_ && events_.size() < capacity_) {
        producer_paused_ = false;
        room = on_room_;
      }
    }
    lock.unlock();
    Wait::complete_or_give_back(std::move(handler), give_back(), {}, std::move(event));
    if (room) room();
  }

 private:
  // An event taken for a wait that was then cancelled goes back to the front of the queue.
  std::function<void(Event)> give_back() {
    return [weak = std::weak_ptr<EventInbox>(this->shared_from_this())](Event event) {
      if (auto self = weak.lock()) self->put_back(std::move(event));
    };
  }

  void put_back(Event event) {
    std::unique_lock lock(mutex_);
    if (auto waiter = wait_.take()) {
      lock.unlock();
      Wait::complete_or_give_back(std::move(*waiter), give_back(), {}, std::move(event));
      return;
    }
    events_.push_front(std::move(event));
  }

  void cancel_wait() {
    std::unique_lock lock(mutex_);
    auto waiter = wait_.take();
    lock.unlock();
    if (waiter) Wait::complete(std::move(*waiter), boost::asio::error::operation_aborted, end_of_stream_);
  }

  mutable std::mutex mutex_;
  std::deque<Event> events_;
  Wait wait_;
  Event end_of_stream_;
  std::size_t capacity_;
  bool finished_ = false;
  bool producer_paused_ = false;
  std::function<void()> on_room_;
};

}  // namespace lumanor::datachannel

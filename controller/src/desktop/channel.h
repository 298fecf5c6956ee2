#pragma once
// A bounded in-process channel between two threads: one sending end, one receiving end.
//
// Messages are delivered in the order sent, but for one rule the channel may be made with: a
// message that supersedes one still waiting (a newer picture of the same thing) takes its
// place, so the waiting one is dropped and the new one goes to the back. At most `capacity`
// messages wait. A send never blocks: it fails at once, handing the message back, when the
// channel is full (beyond `keep_free` places, which a sender keeps for messages that must get
// in later) or once the receiving end is gone. A sender that must not fill the channel waits
// for room first (`wait_for_room`).
//
// The receiver either blocks without a time limit (`receive`) or looks without waiting
// (`try_receive`); both report the channel closed only after the sending end is gone and every
// message sent before has been taken. A receiver that waits on something else as well (a
// window's event loop) has each queued message announced to it (`on_arrival`). Each end is
// move-only and used by one thread at a time; the two ends may live on different threads.
//
//   auto [sender, receiver] = make_channel<Job>(64);
//   std::thread worker([receiver = std::move(receiver)]() mutable {
//     while (auto job = receiver.receive()) run(*job);   // ends once `sender` is dropped
//   });
//   (void)sender.send(Job{...});

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace lumanor::controller {

template <class T>
class ChannelSender;
template <class T>
class ChannelReceiver;

// Whether `newer` replaces `waiting`, which the receiver has not taken yet.
template <class T>
using Supersedes = bool (*)(const T& newer, const T& waiting);

namespace detail {
template <class T>
struct ChannelState {
  ChannelState(std::size_t capacity, Supersedes<T> supersedes) : capacity(capacity), supersedes(supersedes) {}

  const std::size_t capacity;
  const Supersedes<T> supersedes;
  std::mutex mutex;
  std::condition_variable message_or_close;
  std::condition_variable room_or_close;
  std::deque<T> messages;
  std::function<void()> arrival;  // the receiver's, called by each send that queues a message
  bool sender_open = true;
  bool receiver_open = true;
};
}  // namespace detail

// Why a send did not queue its message.
enum class SendRefused { Full, Closed };

template <class T>
struct Refused {
  SendRefused why;
  T message;  // handed back
};

template <class T>
class ChannelSender {
 public:
  ChannelSender(ChannelSender&&) noexcept = default;
  ChannelSender& operator=(ChannelSender&& other) noexcept {
    close();
    state_ = std::move(other.state_);
    return *this;
  }
  ~ChannelSender() { close(); }

  // Queues `message`, in the place of a waiting one it supersedes; hands it back when the
  // receiving end is gone, or when fewer than `keep_free` places would stay free.
  [[nodiscard]] std::expected<void, Refused<T>> send(T message, std::size_t keep_free = 0) {
    std::optional<T> superseded;  // released outside the lock
    {
      std::lock_guard lock(state_->mutex);
      auto& waiting = state_->messages;
      if (!state_->receiver_open) return std::unexpected(Refused<T>{SendRefused::Closed, std::move(message)});
      if (auto old = superseded_by(message); old != waiting.end()) {
        superseded.emplace(std::move(*old));
        waiting.erase(old);
      } else if (waiting.size() + 1 + keep_free > state_->capacity) {
        return std::unexpected(Refused<T>{SendRefused::Full, std::move(message)});
      }
      waiting.push_back(std::move(message));
      // Under the lock, so that once the receiving end is gone no announcement is made.
      if (state_->arrival) state_->arrival();
    }
    state_->message_or_close.notify_one();
    return {};
  }

  // Returns once at least `places` are free, or the receiving end is gone.
  void wait_for_room(std::size_t places) {
    std::unique_lock lock(state_->mutex);
    state_->room_or_close.wait(
        lock, [&] { return !state_->receiver_open || state_->messages.size() + places <= state_->capacity; });
  }

 private:
  template <class U>
  friend std::pair<ChannelSender<U>, ChannelReceiver<U>> make_channel(std::size_t, Supersedes<U>);
  explicit ChannelSender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

  typename std::deque<T>::iterator superseded_by(const T& message) {
    auto& waiting = state_->messages;
    if (state_->supersedes == nullptr) return waiting.end();
    for (auto it = waiting.begin(); it != waiting.end(); ++it) {
      if (state_->supersedes(message, *it)) return it;
    }
    return waiting.end();
  }

  void close() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->sender_open = false;
    }
    state_->message_or_close.notify_one();
    state_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

// Why try_receive found nothing.
enum class ChannelEmpty { NothingYet, Closed };

template <class T>
class ChannelReceiver {
 public:
  ChannelReceiver(ChannelReceiver&&) noexcept = default;
  ChannelReceiver& operator=(ChannelReceiver&& other) noexcept {
    close();
    state_ = std::move(other.state_);
    return *this;
  }
  ~ChannelReceiver() { close(); }

  // The next message, waiting for it as long as it takes; nullopt once the channel is closed.
  std::optional<T> receive() {
    std::unique_lock lock(state_->mutex);
    state_->message_or_close.wait(lock, [&] { return !state_->messages.empty() || !state_->sender_open; });
    return take(lock);
  }

  // From now on each send that queues a message calls `announce` on the sender's thread, with
  // the channel's lock held (it must not use the channel), until this end is gone.
  void on_arrival(std::function<void()> announce) {
    std::lock_guard lock(state_->mutex);
    state_->arrival = std::move(announce);
  }

  // Whether a message is queued now.
  bool has_waiting() {
    std::lock_guard lock(state_->mutex);
    return !state_->messages.empty();
  }

  // The next message if one is queued, without waiting.
  std::expected<T, ChannelEmpty> try_receive() {
    std::unique_lock lock(state_->mutex);
    if (auto message = take(lock)) return std::move(*message);
    return std::unexpected(state_->sender_open ? ChannelEmpty::NothingYet : ChannelEmpty::Closed);
  }

 private:
  template <class U>
  friend std::pair<ChannelSender<U>, ChannelReceiver<U>> make_channel(std::size_t, Supersedes<U>);
  explicit ChannelReceiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

  std::optional<T> take(std::unique_lock<std::mutex>&) {
    if (state_->messages.empty()) return std::nullopt;
    std::optional<T> message(std::move(state_->messages.front()));
    state_->messages.pop_front();
    state_->room_or_close.notify_all();
    return message;
  }

  // Messages still queued are dropped with the receiving end, not handed to anyone.
  void close() {
    if (!state_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_open = false;
      state_->arrival = nullptr;
      dropped.swap(state_->messages);
    }
    state_->room_or_close.notify_all();
    state_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

// A channel that holds at most `capacity` messages (at least 1), with the rule of which
// message supersedes which, if any.
template <class T>
std::pair<ChannelSender<T>, ChannelReceiver<T>> make_channel(std::size_t capacity, Supersedes<T> supersedes = nullptr) {
  auto state = std::make_shared<detail::ChannelState<T>>(capacity, supersedes);
  return {ChannelSender<T>(state), ChannelReceiver<T>(state)};
}

}  // namespace lumanor::controller

#pragma once
// An unbounded in-process channel between two threads: one sending end, one receiving end.
//
// Messages are delivered in the order sent. A send never blocks; it fails, handing the message
// back, only once the receiving end is gone. The receiver either blocks without a time limit
// (`receive`) or looks without waiting (`try_receive`); both report the channel closed only
// after the sending end is gone and every message sent before has been taken. Each end is
// move-only and used by one thread at a time; the two ends may live on different threads.
//
//   auto [sender, receiver] = make_channel<Job>();
//   std::thread worker([receiver = std::move(receiver)]() mutable {
//     while (auto job = receiver.receive()) run(*job);   // ends once `sender` is dropped
//   });
//   (void)sender.send(Job{...});

#include <condition_variable>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace lumanor::controller {

template <class T>
class ChannelSender;
template <class T>
class ChannelReceiver;

namespace detail {
template <class T>
struct ChannelState {
  std::mutex mutex;
  std::condition_variable message_or_close;
  std::deque<T> messages;
  bool sender_open = true;
  bool receiver_open = true;
};
}  // namespace detail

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

  // Queues `message`; hands it back when the receiving end is gone.
  [[nodiscard]] std::expected<void, T> send(T message) {
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_open) return std::unexpected(std::move(message));
      state_->messages.push_back(std::move(message));
    }
    state_->message_or_close.notify_one();
    return {};
  }

 private:
  template <class U>
  friend std::pair<ChannelSender<U>, ChannelReceiver<U>> make_channel();
  explicit ChannelSender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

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

  // The next message if one is queued, without waiting.
  std::expected<T, ChannelEmpty> try_receive() {
    std::unique_lock lock(state_->mutex);
    if (auto message = take(lock)) return std::move(*message);
    return std::unexpected(state_->sender_open ? ChannelEmpty::NothingYet : ChannelEmpty::Closed);
  }

 private:
  template <class U>
  friend std::pair<ChannelSender<U>, ChannelReceiver<U>> make_channel();
  explicit ChannelReceiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

  std::optional<T> take(std::unique_lock<std::mutex>&) {
    if (state_->messages.empty()) return std::nullopt;
    std::optional<T> message(std::move(state_->messages.front()));
    state_->messages.pop_front();
    return message;
  }

  // Messages still queued are dropped with the receiving end, not handed to anyone.
  void close() {
    if (!state_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_open = false;
      dropped.swap(state_->messages);
    }
    state_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<ChannelSender<T>, ChannelReceiver<T>> make_channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  return {ChannelSender<T>(state), ChannelReceiver<T>(state)};
}

}  // namespace lumanor::controller

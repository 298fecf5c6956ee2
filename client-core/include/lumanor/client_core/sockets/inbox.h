#pragma once
// The source that a producer feeds for a select (select.h): a bounded queue on one executor.

#include <cstddef>
#include <deque>
#include <optional>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace lumanor::client_core {

// A bounded queue between a producer and one consumer on the same executor, as a source: the
// value of a receive is the next item, or nullopt once the inbox is closed and every item
// before the close has been taken.
//
// Written on plain timers rather than Asio's experimental channels, whose buffered sends stop
// working after a waiting receive is cancelled (Boost 1.81), which a select does all the time.
// A producer on another thread posts to the executor first. Destroy the inbox only when no
// send or wait is pending: close it and let them end first.
template <class T>
class Inbox {
 public:
  using result_type = std::optional<T>;

  Inbox(const boost::asio::any_io_executor& executor, std::size_t capacity)
      : capacity_(capacity), item_waker_(executor, never()), space_waker_(executor, never()) {}

  // Adds an item unless the inbox is full or closed.
  bool try_send(T item) {
    if (closed_ || items_.size() >= capacity_) return false;
    items_.push_back(std::move(item));
    item_waker_.cancel();
    return true;
  }

  // Adds an item, waiting while the inbox is full; false when it was closed first.
  boost::asio::awaitable<bool> send(T item) {
    while (!closed_ && items_.size() >= capacity_) {
      co_await space_waker_.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    }
    co_return try_send(std::move(item));
  }

  // No more items; those already queued are still taken.
  void close() {
    closed_ = true;
    item_waker_.cancel();
    space_waker_.cancel();
  }

  bool closed() const { return closed_; }

  std::optional<result_type> poll() {
    if (!items_.empty()) {
      result_type item(std::move(items_.front()));
      items_.pop_front();
      space_waker_.cancel();
      return item;
    }
    // The end, built in place: g++ 12 takes a moved empty optional<int> for an uninitialised one.
    if (closed_) return std::optional<result_type>(std::in_place);
    return std::nullopt;
  }

  boost::asio::awaitable<void> wait() {
    if (!items_.empty() || closed_) co_return;
    // The waker never expires: a cancel, from a new item, a close or an abandoning select,
    // ends the wait, and nothing is taken until poll().
    co_await item_waker_.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
  }

 private:
  static boost::asio::steady_timer::time_point never() { return boost::asio::steady_timer::time_point::max(); }

  std::size_t capacity_;
  std::deque<T> items_;
  bool closed_ = false;
  boost::asio::steady_timer item_waker_;
  boost::asio::steady_timer space_waker_;
};

}  // namespace lumanor::client_core

#pragma once
// One session's stop, whoever asks for it: the agent's indicator, the operator's window or
// viewer, a signal. Any thread may raise it; the session task waits on it as a source for
// `select` (select.h) beside its sockets, and races the operations that are no source against
// it with `unless_stopped`.
//
//   StopSignal stop;                                      // shared by whoever may stop
//   window_thread: stop.request();
//   session task:  auto ready = co_await priority_select(stop, socket, TimerSource(tick));
//                  auto joined = co_await unless_stopped(connect_session_socket(...), stop);
//
// A raised stop stays raised until clear(), which the owner calls only between sessions, when
// nobody waits on it. Each wait runs on its own coroutine's executor, so the signal can be
// made before the thread that waits on it has its runtime. Not copyable or movable: share it
// by reference or shared pointer; it must outlive every wait on it.

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>

namespace lumanor::client_core {

struct StopRequested {};

class StopSignal {
 public:
  using result_type = StopRequested;

  StopSignal() = default;
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  // Any thread.
  void request();
  bool requested() const { return requested_.load(); }
  // Any thread, while nobody waits: the next session starts unstopped.
  void clear() { requested_.store(false); }

  // For select: ready once requested.
  std::optional<StopRequested> poll() const;
  // For select: returns once requested (at once when it already is) or when abandoned.
  boost::asio::awaitable<void> wait();

  // Returns once requested; abandoned like any operation (it then throws operation_aborted).
  boost::asio::awaitable<void> until_requested();

 private:
  using Waker = std::shared_ptr<boost::asio::steady_timer>;
  void forget(const Waker& waker);

  std::atomic<bool> requested_ = false;
  // Each waiting coroutine's own timer, cancelled on its executor by request().
  std::mutex mutex_;
  std::vector<Waker> wakers_;
};

// An operation's end as a value, its failure held: Asio's `||` alone takes a failed branch for
// "not done yet" and goes on waiting for the other, so a branch that must end the race has to
// succeed however its operation ends.
template <class T>
using Settled = std::pair<std::optional<T>, std::exception_ptr>;

template <class T>
boost::asio::awaitable<Settled<T>> settled(boost::asio::awaitable<T> operation) {
  try {
    co_return Settled<T>(co_await std::move(operation), nullptr);
  } catch (...) {
    co_return Settled<T>(std::nullopt, std::current_exception());
  }
}

// The settled operation's value, or its failure thrown again.
template <class T>
T value_of(Settled<T>& ended) {
  if (ended.second) std::rethrow_exception(ended.second);
  return std::move(*ended.first);
}

// Runs `operation` until it ends or `stop` is requested, which abandons it (an abandoned
// operation must release whatever it made). Empty when the stop came first; the operation's
// failure passes up as it is. Use it for anything that is no select source.
template <class T>
boost::asio::awaitable<std::optional<T>> unless_stopped(boost::asio::awaitable<T> operation, StopSignal& stop) {
  using namespace boost::asio::experimental::awaitable_operators;
  auto first = co_await (settled(std::move(operation)) || stop.until_requested());
  if (first.index() == 1) co_return std::nullopt;
  co_return value_of(std::get<0>(first));
}

// The same for an operation with no value: true when it ended, false when the stop came first.
boost::asio::awaitable<bool> unless_stopped(boost::asio::awaitable<void> operation, StopSignal& stop);

}  // namespace lumanor::client_core

#pragma once
// The indicator's "Stop active session" as a source for `select` (select.h), so that every
// wait of the session task also hears the local user.
//
// The indicator only keeps a channel of menu choices and cannot wake the task, so a wait on
// this source looks at the channel every TRAY_STOP_POLL: a Stop is seen within that time in any
// phase. Once seen, the stop stays seen.
//
// Owned by the session task next to its SessionTray, which must outlive it; used on the task's
// executor only.

#include <chrono>
#include <exception>
#include <optional>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>

#include "lumanor/platform/session_tray.h"

namespace lumanor::agent {

inline constexpr std::chrono::milliseconds TRAY_STOP_POLL{100};

struct TrayStopChosen {};

class TrayStop {
 public:
  using result_type = TrayStopChosen;

  TrayStop(platform::SessionTray& tray, const boost::asio::any_io_executor& executor);

  // For select: ready once the user has chosen Stop.
  std::optional<TrayStopChosen> poll();
  // For select: returns after TRAY_STOP_POLL, or at once when Stop was already seen.
  boost::asio::awaitable<void> wait();

  // Whether Stop has been seen; looks at the channel first.
  bool chosen() { return poll().has_value(); }

  // Returns once Stop is chosen.
  boost::asio::awaitable<void> until_chosen();

 private:
  platform::SessionTray& tray_;
  boost::asio::steady_timer timer_;
  bool chosen_ = false;
};

// Runs `operation`, an operation that is no select source, until it ends or Stop is chosen,
// which abandons it. Empty when Stop came first; the operation's failure passes up. (Asio's `||`
// alone would take a failure as "not done" and wait on for Stop.)
template <class T>
boost::asio::awaitable<std::optional<T>> unless_stopped(boost::asio::awaitable<T> operation, TrayStop& stop) {
  using namespace boost::asio::experimental::awaitable_operators;
  using Ended = std::pair<std::optional<T>, std::exception_ptr>;
  auto ended = [](boost::asio::awaitable<T> operation) -> boost::asio::awaitable<Ended> {
    try {
      co_return Ended(co_await std::move(operation), nullptr);
    } catch (...) {
      co_return Ended(std::nullopt, std::current_exception());
    }
  };
  auto first = co_await (ended(std::move(operation)) || stop.until_chosen());
  if (first.index() == 1) co_return std::nullopt;
  auto& [value, failure] = std::get<0>(first);
  if (failure) std::rethrow_exception(failure);
  co_return std::move(value);
}

}  // namespace lumanor::agent

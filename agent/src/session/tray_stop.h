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
#include <optional>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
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

  // Returns once Stop is chosen; for racing an operation that is no select source with `||`.
  boost::asio::awaitable<void> until_chosen();

 private:
  platform::SessionTray& tray_;
  boost::asio::steady_timer timer_;
  bool chosen_ = false;
};

}  // namespace lumanor::agent

#pragma once
// The indicator's "Stop active session" as the session's stop: while the watch lives, a Stop
// that the local user chooses raises the session's StopSignal, which every wait of the session
// heeds.
//
// The indicator only keeps a channel of menu choices and cannot wake anyone, so the watch looks
// at it every TRAY_STOP_POLL: a Stop is seen within that time in any phase.
//
// Owned by the session task next to its SessionTray and its StopSignal, which must outlive it;
// made and dropped on the task's executor, where it looks.

#include <chrono>
#include <memory>

#include <boost/asio/any_io_executor.hpp>

#include "lumanor/client_core/sockets/stop_signal.h"
#include "lumanor/platform/session_tray.h"

namespace lumanor::agent {

inline constexpr std::chrono::milliseconds TRAY_STOP_POLL{100};

class TrayStopWatch {
 public:
  // Looks at once, then every TRAY_STOP_POLL until the Stop is seen or the watch is dropped.
  TrayStopWatch(platform::SessionTray& tray, client_core::StopSignal& stop,
                const boost::asio::any_io_executor& executor);
  ~TrayStopWatch();
  TrayStopWatch(const TrayStopWatch&) = delete;
  TrayStopWatch& operator=(const TrayStopWatch&) = delete;

 private:
  struct Looks;
  std::shared_ptr<Looks> looks_;
};

}  // namespace lumanor::agent

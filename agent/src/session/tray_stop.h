#pragma once
// The indicator's "Stop active session" as the session's stop: while the watch lives, a Stop
// that the local user chooses raises the session's StopSignal, which every wait of the session
// heeds.
//
// The indicator's channel of menu choices wakes the watch when a choice comes, so a Stop is
// seen at once in any phase, and a session that nobody touches costs no looks.
//
// Owned by the session task next to its SessionTray and its StopSignal, which must outlive it;
// made and dropped on the task's executor, where it looks. One watch at a time: it is the menu
// channel's one listener.

#include <memory>

#include <boost/asio/any_io_executor.hpp>

#include "lumanor/client_core/sockets/stop_signal.h"
#include "lumanor/platform/session_tray.h"

namespace lumanor::agent {

class TrayStopWatch {
 public:
  // Looks at once (a Stop chosen before the watch began counts), then at every choice until the
  // Stop is seen or the watch is dropped.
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

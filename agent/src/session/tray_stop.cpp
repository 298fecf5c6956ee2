#include "session/tray_stop.h"

#include <boost/asio/steady_timer.hpp>

namespace lumanor::agent {

// Shared with the pending look, which may run after the watch is gone and then finds no tray.
struct TrayStopWatch::Looks : std::enable_shared_from_this<Looks> {
  Looks(platform::SessionTray& tray, client_core::StopSignal& stop, const boost::asio::any_io_executor& executor)
      : tray(&tray), stop(&stop), timer(executor) {}

  void look() {
    if (tray == nullptr) return;
    if (platform::tray_stop_clicked(*tray)) {
      stop->request();
      return;
    }
    timer.expires_after(TRAY_STOP_POLL);
    timer.async_wait([self = shared_from_this()](boost::system::error_code) { self->look(); });
  }

  platform::SessionTray* tray;
  client_core::StopSignal* stop;
  boost::asio::steady_timer timer;
};

TrayStopWatch::TrayStopWatch(platform::SessionTray& tray, client_core::StopSignal& stop,
                             const boost::asio::any_io_executor& executor)
    : looks_(std::make_shared<Looks>(tray, stop, executor)) {
  looks_->look();
}

TrayStopWatch::~TrayStopWatch() {
  looks_->tray = nullptr;
  looks_->timer.cancel();
}

}  // namespace lumanor::agent

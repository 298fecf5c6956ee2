#include "session/tray_stop.h"

#include <boost/asio/post.hpp>

namespace lumanor::agent {

// Looked through by the looks posted from the indicator's thread, which may run after the watch
// is gone and then find nothing.
struct TrayStopWatch::Looks {
  void look() const {
    if (platform::tray_stop_clicked(*tray)) stop->request();
  }

  platform::SessionTray* tray;
  client_core::StopSignal* stop;
};

TrayStopWatch::TrayStopWatch(platform::SessionTray& tray, client_core::StopSignal& stop,
                             const boost::asio::any_io_executor& executor)
    : looks_(std::make_shared<Looks>(Looks{&tray, &stop})) {
  platform::on_menu_event([executor, looks = std::weak_ptr<Looks>(looks_)] {
    boost::asio::post(executor, [looks] {
      if (const auto alive = looks.lock()) alive->look();
    });
  });
  looks_->look();
}

TrayStopWatch::~TrayStopWatch() { platform::on_menu_event({}); }

}  // namespace lumanor::agent

#include "session/tray_stop.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace lumanor::agent {

TrayStop::TrayStop(platform::SessionTray& tray, const boost::asio::any_io_executor& executor)
    : tray_(tray), timer_(executor) {}

std::optional<TrayStopChosen> TrayStop::poll() {
  chosen_ = chosen_ || platform::tray_stop_clicked(tray_);
  if (chosen_) return TrayStopChosen{};
  return std::nullopt;
}

boost::asio::awaitable<void> TrayStop::wait() {
  if (chosen_) co_return;
  timer_.expires_after(TRAY_STOP_POLL);
  co_await timer_.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
}

boost::asio::awaitable<void> TrayStop::until_chosen() {
  while (!chosen()) co_await wait();
}

}  // namespace lumanor::agent

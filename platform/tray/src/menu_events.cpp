#include "menu_events.h"

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>

#include "lumanor/platform/session_tray.h"

namespace lumanor::platform {
namespace {

struct Channel {
  std::mutex mutex;
  std::deque<std::string> ids;
  std::function<void()> wake;
};

Channel& channel() {
  static Channel instance;
  return instance;
}

}  // namespace

void post_menu_event(std::string item_id) {
  Channel& events = channel();
  const std::lock_guard lock(events.mutex);
  events.ids.push_back(std::move(item_id));
  // Called under the lock, so that a function replaced is never called after the replacing.
  if (events.wake) events.wake();
}

void on_menu_event(std::function<void()> wake) {
  Channel& events = channel();
  const std::lock_guard lock(events.mutex);
  events.wake = std::move(wake);
}

std::string new_menu_item_id() {
  static std::atomic<unsigned long long> next{1};
  return "menu-item-" + std::to_string(next.fetch_add(1));
}

std::optional<std::string> next_menu_event() {
  Channel& events = channel();
  const std::lock_guard lock(events.mutex);
  if (events.ids.empty()) return std::nullopt;
  std::string id = std::move(events.ids.front());
  events.ids.pop_front();
  return id;
}

bool tray_stop_clicked(SessionTray& tray) {
  while (const auto id = next_menu_event()) {
    if (*id == tray.stop_item_id()) return true;
  }
  return false;
}

}  // namespace lumanor::platform

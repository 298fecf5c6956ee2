#include "frames/monitor_list.h"

#include <algorithm>
#include <tuple>

#include "lumanor/platform/screen_capture.h"

namespace lumanor::agent {

std::vector<Monitor> list_monitors() { return order_monitors(platform::thread_screen_capture().monitors()); }

std::vector<Monitor> order_monitors(std::vector<Monitor> monitors) {
  if (monitors.empty()) throw Error("no screen monitor is available");
  std::ranges::stable_sort(monitors, monitor_order);
  if (monitors.size() > MAX_MONITORS) monitors.erase(monitors.begin() + MAX_MONITORS, monitors.end());
  return monitors;
}

bool monitor_order(const Monitor& a, const Monitor& b) {
  const auto key = [](const Monitor& m) {
    return std::tuple(!m.primary.value_or(false), m.x.value_or(0), m.y.value_or(0), m.id);
  };
  return key(a) < key(b);
}

}  // namespace lumanor::agent

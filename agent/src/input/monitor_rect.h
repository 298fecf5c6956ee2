#pragma once
// The monitor that receives the operator's pointer, as the frame pipeline lists monitors.

#include <cstdint>
#include <functional>
#include <vector>

namespace lumanor::agent {

struct MonitorRect {
  std::int32_t x = 0;  // top-left corner on the virtual desktop
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const MonitorRect&, const MonitorRect&) = default;
};

// The ordered monitor list (primary first, at most 32), as the captured frames number them;
// throws the capture facility's Error. Asked anew for every injected event.
using ListMonitors = std::function<std::vector<MonitorRect>()>;

}  // namespace lumanor::agent

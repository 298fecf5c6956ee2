#pragma once
// The agent's ordered list of monitors: primary first, then by x, then by y, then by id, at
// most MAX_MONITORS. A monitor index (the operator's selection, the captured monitor, pointer
// mapping) always means a position in this order. The list is read afresh on every call, so a
// monitor attached or removed shows up at the next call. Main thread (the session task).

#include <cstddef>
#include <vector>

#include "lumanor/platform/monitor.h"

namespace lumanor::agent {

using platform::Monitor;

inline constexpr std::size_t MAX_MONITORS = 32;

// The local screen's monitors in order, 1 to MAX_MONITORS of them. Throws the capture
// facility's Error unchanged, or Error "no screen monitor is available".
std::vector<Monitor> list_monitors();

// Orders what a facility listed: fails on an empty list, sorts stably and keeps the first 32.
std::vector<Monitor> order_monitors(std::vector<Monitor> monitors);

// Whether a sorts before b by (not primary, x, y, id). An unreadable primary flag counts as
// not primary, an unreadable x or y as 0; ordering never fails.
bool monitor_order(const Monitor& a, const Monitor& b);

}  // namespace lumanor::agent

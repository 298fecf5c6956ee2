#include "input/local_user_pause.h"

#include <algorithm>
#include <variant>

namespace lumanor::agent {

void LocalUserPause::user_acted(Clock::time_point when, bool holding) {
  const bool pausing = last_act_ && (holding_ || when < *last_act_ + QUIET_FOR);
  if (!pausing) reported_ = false;
  last_act_ = last_act_ ? std::max(*last_act_, when) : when;
  holding_ = holding;
}

bool LocalUserPause::admits(const protocol::InputEvent& event, Clock::time_point now) const {
  if (std::holds_alternative<protocol::InputEvent::SelectMonitor>(event.action)) return true;
  return !last_act_ || (!holding_ && now >= *last_act_ + QUIET_FOR);
}

bool LocalUserPause::note_dropped() {
  if (reported_) return false;
  reported_ = true;
  return true;
}

}  // namespace lumanor::agent

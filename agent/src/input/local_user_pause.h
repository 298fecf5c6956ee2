#pragma once
// The target's user comes first: while they use their own pointer or keyboard, the operator's
// input waits. While the local user holds any key or button, and for QUIET_FOR after their last
// event, the operator's pointer, button, wheel, key and text events are dropped, so that no
// operator's key combines with a modifier the user holds; monitor switches still apply, as
// they only change what the operator sees. The caller releases whatever the session holds when
// the user acts.
//
// Pure: the caller says when the user acted and what time it is. One per session, owned by the
// session's input; not thread-safe.

#include <chrono>
#include <optional>

#include "lumanor/protocol/input_event.h"

namespace lumanor::agent {

class LocalUserPause {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr std::chrono::seconds QUIET_FOR{1};

  // The local user pressed, released or moved something at `when`, and after it holds a key or
  // button down or not: a pause starts, or the current one lasts while they hold something and
  // QUIET_FOR from then.
  void user_acted(Clock::time_point when, bool holding = false);

  // Whether the user held something down at their last event.
  bool holding() const { return holding_; }

  // Whether the operator's event may act at `now`.
  bool admits(const protocol::InputEvent& event, Clock::time_point now) const;

  // Counts one operator event dropped in the current pause; true for the first one of the
  // pause, which is the one to report.
  bool note_dropped();

 private:
  std::optional<Clock::time_point> last_act_;
  bool holding_ = false;
  bool reported_ = false;  // a drop of the current pause was reported
};

}  // namespace lumanor::agent

#pragma once
// The target's user comes first: while they use their own pointer or keyboard, the operator's
// input waits. After the local user's last event the operator's pointer, button, wheel, key and
// text events are dropped for QUIET_FOR; monitor switches still apply, as they only change what
// the operator sees. The caller releases whatever the session holds when the user acts.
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

  // The local user pressed, released or moved something at `when`: a pause starts, or the
  // current one lasts QUIET_FOR from then.
  void user_acted(Clock::time_point when);

  // Whether the operator's event may act at `now`.
  bool admits(const protocol::InputEvent& event, Clock::time_point now) const;

  // Counts one operator event dropped in the current pause; true for the first one of the
  // pause, which is the one to report.
  bool note_dropped();

 private:
  std::optional<Clock::time_point> last_act_;
  bool reported_ = false;  // a drop of the current pause was reported
};

}  // namespace lumanor::agent

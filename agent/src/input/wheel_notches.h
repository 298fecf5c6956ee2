#pragma once
// The operator's wheel deltas (120 units to a notch, as the operator's side measures them)
// turned into whole notches. What does not make a whole notch is kept for the next event of
// the same session, so slow scrolling on a fine-grained wheel still scrolls.
//
// One per session, owned by the session's input; not thread-safe.

#include <cstdint>

namespace lumanor::agent {

inline constexpr int WHEEL_UNITS_PER_NOTCH = 120;

struct WheelNotches {
  int vertical = 0;    // positive: up
  int horizontal = 0;  // positive: right
  friend bool operator==(const WheelNotches&, const WheelNotches&) = default;
};

class WheelAccumulator {
 public:
  // Adds the deltas to what is left over and takes out the whole notches, each axis alone,
  // toward zero: 100 then 100 give 0 then 1 notch with 80 left; -100 after that gives 0 with
  // -20 left.
  WheelNotches add(std::int16_t delta_x, std::int16_t delta_y);

 private:
  int rest_x_ = 0;
  int rest_y_ = 0;
};

}  // namespace lumanor::agent

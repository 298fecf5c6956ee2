/*
 * Splits the wheel delta accumulated on each axis into whole notches and a remainder carried to
 * the next event.
 */
#include "input/wheel_notches.h"

namespace lumanor::agent {
namespace {

int take_notches(int& rest, std::int16_t delta) {
  rest += delta;
  // Division truncates toward zero: a rest of -130 gives -1 notch with -10 left.
  const int notches = rest / WHEEL_UNITS_PER_NOTCH;
  rest -= notches * WHEEL_UNITS_PER_NOTCH;
  return notches;
}

}  // namespace

WheelNotches WheelAccumulator::add(std::int16_t delta_x, std::int16_t delta_y) {
  return {.vertical = take_notches(rest_y_, delta_y), .horizontal = take_notches(rest_x_, delta_x)};
}

}  // namespace lumanor::agent

#include "input/wheel_notches.h"

#include <gtest/gtest.h>

namespace lumanor::agent {
namespace {

TEST(WheelNotches, WholeNotchesOutPartialOnesKept) {
  const struct {
    std::int16_t delta_x, delta_y;
    WheelNotches expected;
  } steps[] = {
      {-120, 240, {2, -1}}, {0, 100, {0, 0}}, {0, 100, {1, 0}},  // 200: one notch, 80 left
      {0, -100, {0, 0}},                                         // -20 left
      {0, -100, {-1, 0}},                                        // -120
      {60, 0, {0, 0}},      {-30, 0, {0, 0}}, {90, 0, {0, 1}},  {32767, -32768, {-273, 273}},
  };
  WheelAccumulator wheel;
  for (const auto& step : steps) {
    EXPECT_EQ(wheel.add(step.delta_x, step.delta_y), step.expected) << step.delta_x << "," << step.delta_y;
  }
}

}  // namespace
}  // namespace lumanor::agent

#include "input/pointer_position.h"

#include <gtest/gtest.h>

#include "lumanor/protocol/error.h"

namespace lumanor::agent {
namespace {

constexpr MonitorRect kPrimary{0, 0, 1920, 1080};
constexpr MonitorRect kLeftOfPrimary{-1280, 0, 1280, 1024};
constexpr VirtualDesktop kPrimaryAlone{0, 0, 1920, 1080};
constexpr VirtualDesktop kBothMonitors{-1280, 0, 3200, 1080};

TEST(PointerTarget, LandsWhereTheOperatorPointed) {
  const struct {
    std::uint16_t x, y;
    MonitorRect monitor;
    VirtualDesktop desktop;
    PointerTarget expected;
  } cases[] = {
      {0, 0, kPrimary, kPrimaryAlone, {0, 0, 0, 0}},
      {65535, 65535, kPrimary, kPrimaryAlone, {1919, 1079, 65535, 65535}},
      {32768, 32768, kPrimary, kPrimaryAlone, {959, 539, 32750, 32737}},
      // The second monitor's bottom-right pixel, counted from the desktop's left edge.
      {65535, 65535, kLeftOfPrimary, kBothMonitors, {1279, 1023, 26201, 62133}},
      {0, 0, kPrimary, kBothMonitors, {1280, 0, 26222, 0}},
      // A monitor reaching outside the desktop clamps the normalised position, not the pixel.
      {65535, 0, {3000, -50, 400, 100}, kBothMonitors, {4679, -50, 65535, 0}},
      // The widest extent keeps its product within 64 bits.
      {65535, 65535, {0, 0, 0xFFFFFFFF, 2}, {0, 0, 2, 2}, {0xFFFFFFFE, 1, 65535, 65535}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pointer_target(c.x, c.y, c.monitor, c.desktop), c.expected) << c.x << "," << c.y;
  }
}

TEST(PointerTarget, RefusesDegenerateGeometry) {
  const struct {
    MonitorRect monitor;
    VirtualDesktop desktop;
  } cases[] = {
      {kPrimary, {0, 0, 1, 1080}},      {kPrimary, {0, 0, 1920, 1}},      {kPrimary, {0, 0, 0, 0}},
      {{0, 0, 0, 1080}, kPrimaryAlone}, {{0, 0, 1920, 0}, kPrimaryAlone},
  };
  for (const auto& c : cases) {
    try {
      pointer_target(1, 1, c.monitor, c.desktop);
      ADD_FAILURE() << "accepted " << c.monitor.width << "x" << c.monitor.height << " on " << c.desktop.width << "x"
                    << c.desktop.height;
    } catch (const Error& error) {
      EXPECT_EQ(error.message(), "X server returned invalid monitor geometry");
    }
  }
}

}  // namespace
}  // namespace lumanor::agent

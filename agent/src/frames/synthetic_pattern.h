#pragma once
// The test picture sent instead of the screen when the agent runs with --synthetic-capture:
// 320 × 180, pixel (x, y) = (x mod 256, y, 128, 255). Pure; any thread.

#include <cstdint>

#include "lumanor/platform/rgba_image.h"

namespace lumanor::agent {

inline constexpr std::uint32_t SYNTHETIC_WIDTH = 320;
inline constexpr std::uint32_t SYNTHETIC_HEIGHT = 180;

platform::RgbaImage synthetic_pattern();

}  // namespace lumanor::agent

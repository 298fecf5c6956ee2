#pragma once
// The frame settings of an agent session, chosen by the session task with its transport: the
// largest picture sent, the JPEG quality and the pause between frames.

#include <chrono>
#include <cstdint>

namespace lumanor::agent {

struct FrameProfile {
  std::uint32_t max_width = 0;
  std::uint32_t max_height = 0;
  std::uint8_t quality = 0;  // JPEG, 1 to 100
  std::chrono::milliseconds interval{0};
  friend bool operator==(const FrameProfile&, const FrameProfile&) = default;
};

inline constexpr FrameProfile WEBRTC_FRAME_PROFILE{960, 540, 74, std::chrono::milliseconds(200)};
inline constexpr FrameProfile RELAY_FRAME_PROFILE{480, 270, 60, std::chrono::milliseconds(500)};

}  // namespace lumanor::agent

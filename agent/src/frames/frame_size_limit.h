#pragma once
// Holds an encoded frame under the transport's limit: a frame over MAX_ENCODED_FRAME_BYTES
// gets one more try at 480 × 270 and quality 58, unless it is that small already. Pure apart
// from the encoder; any thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "frames/encode_frame.h"
#include "frames/frame_profile.h"
#include "frames/scale_to_fit.h"

namespace lumanor::agent {

inline constexpr std::size_t MAX_ENCODED_FRAME_BYTES = 665'600;
inline constexpr std::uint32_t FRAME_RETRY_WIDTH = 480;
inline constexpr std::uint32_t FRAME_RETRY_HEIGHT = 270;
inline constexpr std::uint8_t FRAME_RETRY_QUALITY = 58;

using FrameEncoder = std::function<EncodedFrame(std::uint32_t width, std::uint32_t height,
                                                std::span<const std::uint8_t>, std::uint8_t quality)>;

// The picture as sent (possibly scaled down once more) and its encoding.
struct FittedFrame {
  RgbaImage image;
  EncodedFrame encoded;
};

// Encodes `scaled` (already fitted to the profile) at the profile's quality and applies the
// limit. Throws the encoder's Error or Error "encoded screen frame exceeds the transport safety
// limit".
FittedFrame encode_within_limit(RgbaImage scaled, const FrameProfile& profile,
                                const FrameEncoder& encode = encode_frame);

}  // namespace lumanor::agent

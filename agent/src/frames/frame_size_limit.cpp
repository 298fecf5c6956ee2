#include "frames/frame_size_limit.h"

#include "lumanor/protocol/error.h"

namespace lumanor::agent {
namespace {

[[noreturn]] void too_large() { throw Error("encoded screen frame exceeds the transport safety limit"); }

}  // namespace

FittedFrame encode_within_limit(RgbaImage scaled, const FrameProfile& profile, const FrameEncoder& encode) {
  EncodedFrame encoded = encode(scaled.width, scaled.height, scaled.pixels, profile.quality);
  if (encoded.bytes.size() <= MAX_ENCODED_FRAME_BYTES) return {std::move(scaled), std::move(encoded)};
  // Under the relay profile every frame is this small already, so an oversize one fails at once.
  if (scaled.width <= FRAME_RETRY_WIDTH && scaled.height <= FRAME_RETRY_HEIGHT) too_large();
  encoded = {};
  RgbaImage smaller = scale_to_fit(std::move(scaled), FRAME_RETRY_WIDTH, FRAME_RETRY_HEIGHT);
  encoded = encode(smaller.width, smaller.height, smaller.pixels, FRAME_RETRY_QUALITY);
  if (encoded.bytes.size() > MAX_ENCODED_FRAME_BYTES) too_large();
  return {std::move(smaller), std::move(encoded)};
}

}  // namespace lumanor::agent

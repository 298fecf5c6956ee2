#pragma once
// Turns the opened bytes of a received frame into RGBA pixels. The frame's authenticated header
// is the only source of the picture's size and encoding; the bytes come from the other device
// and are checked against a fixed limit before anything is allocated. Pure apart from
// per-thread decoder state; any thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "lumanor/protocol/frame_records.h"

namespace lumanor::client_core {

// The largest picture decoded: width × height × 4 bytes, 32 MiB.
inline constexpr std::size_t MAX_REMOTE_FRAME_BYTES = 33'554'432;

// Exactly header.width × header.height × 4 bytes, R G B A, rows top to bottom.
// Accepts "rgba8" raw or zstd-compressed and "jpeg" uncompressed. Throws Error
// "remote frame dimensions overflow", "remote frame dimensions exceed the client safety limit",
// "decoded frame length does not match the authenticated dimensions", "JPEG dimensions do not
// match the authenticated frame header", "unsupported authenticated frame encoding", or the
// zstd or JPEG decoder's own error.
std::vector<std::uint8_t> decode_remote_frame(const protocol::FrameHeader& header, std::span<const std::uint8_t> bytes);

// Decodes frame after frame into one buffer that it keeps, so that a viewer showing a stream of
// frames does not allocate and fault in a fresh picture for each. One per viewer, on its thread.
class RemoteFrameDecoder {
 public:
  // The pixels of the frame, checked and decoded as decode_remote_frame does, with its errors.
  // They stay valid until the next call and while `bytes` does: a raw "rgba8" frame's pixels
  // are `bytes` themselves.
  std::span<const std::uint8_t> decode(const protocol::FrameHeader& header, std::span<const std::uint8_t> bytes);

 private:
  std::vector<std::uint8_t> pixels_;
};

}  // namespace lumanor::client_core

// A hostile frame header and hostile frame bytes: decoding either fails with an Error or gives
// exactly width × height × 4 bytes, and never allocates past the limit (libFuzzer's memory cap
// catches that). Input: a flags byte (bit 0 compressed, bits 1-2 the format), the width and
// the height as little-endian 32-bit numbers, then the frame bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "lumanor/client_core/session/remote_frame.h"
#include "lumanor/protocol/error.h"

namespace {

std::uint32_t little_endian(const std::uint8_t* at) {
  return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 | std::uint32_t{at[3]} << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 9) return 0;
  static const char* const formats[] = {"rgba8", "jpeg", "RGBA8", "png"};
  lumanor::protocol::FrameHeader header;
  header.compressed = (data[0] & 1) != 0;
  header.pixel_format = formats[(data[0] >> 1) & 3];
  header.width = little_endian(data + 1);
  header.height = little_endian(data + 5);
  // Pictures between 256 × 256 and the limit only cost time (each zeroes up to 32 MiB); the
  // unit tests decode the largest ones.
  const std::uint64_t pixels = std::uint64_t{header.width} * header.height;
  if (pixels > 65'536 && pixels * 4 <= lumanor::client_core::MAX_REMOTE_FRAME_BYTES) return 0;
  try {
    const auto rgba = lumanor::client_core::decode_remote_frame(header, std::span(data + 9, size - 9));
    if (rgba.size() != std::size_t{header.width} * header.height * 4) std::abort();
  } catch (const lumanor::Error&) {
  }
  return 0;
}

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
  try {
    const auto rgba = lumanor::client_core::decode_remote_frame(header, std::span(data + 9, size - 9));
    if (rgba.size() != std::size_t{header.width} * header.height * 4) std::abort();
  } catch (const lumanor::Error&) {
  }
  return 0;
}

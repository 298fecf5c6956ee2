#pragma once
// The encoded frame: the plaintext that sealing protects. Every picture is encoded twice, as
// zstd-compressed RGBA and as JPEG, and the JPEG is sent only when it is under 90 % of the zstd
// size. Pure apart from per-thread encoder state; any thread.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace lumanor::agent {

struct EncodedFrame {
  std::vector<std::uint8_t> bytes;
  std::string pixel_format;  // "jpeg" or "rgba8"
  bool compressed = false;   // exactly when "rgba8": one zstd frame of the RGBA bytes
};

// Reads `pixels` (width × height × 4 RGBA bytes) and leaves them as they are. Throws Error
// "screen frame dimensions overflow", "screen capture returned an invalid RGBA frame", or the
// zstd library's or the JPEG encoder's own error.
EncodedFrame encode_frame(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> pixels,
                          std::uint8_t quality);

// The 10 : 9 rule: the JPEG is taken when jpeg_length × 10 < zstd_length × 9, both products
// saturating; ties go to zstd.
bool jpeg_is_chosen(std::uint64_t jpeg_length, std::uint64_t zstd_length);

}  // namespace lumanor::agent

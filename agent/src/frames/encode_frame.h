#pragma once
// The encoded frame: the plaintext that sealing protects. A picture is sent as zstd-compressed
// RGBA, or as JPEG when that is under 90 % of the zstd size; the zstd pass stops once it has
// lost, so a picture the JPEG wins is not compressed whole twice. Pure apart from per-thread
// encoder state; any thread.

#include <cstdint>
#include <optional>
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

// The same rule from the other side: the longest zstd frame still chosen over a JPEG of
// `jpeg_length` bytes.
std::uint64_t longest_zstd_chosen(std::uint64_t jpeg_length);

// The one-shot level-1 zstd frame of `pixels` when it is at most `limit` bytes long, byte for
// byte what an unbounded compression gives; nothing when it is longer, found out without
// compressing much past the limit. Throws the zstd library's Error for any other failure.
std::optional<std::vector<std::uint8_t>> zstd_level_1_within(std::span<const std::uint8_t> pixels, std::uint64_t limit);

}  // namespace lumanor::agent

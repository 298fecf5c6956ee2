#include "frames/encode_frame.h"

#include <turbojpeg.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <limits>
#include <memory>

#include "lumanor/protocol/error.h"

namespace lumanor::agent {
namespace {

std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b) {
  std::uint64_t product = 0;
  return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<std::uint64_t>::max() : product;
}

// zstd gives up on a frame, or stores a block uncompressed, when the room left in its buffer is
// short of what the next piece needs plus a few bytes of working room (its bit writers need 8):
// a buffer this much longer than the limit makes every frame of at most the limit come out
// exactly as without a bound, while one that comes out changed is longer than the limit anyway.
constexpr std::size_t ZSTD_ROOM = 1024;

struct JpegBuffer {
  unsigned char* data = nullptr;
  ~JpegBuffer() { tjFree(data); }
};

std::vector<std::uint8_t> jpeg(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> pixels,
                               std::uint8_t quality) {
  static thread_local std::unique_ptr<void, decltype(&tjDestroy)> encoder(tjInitCompress(), tjDestroy);
  if (!encoder) throw Error(tjGetErrorStr2(nullptr));
  // RGBX reads R, G and B of each pixel and skips alpha: the same picture as an RGB copy.
  JpegBuffer buffer;
  unsigned long size = 0;
  if (tjCompress2(encoder.get(), pixels.data(), static_cast<int>(width), 0, static_cast<int>(height), TJPF_RGBX,
                  &buffer.data, &size, TJSAMP_420, quality, 0) != 0)
    throw Error(tjGetErrorStr2(encoder.get()));
  return {buffer.data, buffer.data + size};
}

}  // namespace

bool jpeg_is_chosen(std::uint64_t jpeg_length, std::uint64_t zstd_length) {
  return saturating_product(jpeg_length, 10) < saturating_product(zstd_length, 9);
}

std::uint64_t longest_zstd_chosen(std::uint64_t jpeg_length) {
  const std::uint64_t ten = saturating_product(jpeg_length, 10);
  return ten == std::numeric_limits<std::uint64_t>::max() ? ten : ten / 9;
}

std::optional<std::vector<std::uint8_t>> zstd_level_1_within(std::span<const std::uint8_t> pixels,
                                                             std::uint64_t limit) {
  // One context per thread spares an allocation per frame; every call is still a one-shot frame.
  static thread_local std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> context(ZSTD_createCCtx(), ZSTD_freeCCtx);
  if (!context) throw Error("zstd could not allocate a compression context");
  // The frame is written into a per-thread scratch buffer, so only the bytes written are copied
  // out and no picture-sized buffer is cleared and faulted in for every frame.
  static thread_local std::vector<std::uint8_t> scratch;
  const std::size_t bound = ZSTD_compressBound(pixels.size());
  const std::size_t room = limit >= bound ? bound : std::min<std::uint64_t>(bound, limit + ZSTD_ROOM);
  if (scratch.size() < room) scratch.resize(room);
  const std::size_t size = ZSTD_compressCCtx(context.get(), scratch.data(), room, pixels.data(), pixels.size(), 1);
  if (ZSTD_isError(size) && ZSTD_getErrorCode(size) == ZSTD_error_dstSize_tooSmall) return std::nullopt;
  if (ZSTD_isError(size)) throw Error(ZSTD_getErrorName(size));
  if (size > limit) return std::nullopt;
  return std::vector<std::uint8_t>(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(size));
}

EncodedFrame encode_frame(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> pixels,
                          std::uint8_t quality) {
  std::uint64_t length = 0;
  if (__builtin_mul_overflow(std::uint64_t{width} * height, 4u, &length))
    throw Error("screen frame dimensions overflow");
  if (pixels.size() != length) throw Error("screen capture returned an invalid RGBA frame");
  // The JPEG encoder takes int sides; X screens stay far below that.
  if (width > std::numeric_limits<int>::max() || height > std::numeric_limits<int>::max())
    throw Error("screen frame dimensions overflow");

  // The JPEG first: its length tells how long a zstd frame may be and still be sent, and zstd
  // stops as soon as its frame is longer, sparing the rest of a picture the JPEG has won.
  std::vector<std::uint8_t> jpeg_bytes = jpeg(width, height, pixels, quality);
  if (auto zstd = zstd_level_1_within(pixels, longest_zstd_chosen(jpeg_bytes.size())))
    return {std::move(*zstd), "rgba8", true};
  return {std::move(jpeg_bytes), "jpeg", false};
}

}  // namespace lumanor::agent

#include "frames/encode_frame.h"

#include <turbojpeg.h>
#include <zstd.h>

#include <limits>
#include <memory>

#include "lumanor/protocol/error.h"

namespace lumanor::agent {
namespace {

std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b) {
  std::uint64_t product = 0;
  return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<std::uint64_t>::max() : product;
}

std::vector<std::uint8_t> zstd_level_1(std::span<const std::uint8_t> pixels) {
  // One context per thread spares an allocation per frame; every call is still a one-shot frame.
  static thread_local std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> context(ZSTD_createCCtx(), ZSTD_freeCCtx);
  if (!context) throw Error("zstd could not allocate a compression context");
  // The worst case is as large as the picture but the frame is usually a small part of it: it
  // is written into a per-thread scratch buffer, so only the bytes written are copied out and
  // no picture-sized buffer is cleared and faulted in for every frame.
  static thread_local std::vector<std::uint8_t> scratch;
  if (scratch.size() < ZSTD_compressBound(pixels.size())) scratch.resize(ZSTD_compressBound(pixels.size()));
  const std::size_t size =
      ZSTD_compressCCtx(context.get(), scratch.data(), scratch.size(), pixels.data(), pixels.size(), 1);
  if (ZSTD_isError(size)) throw Error(ZSTD_getErrorName(size));
  return {scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(size)};
}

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

EncodedFrame encode_frame(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> pixels,
                          std::uint8_t quality) {
  std::uint64_t length = 0;
  if (__builtin_mul_overflow(std::uint64_t{width} * height, 4u, &length)) throw Error("screen frame dimensions overflow");
  if (pixels.size() != length) throw Error("screen capture returned an invalid RGBA frame");
  // The JPEG encoder takes int sides; X screens stay far below that.
  if (width > std::numeric_limits<int>::max() || height > std::numeric_limits<int>::max())
    throw Error("screen frame dimensions overflow");

  std::vector<std::uint8_t> zstd = zstd_level_1(pixels);
  std::vector<std::uint8_t> jpeg_bytes = jpeg(width, height, pixels, quality);
  if (jpeg_is_chosen(jpeg_bytes.size(), zstd.size())) return {std::move(jpeg_bytes), "jpeg", false};
  return {std::move(zstd), "rgba8", true};
}

}  // namespace lumanor::agent

#include "lumanor/client_core/session/remote_frame.h"

#include <turbojpeg.h>
#include <zstd.h>

#include <memory>

#include "lumanor/protocol/error.h"

namespace lumanor::client_core {
namespace {

constexpr std::uint64_t DIMENSION_OVERFLOW = std::uint64_t{1} << 62;

[[noreturn]] void length_mismatch() {
  throw Error("decoded frame length does not match the authenticated dimensions");
}

std::vector<std::uint8_t> from_zstd(std::span<const std::uint8_t> bytes, std::size_t expected) {
  // Exactly the expected size: content that does not fit fails inside zstd, never grows it.
  std::vector<std::uint8_t> pixels(expected);
  const std::size_t size = ZSTD_decompress(pixels.data(), pixels.size(), bytes.data(), bytes.size());
  if (ZSTD_isError(size)) throw Error(ZSTD_getErrorName(size));
  if (size != expected) length_mismatch();
  return pixels;
}

std::vector<std::uint8_t> from_raw(std::span<const std::uint8_t> bytes, std::size_t expected) {
  if (bytes.size() != expected) length_mismatch();
  return {bytes.begin(), bytes.end()};
}

using JpegDecoder = std::unique_ptr<void, decltype(&tjDestroy)>;

// One decompressor per thread spares setting one up for every frame.
JpegDecoder& thread_jpeg_decoder() {
  static thread_local JpegDecoder decoder(nullptr, tjDestroy);
  return decoder;
}

std::vector<std::uint8_t> from_jpeg(std::span<const std::uint8_t> bytes, const protocol::FrameHeader& header,
                                    std::size_t expected) {
  // Lent for this image and given back only once it decoded: a decompressor that failed on a
  // stream cut short reports every later header, sound ones too, as 0 × 0.
  JpegDecoder decoder = std::move(thread_jpeg_decoder());
  if (!decoder) decoder.reset(tjInitDecompress());
  if (!decoder) throw Error(tjGetErrorStr2(nullptr));
  auto* data = const_cast<unsigned char*>(bytes.data());  // TurboJPEG only reads it
  const auto size = static_cast<unsigned long>(bytes.size());
  // The size in the JPEG's own header is checked before the decoder allocates anything for it,
  // so hostile bytes cannot make it reserve more than the authenticated picture needs.
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  if (tjDecompressHeader3(decoder.get(), data, size, &width, &height, &subsampling, &colourspace) != 0)
    throw Error(tjGetErrorStr2(decoder.get()));
  if (static_cast<std::uint32_t>(width) != header.width || static_cast<std::uint32_t>(height) != header.height)
    throw Error("JPEG dimensions do not match the authenticated frame header");
  std::vector<std::uint8_t> pixels(expected);
  // Scan limit: a progressive image with thousands of scans would otherwise take minutes.
  // The decoder makes up what a damaged or cut-off image lacks and calls that a warning: a
  // picture it did not read whole is no picture, so the first warning ends the decoding.
  if (tjDecompress2(decoder.get(), data, size, pixels.data(), width, 0, height, TJPF_RGBA,
                    TJFLAG_LIMITSCANS | TJFLAG_STOPONWARNING) != 0)
    throw Error(tjGetErrorStr2(decoder.get()));
  thread_jpeg_decoder() = std::move(decoder);
  return pixels;
}

}  // namespace

std::vector<std::uint8_t> decode_remote_frame(const protocol::FrameHeader& header, std::span<const std::uint8_t> bytes) {
  const std::uint64_t pixels = std::uint64_t{header.width} * header.height;
  if (pixels >= DIMENSION_OVERFLOW) throw Error("remote frame dimensions overflow");
  const std::uint64_t expected = pixels * 4;
  if (expected == 0 || expected > MAX_REMOTE_FRAME_BYTES)
    throw Error("remote frame dimensions exceed the client safety limit");

  if (header.pixel_format == "rgba8") return header.compressed ? from_zstd(bytes, expected) : from_raw(bytes, expected);
  if (header.pixel_format == "jpeg" && !header.compressed) return from_jpeg(bytes, header, expected);
  throw Error("unsupported authenticated frame encoding");
}

}  // namespace lumanor::client_core

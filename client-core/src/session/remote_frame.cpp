#include "lumanor/client_core/session/remote_frame.h"

#include <turbojpeg.h>
#include <zstd.h>

#include <memory>

#include "lumanor/protocol/error.h"

namespace lumanor::client_core {
namespace {

using Pixels = std::span<const std::uint8_t>;

constexpr std::uint64_t DIMENSION_OVERFLOW = std::uint64_t{1} << 62;

[[noreturn]] void length_mismatch() { throw Error("decoded frame length does not match the authenticated dimensions"); }

// The picture's room in `pixels`, which keeps its storage: only what it grows by is cleared.
std::uint8_t* room_for(std::vector<std::uint8_t>& pixels, std::size_t expected) {
  pixels.resize(expected);
  return pixels.data();
}

Pixels from_zstd(Pixels bytes, std::size_t expected, std::vector<std::uint8_t>& pixels) {
  // Exactly the expected size: content that does not fit fails inside zstd, never grows it.
  std::uint8_t* room = room_for(pixels, expected);
  const std::size_t size = ZSTD_decompress(room, expected, bytes.data(), bytes.size());
  if (ZSTD_isError(size)) throw Error(ZSTD_getErrorName(size));
  if (size != expected) length_mismatch();
  return {room, expected};
}

Pixels from_raw(Pixels bytes, std::size_t expected) {
  if (bytes.size() != expected) length_mismatch();
  return bytes;
}

using JpegDecoder = std::unique_ptr<void, decltype(&tjDestroy)>;

// One decompressor per thread spares setting one up for every frame.
JpegDecoder& thread_jpeg_decoder() {
  static thread_local JpegDecoder decoder(nullptr, tjDestroy);
  return decoder;
}

Pixels from_jpeg(Pixels bytes, const protocol::FrameHeader& header, std::size_t expected,
                 std::vector<std::uint8_t>& pixels) {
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
  std::uint8_t* room = room_for(pixels, expected);
  // Scan limit: a progressive image with thousands of scans would otherwise take minutes.
  // The decoder makes up what a damaged or cut-off image lacks and calls that a warning: a
  // picture it did not read whole is no picture, so the first warning ends the decoding.
  if (tjDecompress2(decoder.get(), data, size, room, width, 0, height, TJPF_RGBA,
                    TJFLAG_LIMITSCANS | TJFLAG_STOPONWARNING) != 0)
    throw Error(tjGetErrorStr2(decoder.get()));
  thread_jpeg_decoder() = std::move(decoder);
  return {room, expected};
}

// The picture, decoded into `pixels` (raw pictures are `bytes` themselves).
Pixels decode(const protocol::FrameHeader& header, Pixels bytes, std::vector<std::uint8_t>& pixels) {
  const std::uint64_t count = std::uint64_t{header.width} * header.height;
  if (count >= DIMENSION_OVERFLOW) throw Error("remote frame dimensions overflow");
  const std::uint64_t expected = count * 4;
  if (expected == 0 || expected > MAX_REMOTE_FRAME_BYTES)
    throw Error("remote frame dimensions exceed the client safety limit");

  if (header.pixel_format == "rgba8")
    return header.compressed ? from_zstd(bytes, expected, pixels) : from_raw(bytes, expected);
  if (header.pixel_format == "jpeg" && !header.compressed) return from_jpeg(bytes, header, expected, pixels);
  throw Error("unsupported authenticated frame encoding");
}

}  // namespace

std::vector<std::uint8_t> decode_remote_frame(const protocol::FrameHeader& header,
                                              std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> pixels;
  const Pixels picture = decode(header, bytes, pixels);
  if (picture.data() != pixels.data()) return {picture.begin(), picture.end()};
  return pixels;
}

std::span<const std::uint8_t> RemoteFrameDecoder::decode(const protocol::FrameHeader& header,
                                                         std::span<const std::uint8_t> bytes) {
  return client_core::decode(header, bytes, pixels_);
}

}  // namespace lumanor::client_core

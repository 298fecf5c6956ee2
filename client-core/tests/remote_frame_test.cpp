#include "lumanor/client_core/session/remote_frame.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <turbojpeg.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "record_test_support.h"

namespace lumanor::client_core {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::failure_of;

protocol::FrameHeader header(std::uint32_t width, std::uint32_t height, std::string format, bool compressed) {
  return {.width = width, .height = height, .pixel_format = std::move(format), .compressed = compressed};
}

Bytes zstd(const Bytes& content) {
  Bytes out(ZSTD_compressBound(content.size()));
  out.resize(ZSTD_compress(out.data(), out.size(), content.data(), content.size(), 1));
  return out;
}

// A JPEG of `width` × `height` from `pixels` laid out as `format` (TJPF_GRAY or TJPF_RGBX).
Bytes jpeg(int width, int height, const Bytes& pixels, int format) {
  tjhandle encoder = tjInitCompress();
  unsigned char* data = nullptr;
  unsigned long size = 0;
  const int subsampling = format == TJPF_GRAY ? TJSAMP_GRAY : TJSAMP_444;
  EXPECT_EQ(tjCompress2(encoder, pixels.data(), width, 0, height, format, &data, &size, subsampling, 95, 0), 0);
  Bytes out(data, data + size);
  tjFree(data);
  tjDestroy(encoder);
  return out;
}

Bytes pattern(std::size_t length) {
  Bytes bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
  return bytes;
}

TEST(RemoteFrame, RefusesWhatTheHeaderDoesNotAllow) {
  const Bytes small = pattern(16);
  const std::string too_large = "remote frame dimensions exceed the client safety limit";
  const std::string mismatch = "decoded frame length does not match the authenticated dimensions";
  const std::string unsupported = "unsupported authenticated frame encoding";
  const struct {
    const char* name;
    protocol::FrameHeader header;
    Bytes bytes;
    std::string error;
  } cases[] = {
      {"both sides 2^31", header(2'147'483'648u, 2'147'483'648u, "rgba8", false), small,
       "remote frame dimensions overflow"},
      {"one column past 32 MiB", header(4097, 2048, "rgba8", false), small, too_large},
      {"no width", header(0, 540, "rgba8", false), {}, too_large},
      {"no width, unknown format", header(0, 540, "png", false), {}, too_large},
      {"raw, one byte short", header(2, 2, "rgba8", false), pattern(15), mismatch},
      {"raw, one byte long", header(2, 2, "rgba8", false), pattern(17), mismatch},
      {"zstd content short", header(2, 2, "rgba8", true), zstd(pattern(12)), mismatch},
      {"capital letters", header(2, 2, "RGBA8", false), small, unsupported},
      {"png", header(2, 2, "png", false), small, unsupported},
      {"compressed jpeg", header(2, 2, "jpeg", true), small, unsupported},
      {"jpeg one column wider than its header", header(960, 540, "jpeg", false),
       jpeg(961, 540, Bytes(961 * 540 * 4, 90), TJPF_RGBX),
       "JPEG dimensions do not match the authenticated frame header"},
      {"jpeg far larger than its header", header(16, 16, "jpeg", false),
       jpeg(4000, 3000, Bytes(4000 * 3000, 0), TJPF_GRAY),
       "JPEG dimensions do not match the authenticated frame header"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failure_of([&] { decode_remote_frame(c.header, c.bytes); }), c.error);
  }
}

TEST(RemoteFrame, DecoderErrorsPassUnchanged) {
  EXPECT_EQ(failure_of([] { decode_remote_frame(header(2, 2, "rgba8", true), zstd(pattern(20))); }),
            ZSTD_getErrorString(ZSTD_error_dstSize_tooSmall));
  EXPECT_EQ(failure_of([] { decode_remote_frame(header(2, 2, "rgba8", true), pattern(40)); }),
            ZSTD_getErrorString(ZSTD_error_prefix_unknown));
  const std::string not_jpeg = failure_of([] { decode_remote_frame(header(2, 2, "jpeg", false), pattern(40)); });
  EXPECT_NE(not_jpeg, "read");
  EXPECT_THAT(not_jpeg, ::testing::Not(::testing::HasSubstr("authenticated")));
}

TEST(RemoteFrame, DecodesEachEncodingToRgba) {
  // The largest picture allowed, raw and compressed.
  const Bytes largest = pattern(MAX_REMOTE_FRAME_BYTES);
  EXPECT_EQ(decode_remote_frame(header(4096, 2048, "rgba8", false), largest), largest);
  EXPECT_EQ(decode_remote_frame(header(4096, 2048, "rgba8", true), zstd(largest)), largest);

  // A grey JPEG becomes opaque RGBA with equal channels.
  Bytes grey(64 * 32);
  for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<std::uint8_t>(i % 64 * 4);
  const Bytes rgba = decode_remote_frame(header(64, 32, "jpeg", false), jpeg(64, 32, grey, TJPF_GRAY));
  ASSERT_EQ(rgba.size(), 64u * 32 * 4);
  for (std::size_t i = 0; i < grey.size(); ++i) {
    ASSERT_EQ(rgba[i * 4], rgba[i * 4 + 1]);
    ASSERT_EQ(rgba[i * 4], rgba[i * 4 + 2]);
    ASSERT_LE(std::abs(rgba[i * 4] - grey[i]), 6) << "pixel " << i;
    ASSERT_EQ(rgba[i * 4 + 3], 255);
  }
}

// The decoder fills in what a cut-off JPEG lacks and calls that a warning: such a frame is an
// error. And after any failure the thread's decoder still takes the next frame: TurboJPEG's
// own handle refuses every later header once one has failed.
TEST(RemoteFrame, AJpegNotReadWholeFailsAndTheNextOneStillDecodes) {
  const Bytes whole = jpeg(64, 32, pattern(64 * 32 * 4), TJPF_RGBX);
  const auto kept = [&](std::size_t size) {
    return Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
  };
  const std::uint8_t table_marker[] = {0xFF, 0xDB};
  const auto first_table = std::search(whole.begin(), whole.end(), std::begin(table_marker), std::end(table_marker));
  const struct {
    const char* name;
    Bytes bytes;
    std::string error;
  } cases[] = {
      {"cut in its picture data", kept(whole.size() - 40), "Premature end of JPEG file"},
      {"without its end marker", kept(whole.size() - 2), "Premature end of JPEG file"},
      {"cut inside its first table", kept(static_cast<std::size_t>(first_table - whole.begin()) + 2),
       "Bogus DQT index 15"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure_of([&] { decode_remote_frame(header(64, 32, "jpeg", false), c.bytes); }), c.error) << c.name;
    EXPECT_EQ(decode_remote_frame(header(64, 32, "jpeg", false), whole).size(), 64u * 32 * 4) << "after " << c.name;
  }
}

// A viewer's decoder gives every frame exactly what decoding it alone gives, while it keeps one
// buffer from frame to frame; raw pixels are not copied at all.
TEST(RemoteFrameDecoder, DecodesFrameAfterFrameIntoTheBufferItKeeps) {
  const Bytes large = pattern(64 * 32 * 4), small = pattern(8 * 4 * 4);
  const struct {
    const char* name;
    protocol::FrameHeader header;
    Bytes bytes;
  } frames[] = {
      {"zstd", header(64, 32, "rgba8", true), zstd(large)},
      {"zstd again", header(64, 32, "rgba8", true), zstd(pattern(64 * 32 * 4 - 4))},  // fails: one pixel short
      {"JPEG", header(64, 32, "jpeg", false), jpeg(64, 32, large, TJPF_RGBX)},
      {"smaller zstd", header(8, 4, "rgba8", true), zstd(small)},
      {"larger JPEG", header(64, 32, "jpeg", false), jpeg(64, 32, pattern(64 * 32 * 4), TJPF_RGBX)},
  };
  RemoteFrameDecoder decoder;
  const std::uint8_t* buffer = nullptr;
  for (const auto& f : frames) {
    SCOPED_TRACE(f.name);
    const std::string alone = failure_of([&] { decode_remote_frame(f.header, f.bytes); });
    if (alone != "read") {
      EXPECT_EQ(failure_of([&] { decoder.decode(f.header, f.bytes); }), alone);
      continue;
    }
    const auto pixels = decoder.decode(f.header, f.bytes);
    EXPECT_TRUE(std::ranges::equal(pixels, decode_remote_frame(f.header, f.bytes)));
    if (buffer) {
      EXPECT_EQ(pixels.data(), buffer) << "a fresh buffer for a frame no larger than the first";
    }
    buffer = pixels.data();
  }
  const Bytes raw = pattern(16);
  EXPECT_EQ(decoder.decode(header(2, 2, "rgba8", false), raw).data(), raw.data());
}

}  // namespace
}  // namespace lumanor::client_core

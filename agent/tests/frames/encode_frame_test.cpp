// The one encoder pass: zstd runs only as far as it can still win, and the frame chosen, format
// and bytes, is the one that compressing the picture whole both ways gives.
#include <gtest/gtest.h>
#include <turbojpeg.h>
#include <zstd.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "frames/encode_frame.h"
#include "sample_pictures.h"

namespace lumanor::agent {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::RgbaImage;

Bytes whole_zstd(const Bytes& pixels) {
  Bytes out(ZSTD_compressBound(pixels.size()));
  out.resize(ZSTD_compress(out.data(), out.size(), pixels.data(), pixels.size(), 1));
  return out;
}

// Both encodings of the whole picture and the 10 : 9 rule between them.
EncodedFrame encoded_both_ways(const RgbaImage& image, int quality) {
  tjhandle encoder = tjInitCompress();
  unsigned char* data = nullptr;
  unsigned long size = 0;
  EXPECT_EQ(tjCompress2(encoder, image.pixels.data(), int(image.width), 0, int(image.height), TJPF_RGBX, &data, &size,
                        TJSAMP_420, quality, 0),
            0);
  Bytes jpeg(data, data + size);
  tjFree(data);
  tjDestroy(encoder);
  Bytes zstd = whole_zstd(image.pixels);
  if (jpeg_is_chosen(jpeg.size(), zstd.size())) return {std::move(jpeg), "jpeg", false};
  return {std::move(zstd), "rgba8", true};
}

TEST(OneEncoderPass, ChoosesAndWritesWhatEncodingBothWaysWhole) {
  const struct {
    const char* name;
    RgbaImage picture;
    const char* chosen;
  } cases[] = {
      {"flat", testing::flat_picture(480, 270), "rgba8"},
      {"desktop", testing::desktop_picture(960, 540), "rgba8"},
      {"photo", testing::photo_picture(960, 540), "jpeg"},
      {"noise", testing::noise_picture(480, 270), "jpeg"},
  };
  for (const auto& c : cases) {
    for (const int quality : {74, 60, 58}) {
      SCOPED_TRACE(std::string(c.name) + " at quality " + std::to_string(quality));
      const EncodedFrame wanted = encoded_both_ways(c.picture, quality);
      ASSERT_EQ(wanted.pixel_format, c.chosen) << "the table covers both outcomes";
      const EncodedFrame got =
          encode_frame(c.picture.width, c.picture.height, c.picture.pixels, static_cast<std::uint8_t>(quality));
      EXPECT_EQ(got.pixel_format, wanted.pixel_format);
      EXPECT_EQ(got.compressed, wanted.compressed);
      EXPECT_TRUE(got.bytes == wanted.bytes) << got.bytes.size() << " bytes against " << wanted.bytes.size();
    }
  }
}

// Right at the limit zstd is short of room for its last block: a frame that fits must still come
// out exactly as without a bound, and one a byte too long must not come out at all.
TEST(OneEncoderPass, ABoundedZstdFrameIsTheWholeFrameOrNothing) {
  const RgbaImage pictures[] = {testing::desktop_picture(320, 180), testing::photo_picture(320, 180),
                                testing::noise_picture(320, 180), testing::flat_picture(320, 180)};
  for (const RgbaImage& picture : pictures) {
    const Bytes whole = whole_zstd(picture.pixels);
    SCOPED_TRACE(std::to_string(whole.size()) + " bytes whole");
    for (std::uint64_t limit = whole.size() - 40; limit <= whole.size() + 40; ++limit) {
      const auto bounded = zstd_level_1_within(picture.pixels, limit);
      if (limit < whole.size()) {
        EXPECT_FALSE(bounded.has_value()) << "limit " << limit;
      } else {
        ASSERT_TRUE(bounded.has_value()) << "limit " << limit;
        EXPECT_TRUE(*bounded == whole) << "limit " << limit;
      }
    }
    EXPECT_FALSE(zstd_level_1_within(picture.pixels, 0).has_value());
    EXPECT_TRUE(zstd_level_1_within(picture.pixels, std::numeric_limits<std::uint64_t>::max()) == whole);
  }
}

TEST(OneEncoderPass, TheLongestZstdChosenIsTheRulesEdge) {
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  const std::initializer_list<std::uint64_t> lengths{0, 1, 8, 9, 10, 899, 900, 12'345, max / 10, max / 10 + 1, max};
  for (const std::uint64_t jpeg : lengths) {
    const std::uint64_t longest = longest_zstd_chosen(jpeg);
    EXPECT_FALSE(jpeg_is_chosen(jpeg, longest)) << jpeg;
    if (longest < max) {
      EXPECT_TRUE(jpeg_is_chosen(jpeg, longest + 1)) << jpeg;
    }
  }
  EXPECT_EQ(longest_zstd_chosen(900), 1000u);
}

}  // namespace
}  // namespace lumanor::agent

// The frame pipeline without a screen: ordering, scaling, the encoding choice, the size limit
// and whole synthetic frames opened and decoded as the controller does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "frame_peer.h"
#include "frames/frame_source.h"
#include "frames/frame_size_limit.h"
#include "frames/monitor_list.h"
#include "frames/synthetic_pattern.h"

namespace lumanor::agent {
namespace {

using platform::MonitorAttribute;

// Runs the body and returns the message of any Error it throws, or "succeeded" when it returns
// normally, so a failure can be compared as a plain string; exceptions of other types pass through
// uncaught.
std::string failure_of(auto&& body) {
  try {
    body();
  } catch (const Error& error) {
    return error.message();
  }
  return "succeeded";
}

// MonitorAttribute parameters accept either a value or an Error, as the cases below do, so a test
// can make any one of primary, x or y unreadable on a 100 × 100 monitor.
Monitor monitor(std::uint32_t id, MonitorAttribute<bool> primary, MonitorAttribute<std::int32_t> x,
                MonitorAttribute<std::int32_t> y = 0) {
  return {.id = id, .primary = primary, .x = x, .y = y, .width = 100u, .height = 100u};
}

std::vector<std::uint32_t> ids(const std::vector<Monitor>& monitors) {
  std::vector<std::uint32_t> out;
  for (const Monitor& m : monitors) out.push_back(m.id);
  return out;
}

// Traced order: 3 is the only readable primary; then x ascending, so 2 and 7 at -1280 (y 0 before
// y 800), 9 at -10, 5 and 6 tied at x 0 and y 0 and split by id, then 4 (y -600) before 1 (y 0) at
// 1920.
TEST(MonitorList, PrimaryFirstThenXThenYThenId) {
  const Error unreadable("attribute unreadable");
  const std::vector<Monitor> listed{
      monitor(1, false, 1920),       monitor(2, false, -1280),      monitor(3, true, 0),
      monitor(4, false, 1920, -600), monitor(9, unreadable, -10),   monitor(5, false, unreadable),
      monitor(6, false, 0, 0),       monitor(7, false, -1280, 800),
  };
  // 9's primary flag is unreadable, so it is not primary; 5's x counts as 0 and ties with 6.
  EXPECT_THAT(ids(order_monitors(listed)), ::testing::ElementsAre(3, 2, 7, 9, 5, 6, 4, 1));
  // A monitor does not come before itself, so the comparison is strict, as std::sort-style
  // ordering needs.
  EXPECT_FALSE(monitor_order(listed[0], listed[0]));
}

// Forty monitors with x falling from 1000 to 961 and only the last one primary; ordering happens
// before the cut to MAX_MONITORS, so the primary leads and the ones with the largest x (ids 100 to
// 107) are dropped.
TEST(MonitorList, KeepsTheFirstThirtyTwoAndNeedsOne) {
  std::vector<Monitor> forty;
  for (std::uint32_t i = 0; i < 40; ++i)
    forty.push_back(monitor(100 + i, i == 39, static_cast<std::int32_t>(1000 - i)));
  const std::vector<Monitor> kept = order_monitors(forty);
  ASSERT_EQ(kept.size(), MAX_MONITORS);
  EXPECT_EQ(kept.front().id, 139u) << "the primary monitor is index 0 even when listed last";
  EXPECT_EQ(kept[1].id, 138u);
  EXPECT_EQ(kept.back().id, 108u);
  // An empty list is an error, not an empty result.
  EXPECT_EQ(failure_of([] { order_monitors({}); }), "no screen monitor is available");
}

// All-zero RGBA picture; the byte count is computed in std::size_t so width × height × 4 cannot
// wrap in 32 bits.
RgbaImage blank(std::uint32_t width, std::uint32_t height) {
  return {width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
}

TEST(ScaleToFit, FitsEachProfileWithoutRoundingUp) {
  const struct {
    std::uint32_t width, height;
    FrameProfile profile;
    std::uint32_t fitted_width, fitted_height;
  } cases[] = {
      {1920, 1080, WEBRTC_FRAME_PROFILE, 960, 540}, {1920, 1080, RELAY_FRAME_PROFILE, 480, 270},
      {1280, 1024, WEBRTC_FRAME_PROFILE, 675, 540}, {1280, 1024, RELAY_FRAME_PROFILE, 337, 270},
      {1080, 1920, WEBRTC_FRAME_PROFILE, 303, 540}, {1080, 1920, RELAY_FRAME_PROFILE, 151, 270},
      {3840, 1600, WEBRTC_FRAME_PROFILE, 960, 400}, {3840, 1600, RELAY_FRAME_PROFILE, 480, 200},
      {1366, 768, WEBRTC_FRAME_PROFILE, 960, 539},  {1680, 1050, WEBRTC_FRAME_PROFILE, 863, 540},
      {800, 600, WEBRTC_FRAME_PROFILE, 720, 540},   {640, 480, WEBRTC_FRAME_PROFILE, 640, 480},
      {320, 180, RELAY_FRAME_PROFILE, 320, 180},    {100000, 2, WEBRTC_FRAME_PROFILE, 959, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " into " +
                 std::to_string(c.profile.max_width));
    const RgbaImage fitted = scale_to_fit(blank(c.width, c.height), c.profile.max_width, c.profile.max_height);
    EXPECT_EQ(std::tie(fitted.width, fitted.height), std::tie(c.fitted_width, c.fitted_height));
    // The returned buffer always holds exactly four bytes for each fitted pixel.
    EXPECT_EQ(fitted.pixels.size(), std::size_t{c.fitted_width} * c.fitted_height * 4);
  }
}

// Bytes 0 to 31 form a 4 × 2 picture; fitting into 2 × 2 keeps the 2:1 shape as 2 × 1, and nearest
// sampling takes source pixels (0, 0) and (2, 0), which are bytes 0–3 and 8–11.
TEST(ScaleToFit, SamplesTheNearestSourcePixelAndKeepsAFittingBuffer) {
  RgbaImage image{4, 2, {}};
  for (std::uint8_t i = 0; i < 32; ++i) image.pixels.push_back(i);
  const RgbaImage half = scale_to_fit(image, 2, 2);
  EXPECT_EQ(std::tie(half.width, half.height), std::tuple(2u, 1u));
  EXPECT_THAT(half.pixels, ::testing::ElementsAre(0, 1, 2, 3, 8, 9, 10, 11));

  // A picture that already fits is moved through, so its buffer address is unchanged.
  const std::uint8_t* buffer = image.pixels.data();
  EXPECT_EQ(scale_to_fit(std::move(image), 4, 2).pixels.data(), buffer) << "a fitting picture is not copied";
  // 8 × 8 needs 256 bytes; the 16 given are rejected before any scaling.
  EXPECT_EQ(failure_of([] {
              scale_to_fit({8, 8, std::vector<std::uint8_t>(16)}, 4, 4);
            }),
            "screen capture returned an invalid RGBA frame");
}

// JPEG wins only when jpeg × 10 < zstd × 9 strictly: 90 against 100 is 900 = 900, so zstd; 0
// against 0 also stays zstd.
TEST(EncodeFrame, JpegOnlyWhenUnderNinetyPercent) {
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  EXPECT_FALSE(jpeg_is_chosen(90, 100)) << "exactly 90 % is a tie, and ties go to zstd";
  EXPECT_TRUE(jpeg_is_chosen(89, 100));
  EXPECT_FALSE(jpeg_is_chosen(0, 0));
  // With max / 9 against max both products clamp to the same ceiling and tie, while 1 against max
  // still compares 10 below the clamped ceiling.
  EXPECT_FALSE(jpeg_is_chosen(max / 9, max)) << "both products saturate";
  EXPECT_TRUE(jpeg_is_chosen(1, max));
}

// A single-value picture compresses far better with zstd and round-trips byte for byte; seeded
// noise goes to JPEG, which is lossy, so only the decoded size is checked.
TEST(EncodeFrame, PicksTheSmallerEncodingThatDecodesBack) {
  const RgbaImage flat = {64, 32, std::vector<std::uint8_t>(64 * 32 * 4, 77)};
  const EncodedFrame zstd = encode_frame(flat.width, flat.height, flat.pixels, 74);
  EXPECT_EQ(std::tie(zstd.pixel_format, zstd.compressed), std::tuple("rgba8", true));
  const protocol::FrameHeader zstd_header{.width = 64, .height = 32, .pixel_format = "rgba8", .compressed = true};
  EXPECT_EQ(client_core::decode_remote_frame(zstd_header, zstd.bytes), flat.pixels);

  RgbaImage noise = blank(64, 32);
  std::mt19937 random(7);
  for (auto& byte : noise.pixels) byte = static_cast<std::uint8_t>(random());
  const EncodedFrame jpeg = encode_frame(noise.width, noise.height, noise.pixels, 74);
  EXPECT_EQ(std::tie(jpeg.pixel_format, jpeg.compressed), std::tuple("jpeg", false));
  const protocol::FrameHeader jpeg_header{.width = 64, .height = 32, .pixel_format = "jpeg", .compressed = false};
  EXPECT_EQ(client_core::decode_remote_frame(jpeg_header, jpeg.bytes).size(), noise.pixels.size());
}

TEST(EncodeFrame, RefusesPicturesThatAreNotWhatTheySay) {
  EXPECT_EQ(failure_of([] { encode_frame(2, 2, std::vector<std::uint8_t>(15), 74); }),
            "screen capture returned an invalid RGBA frame");
  // 4 294 967 295² × 4 exceeds 64 bits, and that is reported ahead of the empty buffer's size
  // mismatch.
  EXPECT_EQ(failure_of([] { encode_frame(4'294'967'295u, 4'294'967'295u, {}, 74); }),
            "screen frame dimensions overflow");
}

// Encodes to chosen sizes and records what it was asked for.
struct SizedEncoder {
  // Byte counts to return, one for each call, in call order.
  std::vector<std::size_t> sizes;
  // Width, height and quality of each call, in order.
  std::vector<std::tuple<std::uint32_t, std::uint32_t, int>> calls;
  // The lambda captures this, so the SizedEncoder must outlive it; a call past the listed sizes
  // makes sizes.at throw std::out_of_range, which the Error catch below does not catch.
  FrameEncoder encoder() {
    return [this](std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t>, std::uint8_t quality) {
      calls.emplace_back(width, height, quality);
      return EncodedFrame{std::vector<std::uint8_t>(sizes.at(calls.size() - 1)), "rgba8", true};
    };
  }
};

// The limit is 665 600 bytes: exactly that passes, one more triggers a single retry at half width
// and height (truncated, 675 → 337) and quality 58 instead of 74; the relay profile (quality 60)
// gets no retry and fails at once.
TEST(FrameSizeLimit, OneSmallerRetryAndNoMore) {
  using Calls = std::vector<std::tuple<std::uint32_t, std::uint32_t, int>>;
  const std::string too_large = "encoded screen frame exceeds the transport safety limit";
  const struct {
    const char* name;
    RgbaImage (*picture)();
    FrameProfile profile;
    std::vector<std::size_t> sizes;
    Calls calls;
    std::string outcome;
  } cases[] = {
      {"exactly at the limit",
       [] { return blank(960, 540); },
       WEBRTC_FRAME_PROFILE,
       {665'600},
       {{960, 540, 74}},
       "960x540"},
      {"one byte over",
       [] { return blank(960, 540); },
       WEBRTC_FRAME_PROFILE,
       {665'601, 1000},
       {{960, 540, 74}, {480, 270, 58}},
       "480x270"},
      {"retry lands on the limit",
       [] { return blank(675, 540); },
       WEBRTC_FRAME_PROFILE,
       {665'601, 665'600},
       {{675, 540, 74}, {337, 270, 58}},
       "337x270"},
      {"retry still over",
       [] { return blank(960, 540); },
       WEBRTC_FRAME_PROFILE,
       {700'000, 665'601},
       {{960, 540, 74}, {480, 270, 58}},
       too_large},
      {"relay frames are small already",
       [] { return blank(480, 270); },
       RELAY_FRAME_PROFILE,
       {665'601},
       {{480, 270, 60}},
       too_large},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SizedEncoder encoder{c.sizes, {}};
    std::string outcome;
    try {
      const FittedFrame fitted = encode_within_limit(c.picture(), c.profile, encoder.encoder());
      outcome = std::to_string(fitted.image.width) + "x" + std::to_string(fitted.image.height);
      // The frame returned is the last one the encoder produced.
      EXPECT_EQ(fitted.encoded.bytes.size(), c.sizes.back());
    } catch (const Error& error) {
      outcome = error.message();
    }
    EXPECT_EQ(outcome, c.outcome);
    // The recorded calls also prove that no third attempt is made.
    EXPECT_EQ(encoder.calls, c.calls);
  }
}

TEST(SyntheticFrame, OpensAndDecodesToThePattern) {
  const RgbaImage pattern = synthetic_pattern();
  // 320 × 180 × 4 bytes.
  ASSERT_EQ(pattern.pixels.size(), 230'400u);
  // Byte offset of the pixel at column 300, row 100.
  const std::size_t at = (100 * 320 + 300) * 4;
  EXPECT_THAT(std::vector(pattern.pixels.begin() + at, pattern.pixels.begin() + at + 4),
              ::testing::ElementsAre(44, 100, 128, 255));

  testing::FrameKeys keys = testing::frame_keys();
  for (const FrameProfile& profile : {WEBRTC_FRAME_PROFILE, RELAY_FRAME_PROFILE}) {
    // Starts at a stale 7 and must come back as 0, the only monitor.
    std::uint16_t selected = 7;
    const auto message = FrameSource().capture_frame_message(keys.agent, 42, true, selected, profile);
    EXPECT_EQ(selected, 0);
    EXPECT_EQ(message["seq"], 42);
    const testing::ReceivedFrame frame = testing::receive_frame(message, keys.controller);
    // 320 × 180 is inside both profiles, so it arrives unscaled.
    EXPECT_EQ(std::tie(frame.header.width, frame.header.height), std::tuple(320u, 180u)) << "sent unscaled";
    EXPECT_EQ(std::tie(frame.header.monitor_index, frame.header.monitor_count), std::tuple(0, 1));
    // The compressed flag goes with rgba8 (zstd) and is off for JPEG.
    EXPECT_EQ(frame.header.compressed, frame.header.pixel_format == "rgba8");
    // Only the lossless format can be compared byte for byte.
    if (frame.header.pixel_format == "rgba8") {
      EXPECT_EQ(frame.rgba, pattern.pixels);
    }
  }
  // Each sealed frame uses one sequence number, so two messages leave the key at 2.
  EXPECT_EQ(keys.agent.next_sequence, 2u);
}

TEST(SyntheticFrame, ASealingFailureIsTheProtocolError) {
  testing::FrameKeys keys = testing::frame_keys();
  // With the sequence at its maximum, sealing fails, and that failure surfaces as this Error
  // message.
  keys.agent.next_sequence = std::numeric_limits<std::uint64_t>::max();
  std::uint16_t selected = 0;
  FrameSource frames;
  EXPECT_EQ(failure_of([&] { frames.capture_frame_message(keys.agent, 1, true, selected, WEBRTC_FRAME_PROFILE); }),
            "frame encryption failed");
}

}  // namespace
}  // namespace lumanor::agent

#include "lumanor/protocol/frame_sealing.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "lumanor/protocol/base64url.h"
#include "lumanor/protocol/json/read_json.h"
#include "lumanor/protocol/wire_record_readers.h"
#include "sealing_fixture.h"
#include "test_bytes.h"

namespace lumanor::protocol {
namespace {

using testing::derive_pair;
using testing::kOtherSessionId;
using testing::kSessionId;

FrameMetadata metadata() { return {"rgba8", 960, 540, 1, 2, true}; }

std::vector<std::uint8_t> pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + (i >> 8));
  return bytes;
}

ProtocolErrorKind open_error(const ChannelKey& key, const EncryptedFrame& frame) {
  const auto opened = open_frame(key, frame);
  EXPECT_FALSE(opened.has_value());
  return opened ? ProtocolErrorKind::InvalidJson : opened.error().kind();
}

TEST(FrameSealing, OpensAtThePeerForEverySize) {
  auto [agent, controller] = derive_pair();
  std::vector<std::uint8_t> reused;
  // Empty, around the internal piece size (24,576 bytes) and twice it, and a full 960x540 RGBA frame.
  for (const std::size_t size : {0uz, 1uz, 2uz, 3uz, 24575uz, 24576uz, 24577uz, 49152uz, 49153uz, 2073600uz}) {
    const auto frame = pattern(size);
    const auto sealed = seal_frame(agent.frame, metadata(), frame);
    ASSERT_TRUE(sealed.has_value()) << size;
    EXPECT_EQ(sealed->ciphertext.size(), base64url_encoded_size(size + 16));
    const auto opened = open_frame(controller.frame, *sealed);
    ASSERT_TRUE(opened.has_value()) << size;
    EXPECT_EQ(*opened, frame) << size;
    // Opening keeps no state: the same frame opens again, also into a buffer kept from the
    // frame before.
    EXPECT_EQ(open_frame(controller.frame, *sealed).value(), frame);
    ASSERT_TRUE(open_frame(controller.frame, *sealed, reused).has_value()) << size;
    EXPECT_EQ(reused, frame) << size;
  }
  EXPECT_EQ(seal_frame(agent.frame, metadata(), {})->ciphertext.size(), 22u);
  ASSERT_TRUE(open_frame(controller.frame, seal_frame(agent.frame, metadata(), pattern(5)).value(), reused));
  EXPECT_EQ(reused, pattern(5)) << "a smaller frame after a larger one";
}

// Opening decodes and decrypts the text piece by piece (24,576 bytes each): wherever the text
// breaks, that is reported as such before anything about the tag, with its offset in the whole
// text, and a failure leaves nothing in the buffer.
TEST(FrameSealing, ALongTextIsCheckedWholeBeforeItsTag) {
  auto [agent, controller] = derive_pair();
  const auto sealed = seal_frame(agent.frame, metadata(), pattern(100'000)).value();
  const std::size_t last = sealed.ciphertext.size() - 1;
  const auto changed_at = [&](std::size_t offset, char c) {
    EncryptedFrame changed = sealed;
    changed.ciphertext[offset] = c;
    return changed;
  };
  EncryptedFrame with_padding = sealed;
  with_padding.ciphertext += "==";
  EncryptedFrame flipped = sealed;
  flipped.ciphertext[40'000] = flipped.ciphertext[40'000] == 'A' ? 'B' : 'A';  // in the second piece
  const struct {
    const char* name;
    EncryptedFrame frame;
    std::string error;
  } cases[] = {
      {"a bad character in the last piece", changed_at(last - 5, '+'),
       "InvalidBase64(Invalid symbol 43, offset " + std::to_string(last - 5) + ".)"},
      {"a bad character in the third piece", changed_at(70'000, '/'),
       "InvalidBase64(Invalid symbol 47, offset 70000.)"},
      // The last of 3 characters carries 2 spare bits; "D" sets them.
      {"spare bits in the last character", changed_at(last, 'D'),
       "InvalidBase64(Invalid last symbol 68, offset " + std::to_string(last) + ".)"},
      {"padding", with_padding, "InvalidBase64(Invalid padding)"},
      {"a changed byte in the second piece", flipped, "Authentication"},
  };
  ASSERT_EQ(sealed.ciphertext.size() % 4, 3u);
  for (const auto& c : cases) {
    std::vector<std::uint8_t> reused = pattern(10);
    const auto opened = open_frame(controller.frame, c.frame, reused);
    ASSERT_FALSE(opened.has_value()) << c.name;
    EXPECT_EQ(opened.error().debug(), c.error) << c.name;
    EXPECT_TRUE(reused.empty()) << c.name;
  }
}

TEST(FrameSealing, HeaderNonceAndAssociatedDataFollowTheWireLayout) {
  auto [agent, controller] = derive_pair();
  const auto frame = pattern(100);
  for (std::uint64_t expected = 0; expected < 3; ++expected) {
    const auto sealed = seal_frame(agent.frame, metadata(), frame);
    ASSERT_TRUE(sealed.has_value());
    const FrameHeader header{kSessionId, expected, 960, 540, 1, 2, "rgba8", true};
    EXPECT_EQ(sealed->header, header);
    const auto nonce = base64url_decode(sealed->nonce).value();
    ASSERT_EQ(nonce.size(), 12u);
    EXPECT_TRUE(std::equal(agent.frame.nonce_prefix.begin(), agent.frame.nonce_prefix.end(), nonce.begin()));
    EXPECT_EQ(std::vector(nonce.begin() + 4, nonce.end()),
              std::vector<std::uint8_t>({0, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(expected)}));
    EXPECT_EQ(frame_associated_data(sealed->header), "lumanor/frame/v2|7d444840-9dc0-11d1-b245-5ffdce74fad2|" +
                                                         std::to_string(expected) + "|960|540|1|2|rgba8|true");
    // The bytes open with the plain primitive given exactly that nonce and text.
    AeadNonce raw_nonce{};
    std::copy(nonce.begin(), nonce.end(), raw_nonce.begin());
    auto sealed_bytes = base64url_decode(sealed->ciphertext).value();
    const auto aad = frame_associated_data(header);
    ASSERT_TRUE(chacha20_poly1305_open(controller.frame.key, raw_nonce, testing::bytes_of(aad), sealed_bytes,
                                       sealed_bytes.data()));
  }
  EXPECT_EQ(agent.frame.next_sequence, 3u);
}

TEST(FrameSealing, RefusesBadMonitorsAndTheLastSequenceWithoutChangingTheKey) {
  auto [agent, controller] = derive_pair();
  const auto frame = pattern(10);
  for (const auto& [index, count] : {std::pair{0, 0}, {1, 1}, {2, 1}}) {
    FrameMetadata bad = metadata();
    bad.monitor_index = static_cast<std::uint16_t>(index);
    bad.monitor_count = static_cast<std::uint16_t>(count);
    EXPECT_EQ(seal_frame(agent.frame, bad, frame).error().kind(), ProtocolErrorKind::Encryption);
    EXPECT_EQ(agent.frame.next_sequence, 0u);
  }
  FrameMetadata single = metadata();
  single.monitor_index = 0;
  single.monitor_count = 1;
  EXPECT_TRUE(seal_frame(agent.frame, single, frame).has_value());

  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  agent.frame.next_sequence = kMax - 1;
  const auto last = seal_frame(agent.frame, metadata(), frame);
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->header.sequence, kMax - 1);
  EXPECT_EQ(open_frame(controller.frame, *last).value(), frame);
  EXPECT_EQ(seal_frame(agent.frame, metadata(), frame).error().kind(), ProtocolErrorKind::Encryption);
  EXPECT_EQ(agent.frame.next_sequence, kMax);
}

TEST(FrameSealing, EveryChangedHeaderFieldIsRefusedWithItsError) {
  auto [agent, controller] = derive_pair();
  const auto sealed = seal_frame(agent.frame, metadata(), pattern(40)).value();
  using Change = std::function<void(EncryptedFrame&)>;
  const auto nonce_with_sequence = [&](std::uint64_t sequence) {
    auto nonce = base64url_decode(sealed.nonce).value();
    for (int i = 0; i < 8; ++i) nonce[4 + i] = static_cast<std::uint8_t>(sequence >> (56 - 8 * i));
    return base64url_encode(nonce);
  };
  const std::pair<Change, ProtocolErrorKind> cases[] = {
      {[](auto& f) { f.header.width += 1; }, ProtocolErrorKind::Authentication},
      {[](auto& f) { f.header.height -= 1; }, ProtocolErrorKind::Authentication},
      {[](auto& f) { f.header.monitor_index = 0; }, ProtocolErrorKind::Authentication},
      {[](auto& f) { f.header.monitor_count = 3; }, ProtocolErrorKind::Authentication},
      {[](auto& f) { f.header.pixel_format = "jpeg"; }, ProtocolErrorKind::Authentication},
      {[](auto& f) { f.header.compressed = false; }, ProtocolErrorKind::Authentication},
      {[](auto& f) { f.header.sequence = 1; }, ProtocolErrorKind::NonceMismatch},
      {[&](auto& f) {
         f.header.sequence = 1;
         f.nonce = nonce_with_sequence(1);
       },
       ProtocolErrorKind::Authentication},
      {[](auto& f) { f.header.session_id = kOtherSessionId; }, ProtocolErrorKind::Authentication},
      // The session check comes before the nonce is even decoded.
      {[](auto& f) {
         f.header.session_id = kOtherSessionId;
         f.nonce = "not base64";
       },
       ProtocolErrorKind::Authentication},
      {[](auto& f) { f.nonce = base64url_encode(std::vector<std::uint8_t>(11)); }, ProtocolErrorKind::NonceMismatch},
      {[](auto& f) { f.nonce = base64url_encode(std::vector<std::uint8_t>(13)); }, ProtocolErrorKind::NonceMismatch},
      {[](auto& f) { f.nonce += "=="; }, ProtocolErrorKind::InvalidBase64},
      {[](auto& f) { f.ciphertext[3] = '+'; }, ProtocolErrorKind::InvalidBase64},
      {[](auto& f) { f.ciphertext = base64url_encode(std::vector<std::uint8_t>(15)); },
       ProtocolErrorKind::Authentication},
      {[](auto& f) { f.ciphertext.clear(); }, ProtocolErrorKind::Authentication},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EncryptedFrame changed = sealed;
    cases[i].first(changed);
    EXPECT_EQ(open_error(controller.frame, changed), cases[i].second) << "case " << i;
  }
  EncryptedFrame bad_text = sealed;
  bad_text.nonce = "AB";
  const auto error = open_frame(controller.frame, bad_text).error();
  EXPECT_EQ(error.debug(), "InvalidBase64(Invalid last symbol 66, offset 1.)");
}

TEST(FrameSealing, EveryFlippedBitOfNonceOrSealedBytesIsRefused) {
  auto [agent, controller] = derive_pair();
  const auto sealed = seal_frame(agent.frame, metadata(), pattern(24)).value();
  const auto nonce = base64url_decode(sealed.nonce).value();
  const auto bytes = base64url_decode(sealed.ciphertext).value();
  for (std::size_t bit = 0; bit < nonce.size() * 8; ++bit) {
    auto flipped = nonce;
    flipped[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    EncryptedFrame changed = sealed;
    changed.nonce = base64url_encode(flipped);
    // The prefix is covered by the tag alone; the sequence bytes are checked first.
    const auto expected = bit < 32 ? ProtocolErrorKind::Authentication : ProtocolErrorKind::NonceMismatch;
    EXPECT_EQ(open_error(controller.frame, changed), expected) << bit;
  }
  for (std::size_t bit = 0; bit < bytes.size() * 8; ++bit) {
    auto flipped = bytes;
    flipped[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    EncryptedFrame changed = sealed;
    changed.ciphertext = base64url_encode(flipped);
    EXPECT_EQ(open_error(controller.frame, changed), ProtocolErrorKind::Authentication) << bit;
  }
}

TEST(FrameSealing, OnlyTheFrameKeyOpensFrames) {
  auto [agent, controller] = derive_pair();
  const auto sealed = seal_frame(agent.frame, metadata(), pattern(8)).value();
  EXPECT_EQ(open_error(controller.input, sealed), ProtocolErrorKind::Authentication);
  auto stranger = derive_pair();
  EXPECT_EQ(open_error(stranger.controller.frame, sealed), ProtocolErrorKind::Authentication);
}

// Sealed by an independent ChaCha20-Poly1305 implementation from the wire layout alone:
// key bytes 1..32, nonce prefix 0, sequence 0.
TEST(FrameSealing, OpensAFrameSealedElsewhereFromTheLayout) {
  AeadKey key;
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i + 1);
  const ChannelKey channel(key, kSessionId, {9, 9, 9, 9});
  const auto frame =
      read_json_text(encrypted_frame_reader(),
                     R"({"ciphertext":"nFIo9gGwyFT-fGXqMUbpDV9dpubu3U0TBA","header":{"compressed":false,"height":2,)"
                     R"("monitor_count":1,"monitor_index":0,"pixel_format":"jpeg","sequence":0,)"
                     R"("session_id":"7d444840-9dc0-11d1-b245-5ffdce74fad2","width":4},"nonce":"AAAAAAAAAAAAAAAA"})");
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(open_frame(channel, *frame).value(), testing::bytes_of("\xff\xd8\xff\xe0"
                                                                   "frame"));
}

}  // namespace
}  // namespace lumanor::protocol

// The bulk (vectorised) coding paths against a bit-by-bit reference, at every length and
// error position around their block sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "lumanor/protocol/base64url.h"

namespace lumanor::protocol {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string reference_encode(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  std::size_t bit = 0;
  const std::size_t bits = bytes.size() * 8;
  for (; bit < bits; bit += 6) {
    unsigned value = 0;
    for (std::size_t b = bit; b < bit + 6; ++b) {
      const unsigned set = b < bits ? (bytes[b / 8] >> (7 - b % 8)) & 1 : 0;
      value = value << 1 | set;
    }
    text += kAlphabet[value];
  }
  return text;
}

std::vector<std::uint8_t> random_bytes(std::mt19937& rng, std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
  return bytes;
}

TEST(Base64UrlBulk, AgreesWithTheReferenceAtEveryLength) {
  std::mt19937 rng(7);
  for (std::size_t size = 0; size < 200; ++size) {
    const auto bytes = random_bytes(rng, size);
    const auto text = base64url_encode(bytes);
    ASSERT_EQ(text, reference_encode(bytes)) << size;
    ASSERT_EQ(base64url_decode(text).value(), bytes) << size;
  }
  const auto large = random_bytes(rng, 100003);
  EXPECT_EQ(base64url_encode(large), reference_encode(large));
  EXPECT_EQ(base64url_decode(base64url_encode(large)).value(), large);
}

TEST(Base64UrlBulk, ReportsTheFirstBadCharacterWhereverItStands) {
  std::mt19937 rng(11);
  const auto text = base64url_encode(random_bytes(rng, 150));  // 200 characters
  for (const char bad : {'+', '/', '=', ' ', '\x80', '\xff', '\0'}) {
    for (std::size_t offset = 0; offset + 1 < text.size(); ++offset) {
      std::string changed = text;
      changed[offset] = bad;
      changed[offset + 1] = '+';  // a later error must not win
      const auto decoded = base64url_decode(changed);
      ASSERT_FALSE(decoded.has_value());
      const Base64DecodeError expected{Base64DecodeError::Kind::InvalidSymbol, static_cast<std::uint8_t>(bad), offset};
      ASSERT_EQ(decoded.error(), expected) << offset;
    }
  }
}

TEST(Base64UrlBulk, LongTextsKeepTheTailRules) {
  std::mt19937 rng(13);
  std::string text = base64url_encode(random_bytes(rng, 100));  // 134 characters: 2 in the last group
  std::string padded = text + "==";
  EXPECT_EQ(base64url_decode(padded).error().kind, Base64DecodeError::Kind::InvalidPadding);
  text.back() = text.back() == 'B' ? 'C' : 'B';  // low bits of the last character now set
  EXPECT_EQ(base64url_decode(text).error().kind, Base64DecodeError::Kind::InvalidLastSymbol);
  EXPECT_EQ(base64url_decode(text + "AAA").error().kind, Base64DecodeError::Kind::InvalidLength);
}

// Decoding `text` in pieces of `piece` characters, in order, into one buffer.
std::expected<std::vector<std::uint8_t>, Base64DecodeError> decode_in_pieces(std::string_view text, std::size_t piece) {
  std::vector<std::uint8_t> bytes(base64url_decoded_size(text.size()));
  for (std::size_t begin = 0; begin < text.size(); begin += piece) {
    const std::size_t end = std::min(begin + piece, text.size());
    auto decoded = base64url_decode_piece(text, begin, end, bytes.data() + begin / 4 * 3);
    if (!decoded) return std::unexpected(decoded.error());
  }
  return bytes;
}

TEST(Base64UrlBulk, PieceByPieceGivesTheWholeTextsBytesAndErrors) {
  std::mt19937 rng(17);
  const std::string text = base64url_encode(random_bytes(rng, 1000));  // 1,334 characters: 2 in the last group
  std::vector<std::string> texts{text, text.substr(0, 1332), text + "=="};
  for (const std::size_t offset : {0uz, 3uz, 4uz, 700uz, 1331uz, 1333uz})
    texts.push_back(text.substr(0, offset) + "+" + text.substr(offset + 1));
  texts.push_back(text.substr(0, 1333) + "B");   // spare bits set
  texts.push_back(text.substr(0, 1333));         // a length no text has
  texts.push_back(text.substr(0, 1331) + "+=");  // a bad character before the padding
  for (const std::size_t piece : {4uz, 8uz, 12uz, 256uz, 1332uz, 4096uz}) {
    for (const std::string& t : texts) {
      ASSERT_EQ(decode_in_pieces(t, piece), base64url_decode(t))
          << "pieces of " << piece << ", text ending " << t.substr(t.size() - 3);
    }
  }
}

}  // namespace
}  // namespace lumanor::protocol

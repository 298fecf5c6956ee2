#include "lumanor/protocol/base64url.h"

#include <gtest/gtest.h>

#include "lumanor/protocol/protocol_error.h"

namespace lumanor::protocol {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Base64Url, EncodesRfc4648VectorsWithoutPadding) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},           {"f", "Zg"},          {"fo", "Zm8"},          {"foo", "Zm9v"},
      {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff", "-_8"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(base64url_encode(bytes_of(plain)), encoded);
    EXPECT_EQ(base64url_decode(encoded), bytes_of(plain)) << encoded;
  }
}

TEST(Base64Url, EncodedSizesOfTheWireValues) {
  for (const auto& [size, length] : {std::pair{12, 16}, {16, 22}, {32, 43}, {64, 86}}) {
    EXPECT_EQ(base64url_encode(std::vector<std::uint8_t>(size, 0xa5)).size(), length);
  }
}

TEST(Base64Url, RefusesEveryNonCanonicalText) {
  using Kind = Base64DecodeError::Kind;
  struct Case {
    std::string_view text;
    Base64DecodeError error;
    std::string_view message;
  };
  const Case cases[] = {
      {"AB", {Kind::InvalidLastSymbol, 'B', 1}, "Invalid last symbol 66, offset 1."},
      {"AA==", {Kind::InvalidPadding}, "Invalid padding"},
      {"A", {Kind::InvalidLength, 0, 1}, "Invalid input length: 1"},
      {"AAAAA", {Kind::InvalidLength, 0, 5}, "Invalid input length: 5"},
      {"ab+c", {Kind::InvalidSymbol, '+', 2}, "Invalid symbol 43, offset 2."},
      {"ab/c", {Kind::InvalidSymbol, '/', 2}, "Invalid symbol 47, offset 2."},
      {"ab c", {Kind::InvalidSymbol, ' ', 2}, "Invalid symbol 32, offset 2."},
      {"a=bc", {Kind::InvalidSymbol, '=', 1}, "Invalid symbol 61, offset 1."},
      {"AAB", {Kind::InvalidLastSymbol, 'B', 2}, "Invalid last symbol 66, offset 2."},
  };
  for (const auto& c : cases) {
    const auto decoded = base64url_decode(c.text);
    ASSERT_FALSE(decoded) << c.text;
    EXPECT_EQ(decoded.error(), c.error) << c.text;
    EXPECT_EQ(decoded.error().text(), c.message);
  }
}

TEST(Base64Url, SixteenByteTextsEndOnlyInMultiplesOfSixteen) {
  const std::string stem(21, 'A');
  for (const char last : std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_")) {
    const bool accepted = base64url_decode(stem + last).has_value();
    EXPECT_EQ(accepted, last == 'A' || last == 'Q' || last == 'g' || last == 'w') << last;
  }
}

TEST(ProtocolError, InvalidBase64KeepsTheDecoderTextOutOfItsDisplay) {
  const auto error = ProtocolError::invalid_base64(base64url_decode("A").error());
  EXPECT_EQ(error.text(), "invalid base64url value");
  EXPECT_EQ(error.debug(), "InvalidBase64(Invalid input length: 1)");
  ASSERT_TRUE(error.base64_cause());
  EXPECT_EQ(error.base64_cause()->text(), "Invalid input length: 1");
  EXPECT_EQ(ProtocolError(ProtocolErrorKind::NonceMismatch).text(), "nonce does not match frame sequence");
  EXPECT_EQ(ProtocolError(ProtocolErrorKind::InputReplay).debug(), "InputReplay");
}

}  // namespace
}  // namespace lumanor::protocol

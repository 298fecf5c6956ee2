#include "input/utf16_text.h"

#include <gtest/gtest.h>

namespace lumanor::agent {
namespace {

TEST(Utf16Text, SplitsIntoUnitsAndJoinsBack) {
  const auto units = utf16_units("a\xE2\x82\xAC\xF0\x9F\x98\x80");  // a, euro sign, grinning face
  EXPECT_EQ(units, (std::vector<char16_t>{0x61, 0x20AC, 0xD83D, 0xDE00}));
  EXPECT_EQ(join_utf16(units), (std::vector<char32_t>{0x61, 0x20AC, 0x1F600}));
}

TEST(Utf16Text, LoneSurrogatesAndBrokenBytesBecomeReplacements) {
  const struct {
    std::vector<char16_t> units;
    std::vector<char32_t> characters;
  } joins[] = {
      {{0xD83D}, {0xFFFD}},
      {{0xDE00, 0xD83D}, {0xFFFD, 0xFFFD}},
      {{0xD83D, 0x61, 0xDE00}, {0xFFFD, 0x61, 0xFFFD}},
      {{0xD83D, 0xD83D, 0xDE00}, {0xFFFD, 0x1F600}},
  };
  for (const auto& c : joins) EXPECT_EQ(join_utf16(c.units), c.characters);

  EXPECT_EQ(utf16_units("\x80x"), (std::vector<char16_t>{0xFFFD, 'x'}));
  EXPECT_EQ(utf16_units("\xE2\x82"), (std::vector<char16_t>{0xFFFD}));
  // An overlong form names no character: "/" spelt in two bytes is not a slash.
  EXPECT_EQ(utf16_units("\xC0\xAF"), (std::vector<char16_t>{0xFFFD, 0xFFFD}));
}

}  // namespace
}  // namespace lumanor::agent

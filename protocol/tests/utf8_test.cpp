#include "lumanor/protocol/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace lumanor::protocol {
namespace {

// The sequences a reader finds in `bytes`, in order: "+n" for a well-formed sequence of n
// bytes, "-n" for an ill-formed one it skips as a whole.
std::string sequences_of(std::string_view bytes) {
  std::string shape;
  while (!bytes.empty()) {
    const auto sequence = first_utf8_sequence(bytes);
    if (!shape.empty()) shape += ' ';
    shape += (sequence.well_formed ? "+" : "-") + std::to_string(sequence.length);
    bytes.remove_prefix(sequence.length);
  }
  return shape;
}

TEST(Utf8, SplitsIllFormedTextIntoMaximalSubparts) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80", "+1 +2 +3 +4"},  // the smallest of each length
      {"\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF", "+3 +3 +4"},  // U+D7FF, U+E000, U+10FFFF
      {"\xC0\xAF\xC1\xBF", "-1 -1 -1 -1"},                       // overlong two-byte forms
      {"\xE0\x9F\xBF", "-1 -1 -1"},                              // overlong three-byte form
      {"\xF0\x8F\xBF\xBF", "-1 -1 -1 -1"},                       // overlong four-byte form
      {"\xED\xA0\x80", "-1 -1 -1"},                              // a surrogate
      {"\xF4\x90\x80\x80\xF5\x80", "-1 -1 -1 -1 -1 -1"},         // above U+10FFFF
      {"\x80\xBF\xFE\xFF", "-1 -1 -1 -1"},                       // no lead byte
      {"\xE2\x82", "-2"},                                        // cut short at the end
      {"\xF0\x9F\x98"
       "a",
       "-3 +1"},  // cut short before another
      // The example of the Unicode standard's advice on replacement.
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", "+1 -3 -2 -1 +1 -1 +1 -1 -1 +1"},
  };
  for (const auto& [bytes, shape] : cases) {
    EXPECT_EQ(sequences_of(bytes), shape) << testing::PrintToString(std::string(bytes));
    EXPECT_EQ(is_valid_utf8(bytes), shape.find('-') == std::string_view::npos) << shape;
  }
  EXPECT_TRUE(is_valid_utf8(""));
}

// What a reader takes from each sequence: the character, or U+FFFD for each ill-formed part
// (an overlong "/" is not a slash).
TEST(Utf8, GivesTheCharacterOfEachSequence) {
  const std::pair<std::string_view, std::u32string> cases[] = {
      {"a\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80", U"a\u0080\u0800\U00010000"},
      {"\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF", U"\u07FF\uFFFF\U0010FFFF"},
      {"\xE2\x82\xAC\xF0\x9F\x98\x80", U"\u20AC\U0001F600"},
      {"\xC0\xAF", U"\uFFFD\uFFFD"},
      {"\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD"},
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
      {"\xE2\x82"
       "x",
       U"\uFFFDx"},
  };
  for (const auto& [bytes, characters] : cases) {
    std::u32string read;
    for (std::string_view rest = bytes; !rest.empty();) {
      const auto sequence = first_utf8_sequence(rest);
      read += sequence.code_point;
      rest.remove_prefix(sequence.length);
    }
    EXPECT_EQ(read, characters) << testing::PrintToString(std::string(bytes));
  }
}

}  // namespace
}  // namespace lumanor::protocol

#include "input/text_controls.h"

#include <gtest/gtest.h>

#include <string>

namespace lumanor::agent {
namespace {

TEST(TextControls, RefusesEveryControlButTabAndLineEnds) {
  for (int byte = 0; byte < 0x20; ++byte) {
    const bool allowed = byte == '\t' || byte == '\n' || byte == '\r';
    EXPECT_EQ(holds_refused_control("a" + std::string(1, static_cast<char>(byte)) + "b"), !allowed) << byte;
  }
  const std::pair<std::string, bool> cases[] = {
      {"\x7F", true},
      {"\xC2\x80", true},
      {"x\xC2\x9B"
       "31m",
       true},
      {"\xC2\x9F", true},
      {"\xC2\xA0", false},
      {"\xC3\x80", false},
      {"\xE2\x82\xAC", false},
      {"\xF0\x9F\x98\x80", false},
      {"plain text", false},
      {"\xE2\x80\xAE", false},
  };
  for (const auto& [text, refused] : cases) EXPECT_EQ(holds_refused_control(text), refused) << text;
}

}  // namespace
}  // namespace lumanor::agent

#include "lumanor/protocol/json/read_errors.h"

#include <gtest/gtest.h>

#include "lumanor/protocol/json/json_parser.h"

namespace lumanor::protocol {
namespace {

TEST(JsonReadErrors, NamesWhatWasFound) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"5", "integer `5`"},
      {"-5", "integer `-5`"},
      {"1.5", "floating point `1.5`"},
      {"-0", "floating point `-0.0`"},
      {"100.0", "floating point `100.0`"},
      {"1e3", "floating point `1000.0`"},
      {"0.001", "floating point `0.001`"},
      {"1e-7", "floating point `1e-7`"},
      {"-1.5e-7", "floating point `-1.5e-7`"},
      {"1e15", "floating point `1000000000000000.0`"},
      {"1e16", "floating point `1e16`"},
      {"1.25e20", "floating point `1.25e20`"},
      {"18446744073709551616", "floating point `1.8446744073709552e19`"},
      {R"("abc")", R"(string "abc")"},
      {R"("q\"b\\n\n\u0001")", R"(string "q\"b\\n\n\u{1}")"},
      {"[1]", "sequence"},
      {"{}", "map"},
  };
  for (const auto& [text, found] : cases) {
    EXPECT_EQ(describe_found(*parse_json_text(text)), found) << text;
  }
}

TEST(JsonReadErrors, ListsTheKnownVariants) {
  const JsonValue found = *parse_json_text(R"("up")");
  const std::pair<std::vector<std::string>, std::string_view> cases[] = {
      {{}, "unknown variant `up`, there are no variants"},
      {{"left"}, "unknown variant `up`, expected `left`"},
      {{"left", "right"}, "unknown variant `up`, expected `left` or `right`"},
      {{"left", "right", "middle"}, "unknown variant `up`, expected one of `left`, `right`, `middle`"},
  };
  for (const auto& [names, message] : cases) {
    EXPECT_EQ(unknown_variant(found, names).text(), std::string(message) + " at line 1 column 4");
  }
}

}  // namespace
}  // namespace lumanor::protocol

#include "lumanor/protocol/json/json_parser.h"

#include <gtest/gtest.h>

#include <string>

#include "lumanor/protocol/json/json_dom.h"

namespace lumanor::protocol {
namespace {

std::string error_of(std::string_view text) {
  const auto parsed = parse_json_text(text);
  return parsed ? "accepted" : parsed.error().text();
}

TEST(JsonParser, AcceptsTheGrammarAndKeepsNumbersExact) {
  struct Case {
    std::string_view text;
    JsonKind kind;
    std::string_view dom;  // the value written back by the DOM
  };
  const Case cases[] = {
      {"null", JsonKind::Null, "null"},
      {" \t\r\n true \n", JsonKind::Boolean, "true"},
      {"false", JsonKind::Boolean, "false"},
      {"0", JsonKind::Unsigned, "0"},
      {"18446744073709551615", JsonKind::Unsigned, "18446744073709551615"},
      {"-1", JsonKind::Signed, "-1"},
      {"-9223372036854775808", JsonKind::Signed, "-9223372036854775808"},
      {"18446744073709551616", JsonKind::Float, "1.8446744073709552e+19"},
      {"-9223372036854775809", JsonKind::Float, "-9.223372036854776e+18"},
      {"-0", JsonKind::Float, "-0.0"},
      {"1.5", JsonKind::Float, "1.5"},
      {"-2.5E+2", JsonKind::Float, "-250.0"},
      {"1e-400", JsonKind::Float, "0.0"},
      {R"("a\"\\\/\b\f\n\r\t")", JsonKind::String, R"("a\"\\/\b\f\n\r\t")"},
      {R"("\u00e9\ud83d\ude00\u0000")", JsonKind::String, "\"\xc3\xa9\xf0\x9f\x98\x80\\u0000\""},
      {"\"\xc3\xa9\xe2\x82\xac\xf4\x8f\xbf\xbf\"", JsonKind::String, "\"\xc3\xa9\xe2\x82\xac\xf4\x8f\xbf\xbf\""},
      {"[]", JsonKind::Array, "[]"},
      {"{}", JsonKind::Object, "{}"},
      {R"( [1, {"a" : [null, "x"]} , -3] )", JsonKind::Array, R"([1,{"a":[null,"x"]},-3])"},
  };
  for (const auto& [text, kind, dom] : cases) {
    auto parsed = parse_json_text(text);
    ASSERT_TRUE(parsed) << text << ": " << parsed.error().text();
    EXPECT_EQ(parsed->kind, kind) << text;
    EXPECT_EQ(to_dom(std::move(*parsed)).dump(), dom) << text;
  }
}

TEST(JsonParser, RefusesMalformedTextWithThePlace) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
      {R"({"a")", "EOF while parsing an object at line 1 column 4"},
      {R"("abc)", "EOF while parsing a string at line 1 column 4"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"x", "expected value at line 1 column 1"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[\n1,\n]", "trailing comma at line 3 column 1"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "invalid number at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {R"("\x")", "invalid escape at line 1 column 3"},
      {R"("\u12G4")", "invalid escape at line 1 column 6"},
      {R"("\udc00")", "lone leading surrogate in hex escape at line 1 column 7"},
      {R"("\ud800x")", "unexpected end of hex escape at line 1 column 8"},
      {R"("\ud800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"a\tb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 "
       "column 3"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xc0\xaf\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xe0\x80\xaf\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xf4\x90\x80\x80\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xe2\x82\"", "invalid unicode code point at line 1 column 2"},
      {"\"\x80\"", "invalid unicode code point at line 1 column 2"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"{}\n\n  x", "trailing characters at line 3 column 3"},
      {"true false", "trailing characters at line 1 column 6"},
  };
  for (const auto& [text, error] : cases) EXPECT_EQ(error_of(text), error) << text;
}

TEST(JsonParser, NestsUpTo128Levels) {
  for (const auto& [open, close] : {std::pair{'[', ']'}, std::pair{'{', '}'}}) {
    const auto nested = [&](std::size_t depth) {
      std::string text;
      for (std::size_t i = 0; i < depth; ++i) text += open == '[' ? "[" : R"({"k":)";
      text += "1";
      return text + std::string(depth, close);
    };
    EXPECT_EQ(error_of(nested(128)), "accepted");
    const std::size_t column = open == '[' ? 129 : 128 * 5 + 1;
    EXPECT_EQ(error_of(nested(129)), "recursion limit exceeded at line 1 column " + std::to_string(column));
  }
}

// Each value costs far more memory than its text, so the count of values is bounded, not only
// the length of the text: containers and members count like any value.
TEST(JsonParser, RefusesMoreValuesThanTheLimit) {
  const auto array_of = [](std::size_t values) {  // the array itself is one value
    std::string text = "[0";
    for (std::size_t i = 2; i < values; ++i) text += ",0";
    return text + "]";
  };
  EXPECT_EQ(error_of(array_of(json_value_limit)), "accepted");
  EXPECT_EQ(error_of(array_of(json_value_limit + 1)),
            "too many values at line 1 column " + std::to_string(2 * json_value_limit));
  std::string object = "{";
  for (std::size_t i = 1; i < json_value_limit; ++i) object += (i > 1 ? ",\"" : "\"") + std::to_string(i) + "\":[]";
  EXPECT_EQ(error_of(object + "}"), "accepted");
  EXPECT_TRUE(error_of(object + ",\"x\":0}").starts_with("too many values at line 1 column ")) << "members count";
}

TEST(JsonParser, RecordsPlacesAndKeepsRepeatedKeysInOrder) {
  auto parsed = parse_json_text("{\"a\": [1, \"xy\"],\n  \"a\": true}");
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->members.size(), 2u);
  const JsonMember& first = parsed->members[0];
  EXPECT_EQ(first.key, "a");
  EXPECT_EQ(first.key_end, (JsonPosition{1, 4}));
  EXPECT_EQ(first.value.begin, (JsonPosition{1, 7}));
  EXPECT_EQ(first.value.end, (JsonPosition{1, 15}));
  EXPECT_EQ(first.value.elements[1].begin, (JsonPosition{1, 11}));
  EXPECT_EQ(first.value.elements[1].end, (JsonPosition{1, 14}));
  const JsonMember& second = parsed->members[1];
  EXPECT_EQ(second.key_end, (JsonPosition{2, 5}));
  EXPECT_EQ(second.value.end, (JsonPosition{2, 11}));
  EXPECT_EQ(parsed->end, (JsonPosition{2, 12}));
  EXPECT_TRUE(parsed->from_text());
}

TEST(JsonParser, ReadsLargeStringsWhole) {
  const std::string payload(1'500'000, 'Q');
  auto parsed = parse_json_text(R"({"ciphertext":")" + payload + R"(\n"})");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->members[0].value.string, payload + "\n");
}

}  // namespace
}  // namespace lumanor::protocol

#include "lumanor/protocol/json/json_dom.h"

#include <gtest/gtest.h>

namespace lumanor::protocol {
namespace {

TEST(JsonDom, TextToDomKeepsTheLastRepeatedKeyAndRefusesWhatTheParserRefuses) {
  const auto dom = parse_json_dom(R"({"a":1,"b":{"c":[true]},"a":"last"})");
  ASSERT_TRUE(dom);
  EXPECT_EQ(dom->dump(), R"({"a":"last","b":{"c":[true]}})");

  const auto refused = parse_json_dom(R"({"a":1} x)");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "trailing characters at line 1 column 9");
}

TEST(JsonDom, DomRoundTripsWithoutPlaces) {
  const nlohmann::json dom = {{"u", 5u},
                              {"i", 7},
                              {"n", -7},
                              {"f", 0.25},
                              {"s", "t\xc3\xa9xt"},
                              {"z", nullptr},
                              {"b", false},
                              {"list", {1, "two", {{"k", true}}}}};
  JsonValue tree = from_dom(dom);
  EXPECT_FALSE(tree.from_text());
  ASSERT_EQ(tree.kind, JsonKind::Object);
  for (const JsonMember& member : tree.members) {
    EXPECT_FALSE(member.key_end.known());
    // Every non-negative integer reads alike whether the DOM held it signed or unsigned.
    if (member.key == "i") {
      EXPECT_EQ(member.value.kind, JsonKind::Unsigned);
    }
    if (member.key == "n") {
      EXPECT_EQ(member.value.kind, JsonKind::Signed);
    }
  }
  EXPECT_EQ(to_dom(std::move(tree)), dom);

  nlohmann::json movable = dom;
  EXPECT_EQ(to_dom(from_dom(std::move(movable))), dom);
}

}  // namespace
}  // namespace lumanor::protocol

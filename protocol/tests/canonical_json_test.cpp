#include "lumanor/protocol/canonical_json.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace lumanor::protocol {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

std::string canonical(const ordered_json& value) { return *canonical_json(canonicalize_value(value)); }

TEST(CanonicalJson, WritesSortedKeysWithoutWhitespace) {
  const std::pair<ordered_json, std::string_view> cases[] = {
      {nullptr, "null"},
      {ordered_json::object(), "{}"},
      {ordered_json::array(), "[]"},
      {{{"b", 1}, {"a", 2}}, R"({"a":2,"b":1})"},
      {{{"a", 1}, {"B", 2}}, R"({"B":2,"a":1})"},
      {{{"ab", 1}, {"a", 2}}, R"({"a":2,"ab":1})"},
      {{{"\xc3\xa9", 1}, {"z", 2}}, "{\"z\":2,\"\xc3\xa9\":1}"},
      {{{"z", ordered_json::array({ordered_json{{"y", true}, {"x", false}}})}, {"a", nullptr}},
       R"({"a":null,"z":[{"x":false,"y":true}]})"},
      {0, "0"},
      {-42, "-42"},
      {18446744073709551615ull, "18446744073709551615"},
      {std::string("\x01"), R"("\u0001")"},
      {std::string("\x1b"), R"("\u001b")"},
      {std::string("\b\t\n\f\r\"\\"), R"("\b\t\n\f\r\"\\")"},
      {std::string("a/b\x7f\xc3\xa9"), "\"a/b\x7f\xc3\xa9\""},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(canonical(value), text) << text;
}

TEST(CanonicalJson, InvalidUtf8IsNotCanonicalizable) {
  const auto result = canonical_json(json(std::string("\xff")));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "JSON value is not canonicalizable");
}

TEST(SigningPayload, RequestTextHasSixLinesAndHashesTheCanonicalBody) {
  const auto text = *request_signing_payload("post", "/v1/devices/heartbeat", 1700000000, "AAAAAAAAAAAAAAAAAAAAAA",
                                             json{{"b", 1}, {"a", 2}});
  EXPECT_EQ(std::ranges::count(text, '\n'), 5);
  EXPECT_EQ(text, "LUMANOR/1\nPOST\n/v1/devices/heartbeat\n1700000000\nAAAAAAAAAAAAAAAAAAAAAA\n" +
                      sha256_hex(R"({"a":2,"b":1})"));
}

TEST(SigningPayload, NullBodyHashesTheTextNull) {
  const auto text = *request_signing_payload("GET", "/v1/ws/presence", -5, "n", nullptr);
  EXPECT_EQ(text, "LUMANOR/1\nGET\n/v1/ws/presence\n-5\nn\n" + sha256_hex("null"));
  EXPECT_EQ(sha256_hex("null"), "74234e98afe7498fb5daf1f36ac2d78acc339464f950703b8c019892f982b90b");
}

TEST(SigningPayload, RegistrationTextHasFourLines) {
  const auto text = *registration_signing_payload(7, "nonce", json::object());
  EXPECT_EQ(std::ranges::count(text, '\n'), 3);
  EXPECT_EQ(text, "LUMANOR-REG/1\n7\nnonce\n" + sha256_hex("{}"));
}

}  // namespace
}  // namespace lumanor::protocol

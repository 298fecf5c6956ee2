#include "lumanor/protocol/uuid.h"

#include <gtest/gtest.h>

namespace lumanor::protocol {
namespace {

TEST(Uuid, ReadsEveryTextFormInEitherCase) {
  const std::string_view canonical = "7d444840-9dc0-11d1-b245-5ffdce74fad2";
  for (const std::string_view text :
       {"7d444840-9dc0-11d1-b245-5ffdce74fad2", "7D444840-9DC0-11D1-B245-5FFDCE74FAD2",
        "7d4448409dc011d1b2455ffdce74fad2", "{7d444840-9dc0-11d1-b245-5ffdce74fad2}",
        "urn:uuid:7d444840-9dc0-11d1-b245-5ffdce74fad2", "URN:UUID:7D444840-9dc0-11d1-b245-5ffdce74fad2"}) {
    const auto uuid = parse_uuid(text);
    ASSERT_TRUE(uuid.has_value()) << text;
    EXPECT_EQ(uuid_to_string(*uuid), canonical);
  }
  EXPECT_EQ(parse_uuid(canonical)->bytes[0], 0x7d);
  EXPECT_EQ(parse_uuid(canonical)->bytes[15], 0xd2);
}

TEST(Uuid, RefusesEverythingElse) {
  for (const std::string_view text :
       {"", "7d444840-9dc0-11d1-b245-5ffdce74fad", "7d444840-9dc0-11d1-b245-5ffdce74fad2a",
        "7d4448409-dc0-11d1-b245-5ffdce74fad2", "7d444840-9dc0-11d1-b245-5ffdce74fag2",
        "{7d444840-9dc0-11d1-b245-5ffdce74fad2", "{7d4448409dc011d1b2455ffdce74fad2}",
        "urn:uuid:7d4448409dc011d1b2455ffdce74fad2", " 7d444840-9dc0-11d1-b245-5ffdce74fad2",
        "+d444840-9dc0-11d1-b245-5ffdce74fad2"}) {
    EXPECT_FALSE(parse_uuid(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace lumanor::protocol

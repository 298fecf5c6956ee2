#include "lumanor/client_core/plane/records/address_book.h"

#include <gtest/gtest.h>

#include "record_test_support.h"

namespace lumanor::client_core {
namespace {

using testing::failure_of;

const std::string DEVICE =
    R"({"public_id":"p","display_name":"Desk","platform":"linux","last_seen_at":"t","controllable":true,"position":-2147483648,"online":false)";

std::string book_with_device(std::string_view members) {
  return R"({"groups":[],"generated_at":"g","devices":[)" + DEVICE + std::string(members) + "}]}";
}

TEST(AddressBook, ReadsBothListsInOrderWithOptionalTextsAbsentOrNull) {
  const auto empty = address_book_from_json(R"( {"groups":[],"devices":[],"generated_at":"any"} )");
  EXPECT_TRUE(empty.groups.empty());
  EXPECT_TRUE(empty.devices.empty());

  const auto book = address_book_from_json(R"({"generated_at":"g","future":{"a":[1,{"b":null}]},"groups":[
      {"id":"g1","name":"Top","position":0},
      {"id":"g2","parent_group_id":null,"name":"Top too","position":1},
      {"id":"g3","parent_group_id":"g1","name":"Inner","position":2,"colour":[1,2]}],
    "devices":[)" + DEVICE + R"(},)" + DEVICE +
                                           R"(,"group_id":"g3","alias":"Front"}]})");
  ASSERT_EQ(book.groups.size(), 3u);
  EXPECT_EQ(book.groups[0].parent_group_id, std::nullopt);
  EXPECT_EQ(book.groups[1].parent_group_id, std::nullopt);
  EXPECT_EQ(book.groups[2].parent_group_id, "g1");
  EXPECT_EQ(book.groups[2].name, "Inner");
  ASSERT_EQ(book.devices.size(), 2u);
  EXPECT_EQ(book.devices[0].group_id, std::nullopt);
  EXPECT_EQ(book.devices[0].alias, std::nullopt);
  EXPECT_EQ(book.devices[0].position, -2147483648);
  EXPECT_TRUE(book.devices[0].controllable);
  EXPECT_EQ(book.devices[1].group_id, "g3");
  EXPECT_EQ(book.devices[1].alias, "Front");
}

TEST(AddressBook, ReadsAGroupFromItsArrayForm) {
  const auto group = address_book_group_from_json(R"(["g1",null,"Top",7])");
  EXPECT_EQ(group.id, "g1");
  EXPECT_EQ(group.parent_group_id, std::nullopt);
  EXPECT_EQ(group.position, 7);
}

TEST(AddressBook, RefusesTheWholeReplyForOneBadValue) {
  const std::pair<std::string, std::string_view> cases[] = {
      {R"({"groups":[],"devices":[{"public_id":"p","display_name":"Desk","platform":"linux","controllable":true,"position":1,"online":false}],"generated_at":"g"})",
       "missing field `last_seen_at` at line 1 column "},
      {book_with_device(R"(,"last_seen_at":null)"), "duplicate field `last_seen_at` at line 1 column "},
      {R"({"groups":[],"devices":[],"generated_at":null})", "invalid type: null, expected a string at line 1 column "},
      {book_with_device(R"(,"online":true)"), "duplicate field `online` at line 1 column "},
      {R"({"groups":[{"id":"g","name":"n","position":2147483648}],"devices":[],"generated_at":"g"})",
       "invalid value: integer `2147483648`, expected i32 at line 1 column "},
      {R"({"groups":[{"id":"g","name":"n","position":1.0}],"devices":[],"generated_at":"g"})",
       "invalid type: floating point `1.0`"},
      {R"({"groups":[{"id":"g","name":"n","position":1e2}],"devices":[],"generated_at":"g"})",
       "invalid type: floating point"},
      {R"({"groups":[],"devices":[],"generated_at":"g"} {})", "trailing characters at line 1 column "},
      {R"({"groups":[],"devices":[],"generated_at":"g"} x)", "trailing characters at line 1 column "},
      {R"({"groups":[],"devices":[]})", "missing field `generated_at` at line 1 column "},
      {"[]", "invalid length 0, expected struct AddressBook with 3 elements at line 1 column "},
      {R"("book")", "invalid type: string \"book\", expected struct AddressBook at line 1 column "},
      {R"({"groups":[1],"devices":[],"generated_at":"g"})",
       "invalid type: integer `1`, expected struct AddressBookGroup"},
      {R"({"groups":[],"devices":[["p"]],"generated_at":"g"})",
       "invalid length 1, expected struct AddressBookDevice with 9 elements"},
  };
  for (const auto& [text, message] : cases) {
    const auto failure = failure_of([&] { address_book_from_json(text); });
    EXPECT_TRUE(failure.starts_with(message)) << text << "\n" << failure;
  }
}

TEST(AddressBook, RefusesGroupArraysOfTheWrongLength) {
  EXPECT_EQ(failure_of([] { address_book_group_from_json(R"(["g1",null,"Top"])"); }),
            "invalid length 3, expected struct AddressBookGroup with 4 elements at line 1 column 17");
  EXPECT_TRUE(failure_of([] {
                address_book_group_from_json(R"(["g1",null,"Top",7,8])");
              }).starts_with("trailing characters at line 1 column "));
}

}  // namespace
}  // namespace lumanor::client_core

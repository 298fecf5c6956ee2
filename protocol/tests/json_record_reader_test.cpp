#include "lumanor/protocol/json/record_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "lumanor/protocol/json/read_json.h"

namespace lumanor::protocol {
namespace {

struct Device {
  std::string id;
  std::optional<std::string> alias;
  bool online = false;
  std::int32_t position = 0;
  std::uint64_t expires = 0;
  std::vector<std::string> permissions;
  friend bool operator==(const Device&, const Device&) = default;
};

struct Turn {
  std::string username;
  std::vector<std::string> urls;
  friend bool operator==(const Turn&, const Turn&) = default;
};

enum class Colour { Red, Green };

struct Book {
  std::vector<Device> devices;
  Turn turn;
  std::array<std::uint8_t, 3> key{};
  std::string endpoint;  // filled by a setter from the "port" number
  Colour colour = Colour::Red;
  friend bool operator==(const Book&, const Book&) = default;
};

const RecordReader<Device>& device_reader() {
  static const RecordReader<Device> reader(
      "Device",
      {record_field("id", &Device::id), record_field("alias", &Device::alias), record_field("online", &Device::online),
       record_field("position", &Device::position), record_field("expires", &Device::expires),
       defaulted_field("permissions", &Device::permissions, [] { return std::vector<std::string>{"screen_view"}; })});
  return reader;
}

std::expected<Colour, std::string> parse_colour(std::string text) {
  if (text == "red") return Colour::Red;
  if (text == "green") return Colour::Green;
  return std::unexpected("unknown colour `" + text + "`");
}

const RecordReader<Book>& book_reader() {
  static const RecordReader<Turn> turn_reader(
      "Turn", {record_field("username", &Turn::username), record_field("urls", &Turn::urls)});
  static const RecordReader<Book> reader(
      "Book",
      {record_field("devices", &Book::devices, list_of(device_reader())),
       record_field("turn", &Book::turn, turn_reader), record_field("key", &Book::key),
       setter_field<Book>("port", read_integer<std::uint16_t>,
                          [](Book& book, std::uint16_t port) { book.endpoint = "host:" + std::to_string(port); }),
       record_field("colour", &Book::colour, converted(read_string, parse_colour))});
  return reader;
}

// The outcome of reading `text`, and of reading the DOM parsed from it, as comparable texts.
template <class Reader>
std::pair<std::string, std::string> outcomes(const Reader& reader, const std::string& text) {
  const auto describe = [](const auto& read) { return read ? "accepted" : read.error().text(); };
  return {describe(read_json_text(reader, text)), describe(read_json_value(reader, nlohmann::json::parse(text)))};
}

TEST(RecordReader, ReadsObjectAndArrayFormsFromTextAndFromDom) {
  const std::vector<std::string> screen_view = {"screen_view"};
  const std::pair<std::string, Device> cases[] = {
      // Any order, unknown keys of every kind skipped, optional and defaulted fields absent.
      {R"({"online":true,"extra":{"deep":[1,{"x":null}]},"expires":18446744073709551615,)"
       R"("position":-2147483648,"id":"d1","more":[]})",
       {"d1", std::nullopt, true, -2147483648, 18446744073709551615u, screen_view}},
      {R"({"id":"d2","alias":null,"online":false,"position":2147483647,"expires":0,)"
       R"("permissions":["remote_input"]})",
       {"d2", std::nullopt, false, 2147483647, 0, {"remote_input"}}},
      {R"({"id":"d3","alias":"Desk","online":false,"position":0,"expires":1,"permissions":[]})",
       {"d3", "Desk", false, 0, 1, {}}},
      // The array form may leave out only the trailing defaulted field.
      {R"(["d4",null,true,-1,2])", {"d4", std::nullopt, true, -1, 2, screen_view}},
      {R"(["d5","A",false,3,4,["x","y"]])", {"d5", "A", false, 3, 4, {"x", "y"}}},
  };
  for (const auto& [text, device] : cases) {
    EXPECT_EQ(read_json_text(device_reader(), text), device) << text;
    EXPECT_EQ(read_json_value(device_reader(), nlohmann::json::parse(text)), device) << text;
  }
}

TEST(RecordReader, ReadsNestedRecordsListsArraysSettersAndConverters) {
  const std::string text = R"({"colour":"green","port":8443,"key":[0,128,255],)"
                           R"("turn":["u",["turn:a","stun:b"]],"devices":[["d",null,true,1,2],)"
                           R"({"id":"e","online":false,"position":3,"expires":4}]})";
  const Book expected{
      {{"d", std::nullopt, true, 1, 2, {"screen_view"}}, {"e", std::nullopt, false, 3, 4, {"screen_view"}}},
      {"u", {"turn:a", "stun:b"}},
      {0, 128, 255},
      "host:8443",
      Colour::Green};
  EXPECT_EQ(read_json_text(book_reader(), text), expected);
  EXPECT_EQ(read_json_value(book_reader(), nlohmann::json::parse(text)), expected);
}

TEST(RecordReader, RefusesWhatDoesNotFitWithTheInnermostPlace) {
  struct Case {
    std::string text;
    std::string from_text;
    std::string from_dom;  // the message of the same text read as an already parsed DOM
  };
  const auto same = [](std::string text, std::string message, std::string place) {
    return Case{std::move(text), message + " at line 1 column " + place, message};
  };
  const Case device_cases[] = {
      same("5", "invalid type: integer `5`, expected struct Device", "1"),
      same(R"("s")", R"(invalid type: string "s", expected struct Device)", "3"),
      same("null", "invalid type: null, expected struct Device", "4"),
      same(R"({"online":true,"position":1,"expires":2})", "missing field `id`", "40"),
      {R"({"id":"a","id":"b","online":true,"position":1,"expires":2})", "duplicate field `id` at line 1 column 14",
       "accepted"},
      same(R"({"id":null,"online":true,"position":1,"expires":2})", "invalid type: null, expected a string", "10"),
      same(R"({"id":"a","online":"yes","position":1,"expires":2})", R"(invalid type: string "yes", expected a boolean)",
           "24"),
      same(R"({"id":"a","online":true,"position":2147483648,"expires":2})",
           "invalid value: integer `2147483648`, expected i32", "45"),
      same(R"({"id":"a","online":true,"position":1.5,"expires":2})", "invalid type: floating point `1.5`, expected i32",
           "38"),
      same(R"({"id":"a","online":true,"position":1,"expires":-1})", "invalid value: integer `-1`, expected u64", "49"),
      same(R"({"id":"a","online":true,"position":1,"expires":2,"permissions":null})",
           "invalid type: null, expected a sequence", "67"),
      same(R"({"id":"a","online":true,"position":1,"expires":2,"permissions":{}})",
           "invalid type: map, expected a sequence", "63"),
      same(R"({"id":"a","online":true,"position":1,"expires":2,"permissions":[1]})",
           "invalid type: integer `1`, expected a string", "65"),
      same(R"({"id":"a","alias":5,"online":true,"position":1,"expires":2})",
           "invalid type: integer `5`, expected a string", "19"),
      same(R"(["a",null,true,1])", "invalid length 4, expected struct Device with 6 elements", "17"),
      same("[]", "invalid length 0, expected struct Device with 6 elements", "2"),
      same("[null]", "invalid type: null, expected a string", "5"),
      {R"(["a",null,true,1,2,[],7])", "trailing characters at line 1 column 23",
       "invalid length 7, expected fewer elements in array"},
      {"{\n \"id\": \"a\",\n \"online\": 1\n}", "invalid type: integer `1`, expected a boolean at line 3 column 12",
       "invalid type: integer `1`, expected a boolean"},
  };
  for (const auto& [text, from_text, from_dom] : device_cases) {
    EXPECT_EQ(outcomes(device_reader(), text), std::pair(from_text, from_dom)) << text;
  }

  const std::string turn = R"("turn":{"username":"u","urls":[]})";
  const Case book_cases[] = {
      same(R"({"devices":[{"id":"a","online":true,"position":1}],)" + turn +
               R"(,"key":[1,2,3],"port":1,"colour":"red"})",
           "missing field `expires`", "49"),
      same(R"({"devices":[],"turn":[],"key":[1,2,3],"port":1,"colour":"red"})",
           "invalid length 0, expected struct Turn with 2 elements", "23"),
      same(R"({"devices":[],"turn":{"username":"u"},"key":[1,2,3],"port":1,"colour":"red"})", "missing field `urls`",
           "37"),
      same(R"({"devices":[],)" + turn + R"(,"key":[1,2],"port":1,"colour":"red"})",
           "invalid length 2, expected an array of length 3", "59"),
      {R"({"devices":[],)" + turn + R"(,"key":[1,2,3,4],"port":1,"colour":"red"})",
       "trailing characters at line 1 column 62", "invalid length 4, expected fewer elements in array"},
      same(R"({"devices":[],)" + turn + R"(,"key":[1,2,256],"port":1,"colour":"red"})",
           "invalid value: integer `256`, expected u8", "62"),
      same(R"({"devices":[],)" + turn + R"(,"key":"abc","port":1,"colour":"red"})",
           R"(invalid type: string "abc", expected an array of length 3)", "59"),
      same(R"({"devices":[],)" + turn + R"(,"key":[1,2,3],"port":70000,"colour":"red"})",
           "invalid value: integer `70000`, expected u16", "74"),
      same(R"({"devices":[],)" + turn + R"(,"key":[1,2,3],"port":1,"colour":"blue"})", "unknown colour `blue`", "86"),
      same(R"({"devices":[],)" + turn + R"(,"key":[1,2,3],"port":1})", "missing field `colour`", "71"),
  };
  for (const auto& [text, from_text, from_dom] : book_cases) {
    EXPECT_EQ(outcomes(book_reader(), text), std::pair(from_text, from_dom)) << text;
  }
}

TEST(RecordReader, SyntaxErrorsComeFromTheParser) {
  const auto read = read_json_text(device_reader(), R"({"id":"a"} {})");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().text(), "trailing characters at line 1 column 12");
}

}  // namespace
}  // namespace lumanor::protocol

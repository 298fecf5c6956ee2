#include "lumanor/protocol/json/tagged_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "lumanor/protocol/json/read_json.h"

namespace lumanor::protocol {
namespace {

enum class Button { Left, Right, Middle };

struct Move {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  friend bool operator==(const Move&, const Move&) = default;
};

struct Press {
  Button button = Button::Left;
  bool pressed = false;
  friend bool operator==(const Press&, const Press&) = default;
};

struct Type {
  std::string text;
  friend bool operator==(const Type&, const Type&) = default;
};

using Event = std::variant<Move, Press, Type>;

const TaggedReader<Event>& event_reader() {
  static const TaggedReader<Event> reader(
      "Event", "kind",
      {tagged_variant<Event>("move", RecordReader<Move>("variant Event::Move",
                                                        {record_field("x", &Move::x), record_field("y", &Move::y)})),
       tagged_variant<Event>("press",
                             RecordReader<Press>("variant Event::Press",
                                                 {record_field("button", &Press::button,
                                                               one_of<Button>("Button", {{"left", Button::Left},
                                                                                         {"right", Button::Right},
                                                                                         {"middle", Button::Middle}})),
                                                  record_field("pressed", &Press::pressed)})),
       tagged_variant<Event>("type", RecordReader<Type>("variant Event::Type", {record_field("text", &Type::text)}))});
  return reader;
}

TEST(TaggedReader, ReadsTheTagAnywhereOrFirstInAnArray) {
  const std::pair<std::string_view, Event> cases[] = {
      {R"({"kind":"move","x":1,"y":65535})", Move{1, 65535}},
      {R"({"y":2,"x":1,"extra":[{}],"kind":"move"})", Move{1, 2}},
      {R"({"pressed":true,"kind":"press","button":"middle"})", Press{Button::Middle, true}},
      {R"(["press","right",false])", Press{Button::Right, false}},
      {R"(["type","h\u00e9"])", Type{"h\xc3\xa9"}},
  };
  for (const auto& [text, event] : cases) {
    EXPECT_EQ(read_json_text(event_reader(), text), event) << text;
  }
  EXPECT_EQ(read_json_value(event_reader(), nlohmann::json{{"x", 3}, {"kind", "move"}, {"y", 4}}), Event(Move{3, 4}));
}

TEST(TaggedReader, RefusesMissingUnknownAndMalformedVariants) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"x":1,"y":2})", "missing field `kind` at line 1 column 13"},
      {R"({"kind":"jump"})", "unknown variant `jump`, expected one of `move`, `press`, `type` at line 1 column 14"},
      {R"({"kind":5})", "invalid type: integer `5`, expected variant identifier at line 1 column 9"},
      {R"({"kind":"move","kind":"move","x":1,"y":2})", "duplicate field `kind` at line 1 column 21"},
      {R"({"kind":"move","x":1})", "missing field `y` at line 1 column 21"},
      {R"({"kind":"move","x":65536,"y":1})", "invalid value: integer `65536`, expected u16 at line 1 column 24"},
      {R"({"kind":"press","button":"up","pressed":true})",
       "unknown variant `up`, expected one of `left`, `right`, `middle` at line 1 column 29"},
      {R"({"kind":"press","button":1,"pressed":true})",
       "invalid type: integer `1`, expected enum Button at line 1 column 26"},
      {"[]", "invalid length 0, expected internally tagged enum Event at line 1 column 2"},
      {R"(["move",1])", "invalid length 1, expected struct variant Event::Move with 2 elements at line 1 column 10"},
      {R"(["move",1,2,3])", "trailing characters at line 1 column 13"},
      {"7", "invalid type: integer `7`, expected internally tagged enum Event at line 1 column 1"},
  };
  for (const auto& [text, error] : cases) {
    const auto read = read_json_text(event_reader(), text);
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error().text(), error) << text;
  }
}

}  // namespace
}  // namespace lumanor::protocol

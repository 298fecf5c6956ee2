#include "lumanor/protocol/input_event_reader.h"

#include <gtest/gtest.h>

#include "test_bytes.h"

namespace lumanor::protocol {
namespace {

using E = InputEvent;
using testing::bytes_of;

std::string error_of(std::string_view text) {
  const auto read = input_event_from_json(bytes_of(text));
  return read ? std::string("read") : read.error().message();
}

TEST(InputEventReader, EveryWrittenEventReadsBack) {
  const InputEvent events[] = {
      E{E::PointerMove{0, 65535}},        E{E::PointerButton{MouseButton::Middle, true}},
      E{E::Wheel{-32768, 32767}},         E{E::Key{13, true}},
      E{E::Text{"a\"\\/\n\x01\xC3\xA9"}}, E{E::SelectMonitor{31}},
  };
  for (const auto& event : events) {
    const auto text = input_event_text(event).value();
    EXPECT_EQ(input_event_from_json(bytes_of(text)).value(), event) << text;
  }
}

TEST(InputEventReader, AcceptsKindAnywhereExtraMembersWhitespaceAndTheArrayForm) {
  const std::pair<std::string_view, InputEvent> cases[] = {
      {R"({"x":1,"y":2,"kind":"pointer_move"})", E{E::PointerMove{1, 2}}},
      {R"({"kind":"pointer_move","x":1,"z":null,"y":2})", E{E::PointerMove{1, 2}}},
      {" \t\r\n{\"kind\":\"key\",\"virtual_key\":65,\"pressed\":false}\n ", E{E::Key{65, false}}},
      {R"(["pointer_button","left",true])", E{E::PointerButton{MouseButton::Left, true}}},
      {R"(["wheel",-1,-32768])", E{E::Wheel{-1, -32768}}},
  };
  for (const auto& [text, event] : cases) EXPECT_EQ(input_event_from_json(bytes_of(text)).value(), event) << text;
}

TEST(InputEventReader, RefusesMalformedEvents) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"kind":"pointer_move","x":1})", "missing field `y`"},
      {R"({"x":1,"y":2})", "missing field `kind`"},
      {R"({"kind":"teleport"})", "unknown variant `teleport`"},
      {R"({"kind":"pointer_button","button":"back","pressed":true})", "unknown variant `back`"},
      {R"({"kind":"pointer_move","x":65536,"y":0})", "u16"},
      {R"({"kind":"wheel","delta_x":32768,"delta_y":0})", "i16"},
      {R"({"kind":"key","virtual_key":13,"pressed":true} x)", "trailing characters"},
      {R"({"kind":"text","text":"a","kind":"text"})", "duplicate field `kind`"},
      {"{\"kind\":\"text\",\"text\":\"\xff\"}", "invalid unicode code point"},
      {"", "EOF"},
      {R"("key")", "invalid type"},
  };
  for (const auto& [text, fragment] : cases) {
    const auto error = error_of(text);
    EXPECT_NE(error.find(fragment), std::string::npos) << text << " -> " << error;
  }
}

TEST(InputEventReader, NestingIsLimitedTo128Levels) {
  const auto nested = [](std::size_t depth) {
    return "{\"kind\":\"text\",\"text\":\"a\",\"extra\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') +
           "}";
  };
  EXPECT_EQ(error_of(nested(128)), "read");
  EXPECT_EQ(error_of(nested(129)), "recursion limit exceeded");
}

}  // namespace
}  // namespace lumanor::protocol

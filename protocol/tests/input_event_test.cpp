#include "lumanor/protocol/input_event.h"

#include <gtest/gtest.h>

namespace lumanor::protocol {
namespace {

using E = InputEvent;

std::string repeat(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(InputEvent, ValidationRefusesOnlyBadTextsAndMonitorIndexes) {
  const std::pair<InputEvent, bool> cases[] = {
      {E{E::Text{"a"}}, true},
      {E{E::Text{repeat("x", 64)}}, true},
      {E{E::Text{repeat("\xF0\x9F\x98\x80", 64)}}, true},  // 64 characters in 256 bytes
      {E{E::Text{repeat("x", 65)}}, false},
      {E{E::Text{repeat("\xC3\xA9", 65)}}, false},
      {E{E::Text{""}}, false},
      {E{E::Text{std::string("a\0b", 3)}}, false},
      {E{E::Text{std::string("\0", 1)}}, false},
      {E{E::SelectMonitor{31}}, true},
      {E{E::SelectMonitor{32}}, false},
      {E{E::SelectMonitor{65535}}, false},
      {E{E::PointerMove{65535, 0}}, true},
      {E{E::PointerButton{MouseButton::Middle, true}}, true},
      {E{E::Wheel{-32768, 32767}}, true},
      {E{E::Key{65535, false}}, true},
  };
  for (const auto& [event, valid] : cases) {
    const auto result = validate_input_event(event);
    EXPECT_EQ(result.has_value(), valid) << input_event_text(event).value_or("?");
    if (!result) {
      EXPECT_EQ(result.error().kind(), ProtocolErrorKind::InvalidInput);
    }
  }
}

TEST(InputEvent, TextPutsKindFirstThenFieldsInOrder) {
  const std::pair<InputEvent, std::string_view> cases[] = {
      {E{E::PointerMove{1, 65535}}, R"({"kind":"pointer_move","x":1,"y":65535})"},
      {E{E::PointerButton{MouseButton::Right, false}}, R"({"kind":"pointer_button","button":"right","pressed":false})"},
      {E{E::Wheel{-32768, 120}}, R"({"kind":"wheel","delta_x":-32768,"delta_y":120})"},
      {E{E::Key{13, true}}, R"({"kind":"key","virtual_key":13,"pressed":true})"},
      {E{E::Text{"a\"\\/\x7f\n\x01\xC3\xA9"}}, "{\"kind\":\"text\",\"text\":\"a\\\"\\\\/\x7f\\n\\u0001\xC3\xA9\"}"},
      {E{E::SelectMonitor{3}}, R"({"kind":"select_monitor","index":3})"},
  };
  for (const auto& [event, text] : cases) EXPECT_EQ(input_event_text(event).value(), text);
  EXPECT_EQ(input_event_text(E{E::Text{"\xff"}}).error().kind(), ProtocolErrorKind::InvalidInput);
}

}  // namespace
}  // namespace lumanor::protocol

#include "lumanor/protocol/input_event.h"

#include <nlohmann/json.hpp>

namespace lumanor::protocol {
namespace {

constexpr std::size_t kMaxTextCharacters = 64;
constexpr std::uint16_t kMonitorLimit = 32;

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Unicode scalar values in UTF-8: every byte that does not continue a sequence starts one.
std::size_t character_count(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

}  // namespace

std::string_view mouse_button_name(MouseButton button) {
  switch (button) {
    case MouseButton::Left:
      return "left";
    case MouseButton::Right:
      return "right";
    case MouseButton::Middle:
      return "middle";
  }
  return {};
}

std::string_view input_event_kind_name(const InputEvent& event) {
  return std::visit(Overloaded{
                        [](const InputEvent::PointerMove&) { return std::string_view("pointer_move"); },
                        [](const InputEvent::PointerButton&) { return std::string_view("pointer_button"); },
                        [](const InputEvent::Wheel&) { return std::string_view("wheel"); },
                        [](const InputEvent::Key&) { return std::string_view("key"); },
                        [](const InputEvent::Text&) { return std::string_view("text"); },
                        [](const InputEvent::SelectMonitor&) { return std::string_view("select_monitor"); },
                    },
                    event.action);
}

std::expected<void, ProtocolError> validate_input_event(const InputEvent& event) {
  bool valid = true;
  if (const auto* text = std::get_if<InputEvent::Text>(&event.action)) {
    const std::size_t characters = character_count(text->text);
    valid = characters >= 1 && characters <= kMaxTextCharacters && text->text.find('\0') == std::string::npos;
  } else if (const auto* select = std::get_if<InputEvent::SelectMonitor>(&event.action)) {
    valid = select->index < kMonitorLimit;
  }
  if (!valid) return std::unexpected(ProtocolError(ProtocolErrorKind::InvalidInput));
  return {};
}

std::expected<std::string, ProtocolError> input_event_text(const InputEvent& event) {
  nlohmann::ordered_json object = {{"kind", input_event_kind_name(event)}};
  std::visit(Overloaded{
                 [&](const InputEvent::PointerMove& e) {
                   object["x"] = e.x;
                   object["y"] = e.y;
                 },
                 [&](const InputEvent::PointerButton& e) {
                   object["button"] = mouse_button_name(e.button);
                   object["pressed"] = e.pressed;
                 },
                 [&](const InputEvent::Wheel& e) {
                   object["delta_x"] = e.delta_x;
                   object["delta_y"] = e.delta_y;
                 },
                 [&](const InputEvent::Key& e) {
                   object["virtual_key"] = e.virtual_key;
                   object["pressed"] = e.pressed;
                 },
                 [&](const InputEvent::Text& e) { object["text"] = e.text; },
                 [&](const InputEvent::SelectMonitor& e) { object["index"] = e.index; },
             },
             event.action);
  try {
    // The same escaping as canonical JSON; strict so that invalid UTF-8 is refused, not mended.
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
  } catch (const nlohmann::ordered_json::exception&) {
    return std::unexpected(ProtocolError(ProtocolErrorKind::InvalidInput));
  }
}

}  // namespace lumanor::protocol

#include "window/remote_input_capture.h"

#include <utility>

namespace lumanor::controller {
namespace {

using platform::GuiButton;
using platform::GuiInputEvent;
using platform::GuiKey;
using protocol::InputEvent;

// All fifteen lie inside the agent's key allowlist.
constexpr std::pair<GuiKey, std::uint16_t> SPECIAL_KEYS[] = {
    {GuiKey::arrow_down, 0x28}, {GuiKey::arrow_left, 0x25}, {GuiKey::arrow_right, 0x27}, {GuiKey::arrow_up, 0x26},
    {GuiKey::escape, 0x1B},     {GuiKey::tab, 0x09},        {GuiKey::backspace, 0x08},   {GuiKey::enter, 0x0D},
    {GuiKey::space, 0x20},      {GuiKey::insert, 0x2D},     {GuiKey::delete_key, 0x2E},  {GuiKey::home, 0x24},
    {GuiKey::end, 0x23},        {GuiKey::page_up, 0x21},    {GuiKey::page_down, 0x22},
};

std::optional<protocol::MouseButton> remote_button(GuiButton button) {
  switch (button) {
    case GuiButton::primary: return protocol::MouseButton::Left;
    case GuiButton::secondary: return protocol::MouseButton::Right;
    case GuiButton::middle: return protocol::MouseButton::Middle;
    case GuiButton::other: break;
  }
  return std::nullopt;
}

InputEvent::PointerMove pointer_move(const ImageRect& rect, float px, float py) {
  const auto position = remote_position(rect, px, py);
  return {position.x, position.y};
}

class Capture {
 public:
  Capture(const ImageInteraction& image, HeldInput& held, WheelUnits& wheel)
      : image_(image), held_(held), wheel_(wheel) {}

  void operator()(const GuiInputEvent::Text& text) {
    if (!image_.focused) return;
    for (auto& piece : text_pieces(text.utf8)) send(InputEvent::Text{std::move(piece)});
  }
  // The repeat of a held key is not told apart: each goes out as a further press.
  void operator()(const GuiInputEvent::Key& key) {
    const auto code = special_key_code(key.key);
    if (!code) return;
    if (!key.modifiers.any() && image_.focused) {
      send(InputEvent::Key{*code, key.pressed});
    } else if (!key.pressed && held_.holds_key(*code)) {
      send(InputEvent::Key{*code, false});
    }
  }
  void operator()(const GuiInputEvent::PointerMoved& move) {
    if (on_image(image_.rect, move.x, move.y)) send(pointer_move(image_.rect, move.x, move.y));
  }
  void operator()(const GuiInputEvent::Button& button) {
    const auto remote = remote_button(button.button);
    if (!remote) return;
    if (!button.modifiers.any() && on_image(image_.rect, button.x, button.y)) {
      send(pointer_move(image_.rect, button.x, button.y));
      send(InputEvent::PointerButton{*remote, button.pressed});
    } else if (!button.pressed && held_.holds_button(*remote)) {
      send(InputEvent::PointerButton{*remote, false});
    }
  }
  void operator()(const GuiInputEvent::Wheel& wheel) {
    if (!image_.hovered || wheel.modifiers.any()) return;
    if (const auto deltas = wheel_.turn(wheel.dx, wheel.dy)) send(InputEvent::Wheel{deltas->x, deltas->y});
  }

  std::vector<InputEvent> out;

 private:
  template <class Action>
  void send(Action action) {
    // g++ 12 takes a text event's string, moved when the vector grows, for an uninitialised one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
    out.push_back(InputEvent{decltype(InputEvent::action)(std::in_place_type<Action>, std::move(action))});
#pragma GCC diagnostic pop
    held_.note(out.back());
  }

  const ImageInteraction& image_;
  HeldInput& held_;
  WheelUnits& wheel_;
};

}  // namespace

std::optional<std::uint16_t> special_key_code(GuiKey key) {
  for (const auto& [special, code] : SPECIAL_KEYS) {
    if (special == key) return code;
  }
  return std::nullopt;
}

std::vector<InputEvent> capture_remote_input(bool input_granted, std::span<const GuiInputEvent> events,
                                             const ImageInteraction& image, HeldInput& held, WheelUnits& wheel) {
  if (!input_granted) return {};
  Capture capture(image, held, wheel);
  for (const auto& event : events) std::visit(capture, event.event);
  if (!image.focused) {
    // g++ 12 takes a text event's string, moved when the vector grows, for an uninitialised one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
    for (auto& release : held.release_keys()) capture.out.push_back(std::move(release));
#pragma GCC diagnostic pop
  }
  return std::move(capture.out);
}

}  // namespace lumanor::controller

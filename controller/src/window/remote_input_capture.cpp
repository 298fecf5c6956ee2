/*
 * Turns the frame's GUI input into protocol InputEvents for the target, and only while input is
 * granted. A Capture visitor checks each event against the image's focus, hover and rectangle and
 * the modifiers held; what fails is dropped, except the release of a key or button held on the
 * target, which still goes out. Every event is offered to the InputSender and noted in HeldInput
 * only when accepted. After the frame's events, an unfocused image has each held key released.
 */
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

// A button outside the three named ones has no remote counterpart and is ignored.
std::optional<protocol::MouseButton> remote_button(GuiButton button) {
  switch (button) {
    case GuiButton::primary:
      return protocol::MouseButton::Left;
    case GuiButton::secondary:
      return protocol::MouseButton::Right;
    case GuiButton::middle:
      return protocol::MouseButton::Middle;
    case GuiButton::other:
      break;
  }
  return std::nullopt;
}

// Converts window pixels to the target's coordinates through remote_position.
InputEvent::PointerMove pointer_move(const ImageRect& rect, float px, float py) {
  const auto position = remote_position(rect, px, py);
  return {position.x, position.y};
}

// Holds only references, so it lives just for the capture_remote_input call that builds it.
class Capture {
 public:
  Capture(const ImageInteraction& image, HeldInput& held, WheelUnits& wheel, const InputSender& sender)
      : image_(image), held_(held), wheel_(wheel), sender_(sender) {}

  void operator()(const GuiInputEvent::Text& text) {
    // Text goes out only while the image has keyboard focus, as one Text event per piece from
    // text_pieces.
    if (!image_.focused) return;
    for (auto& piece : text_pieces(text.utf8)) send_action(InputEvent::Text{std::move(piece)});
  }
  // The repeat of a held key is not told apart: each goes out as a further press.
  void operator()(const GuiInputEvent::Key& key) {
    const auto code = special_key_code(key.key);
    if (!code) return;
    // With a modifier down or focus elsewhere no press is sent; only the release of a key already
    // held passes, so the target is not left with it down.
    if (!key.modifiers.any() && image_.focused) {
      send_action(InputEvent::Key{*code, key.pressed});
    } else if (!key.pressed && held_.holds_key(*code)) {
      send_action(InputEvent::Key{*code, false});
    }
  }
  void operator()(const GuiInputEvent::PointerMoved& move) {
    // Moves off the image are dropped; the pointer position is not held state.
    if (on_image(image_.rect, move.x, move.y)) send_action(pointer_move(image_.rect, move.x, move.y));
  }
  void operator()(const GuiInputEvent::Button& button) {
    const auto remote = remote_button(button.button);
    if (!remote) return;
    // A click on the image first moves the remote pointer to the click point, so the press or
    // release acts where the operator clicked.
    if (!button.modifiers.any() && on_image(image_.rect, button.x, button.y)) {
      send_action(pointer_move(image_.rect, button.x, button.y));
      send_action(InputEvent::PointerButton{*remote, button.pressed});
    } else if (!button.pressed && held_.holds_button(*remote)) {
      send_action(InputEvent::PointerButton{*remote, false});
    }
  }
  void operator()(const GuiInputEvent::Wheel& wheel) {
    // When turn gives no deltas for this event, nothing is sent.
    if (!image_.hovered || wheel.modifiers.any()) return;
    if (const auto deltas = wheel_.turn(wheel.dx, wheel.dy)) send_action(InputEvent::Wheel{deltas->x, deltas->y});
  }

  // Only what went out is held on the target, or let go there.
  void send(const InputEvent& event) {
    // A refused event leaves HeldInput unchanged, so a press that could not be queued never calls
    // for a release later.
    if (sender_(event)) held_.note(event);
  }

 private:
  template <class Action>
  void send_action(Action action) {
    // Builds the variant in place with exactly the Action alternative, so no conversion can pick
    // another alternative.
    send(InputEvent{decltype(InputEvent::action)(std::in_place_type<Action>, std::move(action))});
  }

  const ImageInteraction& image_;
  HeldInput& held_;
  WheelUnits& wheel_;
  const InputSender& sender_;
};

}  // namespace

// A key not in the table gives none and is never sent.
std::optional<std::uint16_t> special_key_code(GuiKey key) {
  for (const auto& [special, code] : SPECIAL_KEYS) {
    if (special == key) return code;
  }
  return std::nullopt;
}

void capture_remote_input(bool input_granted, std::span<const GuiInputEvent> events, const ImageInteraction& image,
                          HeldInput& held, WheelUnits& wheel, const InputSender& send) {
  // Without granted input the events are ignored and held state is untouched.
  if (!input_granted) return;
  Capture capture(image, held, wheel, send);
  for (const auto& event : events) std::visit(capture, event.event);
  // Runs after all events, so keys pressed and released this frame are already let go; held
  // buttons are not released here.
  if (!image.focused) {
    for (const auto& release : held.key_releases()) capture.send(release);
  }
}

}  // namespace lumanor::controller

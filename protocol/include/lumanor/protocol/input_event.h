#pragma once
// One operator action as the controller seals it and the agent opens it, with the one
// validation rule both sides apply and the compact text that travels sealed.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "lumanor/protocol/protocol_error.h"

namespace lumanor::protocol {

enum class MouseButton { Left, Right, Middle };

struct InputEvent {
  // Pointer position on the shown monitor, 0 to 65535 across each axis.
  struct PointerMove {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    friend bool operator==(const PointerMove&, const PointerMove&) = default;
  };
  struct PointerButton {
    MouseButton button = MouseButton::Left;
    bool pressed = false;
    friend bool operator==(const PointerButton&, const PointerButton&) = default;
  };
  struct Wheel {
    std::int16_t delta_x = 0;
    std::int16_t delta_y = 0;
    friend bool operator==(const Wheel&, const Wheel&) = default;
  };
  struct Key {
    std::uint16_t virtual_key = 0;  // a Windows virtual-key code
    bool pressed = false;
    friend bool operator==(const Key&, const Key&) = default;
  };
  // 1 to 64 Unicode scalar values, none of them U+0000.
  struct Text {
    std::string text;
    friend bool operator==(const Text&, const Text&) = default;
  };
  // Index into the agent's monitor list, below 32.
  struct SelectMonitor {
    std::uint16_t index = 0;
    friend bool operator==(const SelectMonitor&, const SelectMonitor&) = default;
  };

  std::variant<PointerMove, PointerButton, Wheel, Key, Text, SelectMonitor> action;
  friend bool operator==(const InputEvent&, const InputEvent&) = default;
};

// "left", "right" or "middle".
std::string_view mouse_button_name(MouseButton button);

// The JSON tag of the event's kind: "pointer_move", "pointer_button", "wheel", "key", "text"
// or "select_monitor".
std::string_view input_event_kind_name(const InputEvent& event);

// InvalidInput for an empty, too long or NUL-holding text and for a monitor index of 32 or more.
std::expected<void, ProtocolError> validate_input_event(const InputEvent& event);

// The compact JSON text of the event: "kind" first, then the kind's fields in declaration
// order. InvalidInput when a text is not valid UTF-8.
std::expected<std::string, ProtocolError> input_event_text(const InputEvent& event);

}  // namespace lumanor::protocol

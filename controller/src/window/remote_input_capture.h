#pragma once
// Turns the operator's input of one frame over the remote image into input events for the
// target, in the order it happened: text and the special keys while the image has keyboard
// focus, pointer moves and plain clicks on the image, plain wheel turns while the pointer is
// over it (in the target's units; what a fine turn leaves of a unit waits in `wheel` for the
// next). Nothing while the target has not granted input. What stays pressed on the target
// between frames is kept in a HeldInput: a release that the rules above would drop (the button
// let go outside the image, the key let go with a modifier down or after focus moved away) still
// goes out for a key or button held there, and held keys are released once the image has no
// keyboard focus. Each event goes out through `send` as soon as it is made; only those that went
// out count as held.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "lumanor/platform/gui_input.h"
#include "lumanor/protocol/input_event.h"
#include "window/held_input.h"
#include "window/remote_input_rules.h"

namespace lumanor::controller {

// Where the image is this frame and whether it has the pointer and the keyboard.
struct ImageInteraction {
  ImageRect rect;
  bool hovered = false;
  bool focused = false;
};

// The Windows virtual-key code sent for one of the fifteen special keys; none for any other.
std::optional<std::uint16_t> special_key_code(platform::GuiKey key);

// Hands one event on towards the target; whether it went out.
using InputSender = std::function<bool(const protocol::InputEvent&)>;

void capture_remote_input(bool input_granted, std::span<const platform::GuiInputEvent> events,
                          const ImageInteraction& image, HeldInput& held, WheelUnits& wheel, const InputSender& send);

}  // namespace lumanor::controller

#pragma once
// Synthetic input on the local X display through the XTEST extension: the one way the agent
// moves the pointer, clicks and types for the operator.
//
// Every call sends one event (typing a character sends its press and its release) and waits
// for the X server to answer, so a refused event is reported by the call that sent it, and an
// event that was reported sent has been delivered to the clients by the time the call returns.
// A refusal throws Error "X server rejected remote input event"; what was sent before it stays
// sent.
//
// Ownership and threads: the injector owns its own X connection; use it from one thread at a
// time. Dropping it gives back the spare keycodes it borrowed for typing and closes the
// connection. It remembers nothing of what is held down: releasing is the caller's business.

#include <cstdint>
#include <memory>

namespace lumanor::platform {

// The root window's size in pixels: the X screen is the whole virtual desktop, its top-left
// corner at (0, 0).
struct DesktopSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The core protocol's pointer buttons, wheel notches included.
enum class XButton : std::uint8_t {
  left = 1,
  middle = 2,
  right = 3,
  wheel_up = 4,
  wheel_down = 5,
  wheel_left = 6,
  wheel_right = 7,
};

class InputInjector {
 public:
  virtual ~InputInjector() = default;

  // Read anew on every call. Throws Error "X server returned invalid monitor geometry" when
  // the server does not tell it.
  virtual DesktopSize desktop_size() = 0;

  // Moves the pointer to the pixel (x, y) of the root window; the server keeps it on screen.
  virtual void move_pointer(std::int32_t x, std::int32_t y) = 0;

  // Presses or releases a button where the pointer is.
  virtual void set_button(XButton button, bool pressed) = 0;

  // Presses or releases the key that the current keyboard map gives `keysym`. A keysym that
  // no key produces is refused.
  virtual void set_key(std::uint32_t keysym, bool pressed) = 0;

  // Types one character, whatever the keyboard layout: a spare keycode (one the keyboard map
  // leaves empty) is mapped to the character's keysym, pressed and released. The mapping stays
  // until that keycode is needed for another character or the injector is dropped, and in any
  // case a fifth of a second after the character was typed (the call waits when it must); then
  // it is changed or emptied again. A client reads a key's meaning when it handles the event,
  // which may be well after the server sent it: changing the keycode at once would lose the
  // character.
  virtual void type_character(char32_t code_point) = 0;
};

// Connects to the display named by DISPLAY. Throws Error when there is no display to connect
// to or the server lacks the XTEST extension.
std::unique_ptr<InputInjector> connect_input_injector();

}  // namespace lumanor::platform

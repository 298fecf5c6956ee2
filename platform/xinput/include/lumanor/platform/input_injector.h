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
// time. Dropping it gives back the spare keycodes it borrowed for typing (waiting, at most
// KEYCODE_REUSE_DELAY, until the last one typed may change) and closes the connection. It
// remembers nothing of what is held down: releasing is the caller's business. Only as the last
// resort a release watcher, a process started with the injector, lets go of whatever it
// pressed and did not release once the injector is dropped or its process is gone, however
// that ends (a crash or SIGKILL included; src/release_watch.h).

#include <chrono>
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

// A keycode lent for typing is given another character, or emptied, only this long after it
// was last typed. Remapping before a press is safe: the server sends the map change to every
// client ahead of the key event. Remapping after it is not, until the client has read the
// press: Xlib takes a map change in as soon as it reads the notify off its connection, so a
// press still unread behind it is looked up with the new keysym. Measured with
// bench/keycode_reuse_bench (an Xlib client on Xvfb, machine load 35 to 43 on 8 cores): a remap
// 0 to 5 ms after the press loses most or many characters, 20 and 50 ms still lose one now and
// then, 100 ms lost none in 500. Yet a client that the scheduler leaves waiting longer reads
// wrong: at 200 ms a test's reader lost 12 characters in a row on a machine kept busy by three
// CPU hogs a core beside eight test programs. Half a second leaves room for that; with the 19
// spare keycodes of Xvfb's map it types about 38 characters a second outside the map (those in
// it are not held back).
inline constexpr std::chrono::milliseconds KEYCODE_REUSE_DELAY{500};

// What came of asking to type one character.
struct Typing {
  enum class Outcome {
    typed,
    wait,        // every spare keycode was typed within KEYCODE_REUSE_DELAY; try again at `retry_at`
    impossible,  // no key gives the character and the map has no spare keycode to lend
  };
  Outcome outcome = Outcome::typed;
  std::chrono::steady_clock::time_point retry_at{};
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

  // The keycode that the current keyboard map gives `keysym` at its first level (the key that
  // types it with no modifier). A keysym that no key gives so is refused.
  virtual std::uint8_t keycode_of(std::uint32_t keysym) = 0;

  // Presses or releases a key by its keycode.
  virtual void set_keycode(std::uint8_t keycode, bool pressed) = 0;

  // Types one character, whatever the keyboard layout, and never waits: through the key that
  // gives it in the current map (with Shift held for the second level), else through a spare
  // keycode (one the map leaves empty) lent to it. A lent keycode keeps its character until it
  // is needed for another one or the injector is dropped, and in any case KEYCODE_REUSE_DELAY
  // after it was last typed at `now`. Sends nothing unless the outcome is `typed`.
  virtual Typing type_character(char32_t code_point, std::chrono::steady_clock::time_point now) = 0;
};

// Connects to the display named by DISPLAY and starts the release watcher. Throws Error when
// there is no display to connect to, the server lacks the XTEST extension, or the watcher
// cannot be started ("cannot start the input release watcher").
std::unique_ptr<InputInjector> connect_input_injector();

}  // namespace lumanor::platform

#pragma once
// The injection half of one session's remote input: puts each opened, permitted event into the
// local desktop, and remembers what it holds down so that nothing stays pressed on the device
// when the session ends, however it ends (the operator's window lost focus, the connection
// dropped, an error).
//
// Ownership and thread: the session task owns it and uses it from its own thread only; dropping
// it releases every key and button it still holds, then closes its X connection. The
// connection is made on the first event, so a screen-only session never opens one.

#include <cstdint>
#include <functional>
#include <memory>
#include <set>

#include "input/monitor_rect.h"
#include "input/wheel_notches.h"
#include "lumanor/platform/input_injector.h"
#include "lumanor/protocol/input_event.h"

namespace lumanor::agent {

using ConnectInjector = std::function<std::unique_ptr<platform::InputInjector>()>;

class SessionInput {
 public:
  explicit SessionInput(ConnectInjector connect = platform::connect_input_injector);
  SessionInput(const SessionInput&) = delete;
  SessionInput& operator=(const SessionInput&) = delete;
  ~SessionInput();

  // Injects the events of one InputEvent, one at a time, in order:
  // - pointer_move: the pixel of `monitor` that (x, y) names, on the X screen;
  // - pointer_button: left, middle or right pressed or released where the pointer is;
  // - wheel: whole notches of the deltas and of what earlier events left over, vertical first;
  // - key: only the allowlisted keys, else Error "virtual key is outside the lumanor safety
  //   allowlist" with nothing sent;
  // - text: each character, typed whatever the keyboard layout;
  // - select_monitor: nothing.
  // A refused event throws and stops there; what was sent stays sent.
  void inject_input(const protocol::InputEvent& event, const MonitorRect& monitor);

 private:
  platform::InputInjector& injector();
  void move_pointer(const protocol::InputEvent::PointerMove& move, const MonitorRect& monitor);
  void set_button(protocol::MouseButton button, bool pressed);
  void set_key(const protocol::InputEvent::Key& key);
  void scroll(const protocol::InputEvent::Wheel& wheel);
  void type_text(const protocol::InputEvent::Text& text);

  ConnectInjector connect_;
  std::unique_ptr<platform::InputInjector> injector_;
  std::set<std::uint32_t> held_keys_;  // keysyms
  std::set<platform::XButton> held_buttons_;
  WheelAccumulator wheel_;
};

}  // namespace lumanor::agent

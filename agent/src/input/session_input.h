#pragma once
// The injection half of one session's remote input: puts each opened, permitted event into the
// local desktop, and remembers what it holds down so that nothing stays pressed on the device
// when the session ends, however it ends (the operator's window lost focus, the connection
// dropped, an error).
//
// Text is queued and typed without ever waiting on the session's thread (typing_queue.h); the
// session advances the queue with type_due when next_typing_due comes. While the local user
// acts, and while the agent's own menu or a dialog of its is open (the user is choosing in it,
// and the operator's Escape or click would close it), the operator's input is dropped
// (local_user_pause.h).
//
// Ownership and thread: the session task owns it and uses it from its own thread only; dropping
// it drops the text still queued, releases every key and button it still holds, then closes its
// X connection. The connection is made on the first event, so a screen-only session never opens
// one.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "input/held_input.h"
#include "input/local_user_pause.h"
#include "input/monitor_rect.h"
#include "input/typing_queue.h"
#include "input/wheel_notches.h"
#include "lumanor/platform/input_injector.h"
#include "lumanor/protocol/input_event.h"

namespace lumanor::agent {

class SessionInput {
 public:
  using Clock = std::chrono::steady_clock;

  // Whether the agent's own menu or a dialog of its is open now; asked before every event and
  // every typing pass.
  using AgentUiOpen = std::function<bool()>;

  explicit SessionInput(
      AgentUiOpen agent_ui_open = [] { return false; }, ConnectInjector connect = platform::connect_input_injector);
  SessionInput(const SessionInput&) = delete;
  SessionInput& operator=(const SessionInput&) = delete;
  ~SessionInput();

  // Injects the events of one InputEvent, one at a time, in order:
  // - pointer_move: the pixel of `monitor` that (x, y) names, on the X screen;
  // - pointer_button: left, middle or right pressed or released where the pointer is;
  // - wheel: whole notches of the deltas and of what earlier events left over, vertical first;
  // - key: only the allowlisted keys, else Error "virtual key is outside the lumanor safety
  //   allowlist" with nothing sent; a key is released by the keycode it was pressed with, and
  //   a release of a key the session does not hold sends nothing;
  // - text: each character queued, typed whatever the keyboard layout, at once when it can; a
  //   text that would take the queue past TypingQueue::MOST_PENDING characters is refused
  //   whole with Error "remote text arrives faster than it can be typed";
  // - select_monitor: nothing.
  // While the local user holds a key or button, or the agent's menu or a dialog is open, and
  // within LocalUserPause::QUIET_FOR of the last of these, all of these are dropped instead,
  // and the first dropped of each pause prints
  // "remote_input_discarded=local_user_active" on standard error.
  // A refused event throws and stops there; what was sent stays sent.
  void inject_input(const protocol::InputEvent& event, const MonitorRect& monitor);

  // Types the queued characters that can be typed at `now`, in order. Throws Error "remote text
  // cannot be typed" at a character that no key gives and no spare keycode can be lent for.
  void type_due(Clock::time_point now);
  // When type_due has work again; none while no text waits.
  std::optional<Clock::time_point> next_typing_due() const { return typing_.next_due(); }

  // The local user used their own pointer or keyboard at `when`, and holds a key or button down
  // after it or not: everything the session holds is released at once, queued text is dropped,
  // and a pause begins (see inject_input).
  void local_user_acted(Clock::time_point when, bool holding = false);

  // Lets go of everything the session holds from any thread, through a connection of its own,
  // even after the session input is gone; from then on nothing more is pressed. For a process
  // that must end before the session's thread can let go.
  std::function<void()> release_elsewhere() const;

 private:
  platform::InputInjector& injector();
  void move_pointer(const protocol::InputEvent::PointerMove& move, const MonitorRect& monitor);
  void set_button(protocol::MouseButton button, bool pressed);
  void set_key(const protocol::InputEvent::Key& key);
  void scroll(const protocol::InputEvent::Wheel& wheel);
  void type_text(const protocol::InputEvent::Text& text, Clock::time_point now);
  void heed_agent_ui(Clock::time_point now);
  void drop_in_pause();
  void release_held() noexcept;

  AgentUiOpen agent_ui_open_;
  ConnectInjector connect_;
  std::unique_ptr<platform::InputInjector> injector_;
  std::shared_ptr<HeldInput> held_ = std::make_shared<HeldInput>();
  WheelAccumulator wheel_;
  TypingQueue typing_;
  LocalUserPause pause_;
};

}  // namespace lumanor::agent

/*
 * Turns each remote InputEvent into X input through an injector that connect_ opens on first use,
 * and keeps the pause, typing and wheel state between events. inject_input first checks whether
 * the agent's own UI is open, which counts as local activity, and then lets the pause decide
 * whether the event is admitted. Admitted events go by kind to a helper. Buttons and keys pass
 * through the shared HeldInput, so the destructor, local_user_acted and release_elsewhere can all
 * let them go. Text goes into the typing queue, and type_due types it when the session calls again
 * at next_typing_due.
 */
#include "input/session_input.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <string>
#include <utility>
#include <variant>

#include "input/key_allowlist.h"
#include "input/pointer_position.h"
#include "input/utf16_text.h"
#include "lumanor/protocol/error.h"

namespace lumanor::agent {
namespace {

// Left and middle map to their X buttons. Right leaves the switch and falls to the return after
// it, which also takes any value the switch does not name.
platform::XButton x_button(protocol::MouseButton button) {
  switch (button) {
    case protocol::MouseButton::Left:
      return platform::XButton::left;
    case protocol::MouseButton::Middle:
      return platform::XButton::middle;
    case protocol::MouseButton::Right:
      break;
  }
  return platform::XButton::right;
}

// Presses and releases one wheel button per notch: a positive count clicks `forward` and a
// negative one clicks `backward`. Zero clicks nothing. For example, -2 with wheel_up and
// wheel_down clicks wheel_down twice.
void click_notches(platform::InputInjector& injector, int notches, platform::XButton forward,
                   platform::XButton backward) {
  const platform::XButton button = notches > 0 ? forward : backward;
  for (int i = 0; i < std::abs(notches); ++i) {
    injector.set_button(button, true);
    injector.set_button(button, false);
  }
}

}  // namespace

SessionInput::SessionInput(AgentUiOpen agent_ui_open, ConnectInjector connect)
    : agent_ui_open_(std::move(agent_ui_open)), connect_(std::move(connect)) {}

SessionInput::~SessionInput() {
  // The session is over and nothing is left to report to.
  release_held();
}

// Anything held was pressed through injector(), so an injector exists whenever there is something
// to release. A session that sent no input opens no connection here.
void SessionInput::release_held() noexcept {
  if (injector_) held_->release_all(*injector_);
}

std::function<void()> SessionInput::release_elsewhere() const {
  // The lambda captures copies of the shared HeldInput pointer and the connect function rather
  // than `this`, so it can still run after this object is destroyed.
  return [held = held_, connect = connect_] { held->release_elsewhere(connect); };
}

void SessionInput::local_user_acted(Clock::time_point when, bool holding) {
  pause_.user_acted(when, holding);
  release_held();
  // The pause starts before anything is released, and queued text is dropped after that. Only when
  // some text was actually dropped does it count as dropped input that may print the notice.
  if (typing_.clear() > 0) drop_in_pause();
}

// An open menu or dialog of the agent's is the local user at work for as long as it is open.
void SessionInput::heed_agent_ui(Clock::time_point now) {
  // Passes the current holding state along, so an open menu renews the pause without changing
  // whether the user counts as holding something.
  if (agent_ui_open_()) local_user_acted(now, pause_.holding());
}

void SessionInput::drop_in_pause() {
  if (pause_.note_dropped()) std::cerr << "remote_input_discarded=local_user_active" << std::endl;
}

platform::InputInjector& SessionInput::injector() {
  if (!injector_) injector_ = connect_();
  return *injector_;
}

void SessionInput::inject_input(const protocol::InputEvent& event, const MonitorRect& monitor) {
  using Event = protocol::InputEvent;
  const auto now = Clock::now();
  heed_agent_ui(now);
  // This check runs after heed_agent_ui, so an open menu has already renewed the pause for this
  // very event.
  if (!pause_.admits(event, now)) {
    drop_in_pause();
    return;
  }
  std::visit(
      [&](const auto& action) {
        using Kind = std::decay_t<decltype(action)>;
        if constexpr (std::is_same_v<Kind, Event::PointerMove>) {
          move_pointer(action, monitor);
        } else if constexpr (std::is_same_v<Kind, Event::PointerButton>) {
          set_button(action.button, action.pressed);
        } else if constexpr (std::is_same_v<Kind, Event::Wheel>) {
          scroll(action);
        } else if constexpr (std::is_same_v<Kind, Event::Key>) {
          set_key(action);
        } else if constexpr (std::is_same_v<Kind, Event::Text>) {
          type_text(action, now);
        }
      },
      event.action);
}

void SessionInput::move_pointer(const protocol::InputEvent::PointerMove& move, const MonitorRect& monitor) {
  // The size is read from the injector on every move, so a resized screen applies from the next
  // event.
  const platform::DesktopSize size = injector().desktop_size();
  // The X screen is the whole virtual desktop; the core protocol keeps its size within 16 bits.
  const VirtualDesktop desktop{0, 0, static_cast<std::int32_t>(size.width), static_cast<std::int32_t>(size.height)};
  const PointerTarget target = pointer_target(move.x, move.y, monitor, desktop);
  // The normalised position is the pixel clamped onto the desktop; X takes the pixel itself.
  const auto on_desktop = [](std::int64_t pixel, std::int32_t extent) {
    // extent - 1 is the last pixel. With a width of 1920, 2000 clamps to 1919 and -5 clamps to 0.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(pixel, 0, extent - 1));
  };
  injector().move_pointer(on_desktop(target.pixel_x, desktop.width), on_desktop(target.pixel_y, desktop.height));
}

void SessionInput::set_button(protocol::MouseButton button, bool pressed) {
  held_->set_button(injector(), x_button(button), pressed);
}

void SessionInput::set_key(const protocol::InputEvent::Key& key) {
  // The allowlist is checked before any injector call, so a refused key opens no connection and
  // sends nothing.
  const auto keysym = allowlisted_keysym(key.virtual_key);
  if (!keysym) throw Error("virtual key is outside the lumanor safety allowlist");
  if (!key.pressed) {
    // By the keycode pressed: the map may give the keysym another key by now (a keycode lent
    // for typing, a layout switch).
    if (held_->key_held(*keysym)) held_->release_key(injector(), *keysym);
    return;
  }
  const auto held = held_->key_held(*keysym);
  // A key already held is pressed again on its held keycode. Otherwise the current keyboard map
  // chooses the keycode.
  held_->press_key(injector(), *keysym, held ? *held : injector().keycode_of(*keysym));
}

void SessionInput::scroll(const protocol::InputEvent::Wheel& wheel) {
  const WheelNotches notches = wheel_.add(wheel.delta_x, wheel.delta_y);
  // Returning here keeps a sub-notch delta from opening the X connection, since injector() is only
  // called below.
  if (notches.vertical == 0 && notches.horizontal == 0) return;
  click_notches(injector(), notches.vertical, platform::XButton::wheel_up, platform::XButton::wheel_down);
  click_notches(injector(), notches.horizontal, platform::XButton::wheel_right, platform::XButton::wheel_left);
}

void SessionInput::type_text(const protocol::InputEvent::Text& text, Clock::time_point now) {
  // Going through UTF-16 units and back joins surrogate pairs and turns any lone surrogate into
  // U+FFFD.
  const std::vector<char32_t> characters = join_utf16(utf16_units(text.text));
  // add accepts all or nothing, so a refused text leaves the queue exactly as it was.
  if (!typing_.add(characters, now)) {
    throw Error("remote text arrives faster than it can be typed",
                {"more than " + std::to_string(TypingQueue::MOST_PENDING) + " characters would wait to be typed"});
  }
  // Types what it can at once; a character that must wait stays queued for a later type_due.
  type_due(now);
}

void SessionInput::type_due(Clock::time_point now) {
  if (typing_.empty()) return;
  heed_agent_ui(now);
  // heed_agent_ui may clear the queue through local_user_acted, so the queue is checked again
  // before connecting. The first check only avoids asking about the UI when nothing waits.
  if (typing_.empty()) return;
  auto& typist = injector();
  const auto type = [&typist](char32_t character, Clock::time_point at) {
    return typist.type_character(character, at);
  };
  typing_.type_due(type, now);
}

}  // namespace lumanor::agent

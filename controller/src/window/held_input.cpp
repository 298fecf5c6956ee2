/*
 * Keeps two sets, mouse buttons and virtual keys, updated from each event that went out, so
 * releases can be built later. Being sets, a repeated press adds nothing and the release of
 * something not held changes nothing. lets_go tells whether an outgoing release matches something
 * held; key_releases and all_releases build release events without touching the sets, so they
 * shrink only when those releases are noted as sent, or on forget.
 */
#include "window/held_input.h"

namespace lumanor::controller {

using protocol::InputEvent;

// Text, pointer moves, wheel and any other actions leave both sets unchanged.
void HeldInput::note(const InputEvent& sent) {
  if (const auto* button = std::get_if<InputEvent::PointerButton>(&sent.action)) {
    if (button->pressed) {
      buttons_.insert(button->button);
    } else {
      buttons_.erase(button->button);
    }
  } else if (const auto* key = std::get_if<InputEvent::Key>(&sent.action)) {
    if (key->pressed) {
      keys_.insert(key->virtual_key);
    } else {
      keys_.erase(key->virtual_key);
    }
  }
}

// A press never lets go, nor does the release of something not held.
bool HeldInput::lets_go(const InputEvent& event) const {
  if (const auto* button = std::get_if<InputEvent::PointerButton>(&event.action)) {
    return !button->pressed && holds_button(button->button);
  }
  if (const auto* key = std::get_if<InputEvent::Key>(&event.action))
    return !key->pressed && holds_key(key->virtual_key);
  return false;
}

std::vector<InputEvent> HeldInput::key_releases() const {
  std::vector<InputEvent> releases;
  // g++ 12 takes a text event's string, moved when the vector grows, for an uninitialised one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  for (const auto code : keys_) releases.push_back({InputEvent::Key{code, false}});
#pragma GCC diagnostic pop
  return releases;
}

// Buttons come before keys, each set in its ascending order.
std::vector<InputEvent> HeldInput::all_releases() const {
  std::vector<InputEvent> releases;
  // g++ 12 takes a text event's string, moved when the vector grows, for an uninitialised one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  for (const auto button : buttons_) releases.push_back({InputEvent::PointerButton{button, false}});
#pragma GCC diagnostic pop
  auto keys = key_releases();
  releases.insert(releases.end(), keys.begin(), keys.end());
  return releases;
}

}  // namespace lumanor::controller

#include "window/held_input.h"

namespace lumanor::controller {

using protocol::InputEvent;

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

std::vector<InputEvent> HeldInput::release_keys() {
  std::vector<InputEvent> releases;
  // g++ 12 takes a text event's string, moved when the vector grows, for an uninitialised one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  for (const auto code : keys_) releases.push_back({InputEvent::Key{code, false}});
#pragma GCC diagnostic pop
  keys_.clear();
  return releases;
}

std::vector<InputEvent> HeldInput::release_all() {
  std::vector<InputEvent> releases;
  // g++ 12 takes a text event's string, moved when the vector grows, for an uninitialised one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  for (const auto button : buttons_) releases.push_back({InputEvent::PointerButton{button, false}});
#pragma GCC diagnostic pop
  buttons_.clear();
  auto keys = release_keys();
  releases.insert(releases.end(), keys.begin(), keys.end());
  return releases;
}

}  // namespace lumanor::controller

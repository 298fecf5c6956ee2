#include "input/held_input.h"

#include <exception>

namespace lumanor::agent {

std::optional<std::uint8_t> HeldInput::key_held(std::uint32_t keysym) const {
  std::lock_guard lock(mutex_);
  const auto held = keys_.find(keysym);
  if (held == keys_.end()) return std::nullopt;
  return held->second;
}

void HeldInput::press_key(platform::InputInjector& injector, std::uint32_t keysym, std::uint8_t keycode) {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  injector.set_keycode(keycode, true);
  keys_.emplace(keysym, keycode);
}

void HeldInput::release_key(platform::InputInjector& injector, std::uint32_t keysym) {
  std::lock_guard lock(mutex_);
  const auto held = keys_.find(keysym);
  if (held == keys_.end()) return;
  injector.set_keycode(held->second, false);
  keys_.erase(held);
}

void HeldInput::set_button(platform::InputInjector& injector, platform::XButton button, bool pressed) {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  injector.set_button(button, pressed);
  if (pressed) {
    buttons_.insert(button);
  } else {
    buttons_.erase(button);
  }
}

void HeldInput::release_all(platform::InputInjector& injector) noexcept {
  std::lock_guard lock(mutex_);
  release_all_locked(injector);
}

void HeldInput::release_elsewhere(const ConnectInjector& connect) noexcept {
  std::lock_guard lock(mutex_);
  closed_ = true;
  if (keys_.empty() && buttons_.empty()) return;
  try {
    release_all_locked(*connect());
  } catch (const std::exception&) {
    // No connection to let go through: the process ends all the same.
  }
}

void HeldInput::release_all_locked(platform::InputInjector& injector) noexcept {
  for (const auto& [keysym, keycode] : keys_) {
    try {
      injector.set_keycode(keycode, false);
    } catch (const std::exception&) {
    }
  }
  for (const platform::XButton button : buttons_) {
    try {
      injector.set_button(button, false);
    } catch (const std::exception&) {
    }
  }
  keys_.clear();
  buttons_.clear();
}

}  // namespace lumanor::agent

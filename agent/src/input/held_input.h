#pragma once
// What a session's remote input holds down on the X server (keys by the keycode they were
// pressed with, pointer buttons), and the one way to press or release them, so that the record
// and the server never disagree.
//
// The X server does not let go of what an XTEST client pressed when the client goes, so the
// record is also reachable from another thread: a process ended by a second signal before the
// session could let go (termination_signals.h) lets go from there, through a connection of its
// own. After that the record is closed: nothing more is pressed, so nothing pressed in the
// meantime can outlive the process.
//
// Threads: the session's thread presses and releases; release_elsewhere may come from any
// thread. A mutex orders them; the injector calls run under it.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "lumanor/platform/input_injector.h"

namespace lumanor::agent {

using ConnectInjector = std::function<std::unique_ptr<platform::InputInjector>()>;

class HeldInput {
 public:
  // The keycode that `keysym` was pressed with, while it is held.
  std::optional<std::uint8_t> key_held(std::uint32_t keysym) const;

  // Presses `keycode` for `keysym` through `injector` and remembers it.
  void press_key(platform::InputInjector& injector, std::uint32_t keysym, std::uint8_t keycode);
  // Releases `keysym` by the keycode it was pressed with; sends nothing when it is not held.
  void release_key(platform::InputInjector& injector, std::uint32_t keysym);
  // Presses or releases `button`; a release is sent even when the record does not hold it.
  void set_button(platform::InputInjector& injector, platform::XButton button, bool pressed);

  // Releases everything held through `injector`, each release tried even when one fails.
  void release_all(platform::InputInjector& injector) noexcept;
  // The same through a new connection, from any thread; then closes the record. Nothing
  // happens when nothing is held.
  void release_elsewhere(const ConnectInjector& connect) noexcept;

 private:
  void release_all_locked(platform::InputInjector& injector) noexcept;

  mutable std::mutex mutex_;
  std::map<std::uint32_t, std::uint8_t> keys_;  // keysym, the keycode it was pressed with
  std::set<platform::XButton> buttons_;
  bool closed_ = false;
};

}  // namespace lumanor::agent
